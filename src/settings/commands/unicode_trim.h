#pragma once
// Trimming of Unicode white space (the White_Space property: tab to carriage
// return, blank, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000) from both ends of a UTF-8 text. Pure; any thread.

#include <string_view>

namespace tindlewick::settings {

std::string_view trim_unicode_space(std::string_view text);

}  // namespace tindlewick::settings
