#pragma once
// Status value of the data module: a success flag plus an ordered list of coded
// messages. Texts are built only on demand. Narrow texts are UTF-8 (see text.h).

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error_template.h"
#include "text.h"

class GSTAT {
public:
    struct Msg {
        std::size_t code = 0;
        std::vector<std::wstring> keywords;
    };

    // One keyword of a message: a narrow (UTF-8) or wide text, or an integer in decimal. A
    // floating-point number has no keyword form of its own: the rows write numbers both in fixed
    // and in general notation, so the caller says which (text::fixed6, text::general).
    class Keyword {
    public:
        Keyword(std::wstring t) : text_(std::move(t)) {}
        Keyword(const wchar_t* t) : text_(t ? t : L"") {}
        Keyword(const std::string& t) : text_(s2ws(t)) {}
        Keyword(std::string_view t) : text_(text::utf8ToWide(t)) {}
        Keyword(const char* t) : text_(t ? text::utf8ToWide(t) : std::wstring()) {}
        template <typename Int, typename = std::enable_if_t<
                                    std::is_integral_v<Int> && !std::is_same_v<Int, bool> &&
                                    !std::is_same_v<Int, char> && !std::is_same_v<Int, wchar_t>>>
        Keyword(Int v) : text_(text::widenAscii(text::decimal(v))) {}
        Keyword(double) = delete;
        Keyword(float) = delete;
        Keyword(bool) = delete;

    private:
        friend class GSTAT;
        // Mutable so that a keyword can be moved out of the initializer list that holds it.
        mutable std::wstring text_;
    };

    // The one way to build a status with a message: a failure, or information that rides in a
    // successful status (row 0 "[DebugInfo] {}", row 61 and the like).
    static GSTAT failed(std::size_t code, std::initializer_list<Keyword> keywords = {}) {
        return made(false, code, take(keywords));
    }
    static GSTAT informational(std::size_t code, std::initializer_list<Keyword> keywords = {}) {
        return made(true, code, take(keywords));
    }
    // The same with keywords gathered beforehand.
    static GSTAT failed(std::size_t code, std::vector<std::wstring> keywords) {
        return made(false, code, std::move(keywords));
    }
    static GSTAT failed(std::size_t code, const std::vector<std::string>& keywords) {
        return made(false, code, keywords_w2ws(keywords));
    }

    // User-provided: value-initialising a defaulted constructor zero-fills the whole object
    // first, and the success path builds many of these per traced ray.
    GSTAT() noexcept {}
    GSTAT(bool success, std::size_t code, const std::vector<std::wstring>& keywords)
        : success_(success), messages_{Msg{code, keywords}} {}
    GSTAT(bool success, std::size_t code, const std::vector<std::string>& keywords)
        : success_(success), messages_{Msg{code, keywords_w2ws(keywords)}} {}
    explicit GSTAT(const std::wstring& text) : messages_{Msg{0, {text}}} {}
    explicit GSTAT(const std::string& text) : messages_{Msg{0, {s2ws(text)}}} {}
    GSTAT(const GSTAT&) = default;
    GSTAT(GSTAT&&) noexcept = default;
    GSTAT& operator=(const GSTAT&) = default;
    GSTAT& operator=(GSTAT&&) noexcept = default;

    GSTAT& operator+=(const GSTAT& other) {
        if (other.success_ && other.messages_.empty()) return *this;
        // s += s: inserting a vector's own range into itself is undefined, so append a copy.
        if (&other == this) return *this += GSTAT(other);
        if (success_ && messages_.empty()) {
            success_ = other.success_;
            messages_ = other.messages_;
            return *this;
        }
        success_ = success_ && other.success_;
        messages_.insert(messages_.end(), other.messages_.begin(), other.messages_.end());
        return *this;
    }
    GSTAT& operator+=(GSTAT&& other) {
        if (other.success_ && other.messages_.empty()) return *this;
        // Moving from ourselves would empty the messages being appended.
        if (&other == this) return *this += GSTAT(other);
        if (success_ && messages_.empty()) {
            success_ = other.success_;
            messages_ = std::move(other.messages_);
            return *this;
        }
        success_ = success_ && other.success_;
        messages_.reserve(messages_.size() + other.messages_.size());
        for (auto& m : other.messages_) messages_.push_back(std::move(m));
        return *this;
    }
    GSTAT& operator+=(const std::wstring& text) {
        if (!text.empty()) messages_.push_back(Msg{0, {text}});
        return *this;
    }
    GSTAT& operator+=(std::wstring&& text) {
        if (!text.empty()) messages_.push_back(Msg{0, {std::move(text)}});
        return *this;
    }
    GSTAT& operator+=(const std::string& text) {
        if (!text.empty()) messages_.push_back(Msg{0, {s2ws(text)}});
        return *this;
    }
    GSTAT& operator+=(std::string&& text) { return *this += static_cast<const std::string&>(text); }
    // A narrow literal would otherwise be ambiguous between the narrow and wide forms.
    GSTAT& operator+=(const char* text) { return *this += std::string(text ? text : ""); }
    GSTAT& operator+=(const wchar_t* text) { return *this += std::wstring(text ? text : L""); }

    GSTAT operator+(const GSTAT& other) const& { GSTAT r(*this); r += other; return r; }
    GSTAT operator+(GSTAT&& other) const& { GSTAT r(*this); r += std::move(other); return r; }
    GSTAT operator+(const GSTAT& other) && { GSTAT r(std::move(*this)); r += other; return r; }
    GSTAT operator+(GSTAT&& other) && { GSTAT r(std::move(*this)); r += std::move(other); return r; }
    GSTAT operator+(const std::wstring& text) const& { GSTAT r(*this); r += text; return r; }
    GSTAT operator+(std::wstring&& text) const& { GSTAT r(*this); r += std::move(text); return r; }
    GSTAT operator+(const std::wstring& text) && { GSTAT r(std::move(*this)); r += text; return r; }
    GSTAT operator+(std::wstring&& text) && { GSTAT r(std::move(*this)); r += std::move(text); return r; }

    bool is_success() const { return success_; }
    void set_success(bool s) { success_ = s; }
    // No messages: 0, the informational row, rather than an out-of-range read.
    std::size_t get_last_code() const { return messages_.empty() ? 0 : messages_.back().code; }
    const std::vector<Msg>& get_messages() const { return messages_; }

    std::wstring get_message_ws() const {
        std::wstring out;
        for (const auto& m : messages_) {
            std::wstring t = synthesize_message(m);
            if (t.empty()) continue;
            if (!out.empty()) out += L'\n';
            out += t;
        }
        return out;
    }
    // The messages in UTF-8.
    std::string get_message() const { return text::wideToUtf8(get_message_ws()); }

    // A narrow (UTF-8) text as a wide one; bytes that are not UTF-8 become U+FFFD.
    static std::wstring s2ws(const std::string& s) { return text::utf8ToWide(s); }
    static std::vector<std::wstring> keywords_w2ws(const std::vector<std::string>& k) {
        std::vector<std::wstring> out;
        out.reserve(k.size());
        for (const auto& s : k) out.push_back(s2ws(s));
        return out;
    }
    static std::wstring apply_keywords(std::wstring text, const std::vector<std::wstring>& keywords) {
        std::size_t pos = 0;
        for (const auto& k : keywords) {
            std::size_t at = text.find(L"{}", pos);
            if (at == std::wstring::npos) break;
            text.replace(at, 2, k);
            pos = at + k.size();
        }
        return text;
    }
    std::wstring synthesize_message(const Msg& msg) const {
        if (msg.code < error_template::EN.size())
            return apply_keywords(std::wstring(error_template::EN[msg.code]), msg.keywords);
        std::wstring out = L"Invalid error code: " + std::to_wstring(msg.code) + L" with keywords: ";
        for (std::size_t i = 0; i < msg.keywords.size(); ++i) {
            if (i) out += L", ";
            out += msg.keywords[i];
        }
        return out;
    }

private:
    static GSTAT made(bool success, std::size_t code, std::vector<std::wstring>&& keywords) {
        GSTAT s;
        s.success_ = success;
        s.messages_.push_back(Msg{code, std::move(keywords)});
        return s;
    }
    static std::vector<std::wstring> take(std::initializer_list<Keyword> keywords) {
        std::vector<std::wstring> out;
        out.reserve(keywords.size());
        for (const Keyword& k : keywords) out.push_back(std::move(k.text_));
        return out;
    }

    bool success_ = true;
    std::vector<Msg> messages_;
};
