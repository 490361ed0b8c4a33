#pragma once
// English message templates; a status message stores only its row and keywords.

#include <array>
#include <string_view>

namespace error_template {
inline constexpr std::size_t kRowCount = 153;
extern const std::array<std::wstring_view, kRowCount> EN;
}  // namespace error_template
