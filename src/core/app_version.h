#pragma once
// The version of this program ("0.6.17"), as the update feed compares it and
// the about texts show it. Set at build time (TINDLEWICK_APP_VERSION), so a
// developer can build a newer copy to try an update locally. Any thread.

#include <string_view>

namespace tindlewick {

std::string_view app_version();

}  // namespace tindlewick
