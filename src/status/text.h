#pragma once
// The one rule for text inside the library: a narrow text is UTF-8, a wide text is Unicode
// (UTF-32 where wchar_t has 32 bits, UTF-16 on Windows). Statuses, the log, the error registry,
// the loaders and file names all convert through here, and numbers are written here too, the
// same under any global C++ locale or C locale, so a host that sets its own locale cannot turn
// "0.5" into "0,5" or "1234" into "1.234" in a message, a key or a file name.

#include <complex>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace text {

// What a decoder does with bytes that are not well-formed UTF-8 (a stray continuation byte, an
// overlong form, an encoded surrogate, a value past U+10FFFF, a sequence cut short by the next
// character or by the end): each maximal ill-formed subsequence becomes one U+FFFD, or nothing.
// Decoding resumes at the first byte that could not continue the sequence, so a valid character
// right after a cut one is always kept.
enum class Invalid { replace, skip };

std::wstring utf8ToWide(std::string_view utf8, Invalid invalid = Invalid::replace);
std::u16string utf8ToUtf16(std::string_view utf8, Invalid invalid = Invalid::replace);
// Anything that is not a Unicode scalar value (an unpaired surrogate, a value past U+10FFFF,
// a negative wchar_t) is written as U+FFFD, so the result is always valid UTF-8.
std::string wideToUtf8(std::wstring_view wide);
std::string utf16ToUtf8(std::u16string_view utf16);

// File names follow the same rule with two allowances, so that every name converts and the
// narrow form of a host's wide name leads back to the very same file: an unpaired surrogate
// (legal in a Windows name) is kept in its three-byte form, and a byte that starts no valid
// sequence stands for the character of its own value.
std::string fileNameFromWide(std::wstring_view wide);
std::string fileNameFromUtf16(std::u16string_view utf16);
std::wstring fileNameToWide(std::string_view utf8);
// The position of the first wide character that no file name can hold, or npos. Only a wide
// character of 32 bits can be one: a negative value or one past U+10FFFF is no character at
// all, and converting it would make it U+FFFD, so two different names could become one.
std::size_t fileNameUnconvertible(std::wstring_view wide);
std::u16string fileNameToUtf16(std::string_view utf8);

// Numbers, as the classic "C" locale writes them whatever locale is set.
// Fixed notation with six decimals ("%f", and what std::to_string gives in the "C" locale).
std::string fixed6(double v);
// General notation ("%g", and a default text stream): `precision` significant digits.
std::string general(double v, int precision = 6);
// "(" real "," imaginary ")", each part in general notation, as a text stream writes it.
std::string general(const std::complex<double>& v, int precision = 6);
// Plain decimal integers (grouping never applies).
template <typename Int, typename = std::enable_if_t<std::is_integral_v<Int>>>
std::string decimal(Int v) {
    static_assert(!std::is_same_v<Int, bool> && !std::is_same_v<Int, char>,
                  "a bool or a char is not a number to print");
    return std::to_string(v);
}

// An ASCII text (a number, a literal) as a wide text, one character per byte.
std::wstring widenAscii(std::string_view ascii);

}  // namespace text
