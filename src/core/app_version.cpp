/*
 * Gives callers the build-time version text through one function.
 */
#include "core/app_version.h"

namespace tindlewick {

std::string_view app_version() { return TINDLEWICK_APP_VERSION; }

}  // namespace tindlewick
