#pragma once
// The logger of the Whisper engine, target "tindlewick_lib::whisper::engine".

#include "core/logging.h"

namespace tindlewick::whisper::engine {

TW_NAMED_LOGGER(engine_log, "tindlewick_lib::whisper::engine");

}  // namespace tindlewick::whisper::engine
