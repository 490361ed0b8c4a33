#include "text.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// How a decoder treats input that is not well-formed UTF-8.
enum class Mode {
    replace,  // one U+FFFD per maximal ill-formed subsequence
    skip,     // nothing for it
    fileName  // encoded surrogates accepted; every other stray byte stands for itself
};

// Decodes UTF-8 after the well-formed byte sequences of the Unicode standard: the range of the
// second byte depends on the first (which rules out overlong forms, surrogates and values past
// U+10FFFF), every further byte is 80..BF. `emit` receives each code point.
template <typename Emit>
void decode(std::string_view in, Mode mode, Emit&& emit) {
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            emit(static_cast<char32_t>(b0));
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        char32_t c = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2, c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3, c = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED && mode != Mode::fileName) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4, c = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        // Bytes that belong to the sequence so far; at least the first, which is always consumed.
        std::size_t used = 1;
        if (len > 0) {
            for (std::size_t k = 1; k < len && i + k < n; ++k) {
                const auto b = static_cast<unsigned char>(in[i + k]);
                const unsigned char kLo = k == 1 ? lo : 0x80, kHi = k == 1 ? hi : 0xBF;
                if (b < kLo || b > kHi) break;
                c = (c << 6) | (b & 0x3F);
                ++used;
            }
        }
        if (len > 0 && used == len) {
            emit(c);
        } else if (mode == Mode::replace) {
            emit(kReplacement);
        } else if (mode == Mode::fileName) {
            for (std::size_t k = 0; k < used; ++k)
                emit(static_cast<char32_t>(static_cast<unsigned char>(in[i + k])));
        }
        i += used;
    }
}

void putUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

template <typename Unit>
void putUtf16(std::basic_string<Unit>& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<Unit>(0xD800 | (c >> 10));
        out += static_cast<Unit>(0xDC00 | (c & 0x3FF));
    } else {
        out += static_cast<Unit>(c);
    }
}

void putWide(std::wstring& out, char32_t c) {
    if constexpr (sizeof(wchar_t) == 2)
        putUtf16(out, c);
    else
        out += static_cast<wchar_t>(c);
}

// Walks UTF-16 units (pairs joined) and hands each code point on; an unpaired surrogate is
// handed on as it is, for the caller to keep or replace.
template <typename Unit, typename Emit>
void walkUtf16(std::basic_string_view<Unit> in, Emit&& emit) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = static_cast<char16_t>(in[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size()) {
            const char32_t next = static_cast<char16_t>(in[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        emit(c);
    }
}

// Every wide character as a code point; values no code point has become U+FFFD.
template <typename Emit>
void walkWide(std::wstring_view in, Emit&& emit) {
    if constexpr (sizeof(wchar_t) == 2) {
        walkUtf16(in, emit);
    } else {
        for (const wchar_t w : in) {
            const auto v = static_cast<std::int64_t>(w);
            emit(v < 0 || v > 0x10FFFF ? kReplacement : static_cast<char32_t>(v));
        }
    }
}

std::wstring toWide(std::string_view in, Mode mode) {
    std::wstring out;
    out.reserve(in.size());
    decode(in, mode, [&out](char32_t c) { putWide(out, c); });
    return out;
}

std::u16string toUtf16(std::string_view in, Mode mode) {
    std::u16string out;
    out.reserve(in.size());
    decode(in, mode, [&out](char32_t c) { putUtf16(out, c); });
    return out;
}

Mode modeOf(Invalid invalid) { return invalid == Invalid::skip ? Mode::skip : Mode::replace; }

}  // namespace

std::wstring utf8ToWide(std::string_view utf8, Invalid invalid) {
    return toWide(utf8, modeOf(invalid));
}

std::u16string utf8ToUtf16(std::string_view utf8, Invalid invalid) {
    return toUtf16(utf8, modeOf(invalid));
}

std::string wideToUtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    walkWide(wide, [&out](char32_t c) { putUtf8(out, isSurrogate(c) ? kReplacement : c); });
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    walkUtf16(utf16, [&out](char32_t c) { putUtf8(out, isSurrogate(c) ? kReplacement : c); });
    return out;
}

std::string fileNameFromWide(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    walkWide(wide, [&out](char32_t c) { putUtf8(out, c); });
    return out;
}

std::string fileNameFromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    walkUtf16(utf16, [&out](char32_t c) { putUtf8(out, c); });
    return out;
}

std::wstring fileNameToWide(std::string_view utf8) { return toWide(utf8, Mode::fileName); }

std::size_t fileNameUnconvertible(std::wstring_view wide) {
    if constexpr (sizeof(wchar_t) > 2) {
        for (std::size_t i = 0; i < wide.size(); ++i) {
            const auto v = static_cast<std::int64_t>(wide[i]);
            if (v < 0 || v > 0x10FFFF) return i;
        }
    }
    return std::wstring_view::npos;
}

std::u16string fileNameToUtf16(std::string_view utf8) { return toUtf16(utf8, Mode::fileName); }

namespace {

// to_chars never consults a locale; the largest fixed double has 309 integer digits.
std::string formatted(double v, std::chars_format format, int precision) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, format, precision);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

}  // namespace

std::string fixed6(double v) { return formatted(v, std::chars_format::fixed, 6); }

std::string general(double v, int precision) {
    // A text stream takes a precision of 0 as 1, as "%g" does.
    // Beyond 17 digits a double has nothing more to show; the cap keeps the buffer enough.
    return formatted(v, std::chars_format::general,
                     precision < 1    ? 1
                     : precision > 60 ? 60
                                      : precision);
}

std::string general(const std::complex<double>& v, int precision) {
    return "(" + general(v.real(), precision) + "," + general(v.imag(), precision) + ")";
}

std::wstring widenAscii(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace text
