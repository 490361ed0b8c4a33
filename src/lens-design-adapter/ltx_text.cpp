// Conversions between the host's UTF-16 texts and the wide and narrow texts of the plug-in.

#include "ltx_platform.h"

namespace ltx {

std::wstring toWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t u = text[i];
        // Only where wchar_t has 32 bits does a high unit (D800–DBFF) followed by a low unit
        // (DC00–DFFF) become one code point. For example, D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        if constexpr (sizeof(wchar_t) >= 4) {
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size()) {
                const char32_t lo = text[i + 1];
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
                    ++i;
                    continue;
                }
            }
        }
        // Unpaired surrogates, and every unit when wchar_t has 16 bits, are copied unchanged.
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

HostText utf8ToHost(std::string_view text) {
    HostText out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = byte(i);
        std::size_t len = 0;
        char32_t cp = 0;
        // C0 and C1 could only start overlong two-byte forms, so they get no length. The same
        // holds for 80–BF and F5–FF, which makes all of these invalid.
        if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; }
        else if (b >= 0xE0 && b <= 0xEF) { len = 3; cp = b & 0x0F; }
        else if (b >= 0xF0 && b <= 0xF4) { len = 4; cp = b & 0x07; }
        // A sequence cut off by the end of the text is invalid.
        bool ok = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const unsigned char c = byte(i + k);
            if ((c & 0xC0) != 0x80) ok = false;
            // Appends six bits per continuation byte. For example, E2 82 AC gives 0x2, then 0x82,
            // then (0x82 << 6) | 0x2C = 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms and values past Unicode are not valid sequences.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            ok = false;
        // On failure only the lead byte is consumed, and the bytes after it are examined again as
        // possible leads.
        if (!ok) {
            out.push_back(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        // Code points above FFFF become a surrogate pair. For example, 0x1F600 - 0x10000 = 0xF600
        // gives D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// Each byte passes through unsigned char, so bytes 80–FF become units 0x80–0xFF rather than
// sign-extended values. Nothing is decoded.
HostText asciiToHost(std::string_view text) {
    HostText out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    return out;
}

}  // namespace ltx
