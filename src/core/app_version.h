#pragma once
// The version of this program, as the update feed and the about texts see it.

#include <string_view>

namespace tindlewick {

inline constexpr std::string_view kAppVersion = "0.6.17";

}  // namespace tindlewick
