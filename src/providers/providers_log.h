#pragma once
// The log target of the provider area.

#include "core/logging.h"

namespace tindlewick::providers {

TW_NAMED_LOGGER(providers_log, "tindlewick_lib::providers");

}  // namespace tindlewick::providers
