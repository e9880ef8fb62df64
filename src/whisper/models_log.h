#pragma once
// The logger of the model files, the engine cache and the preload, target
// "tindlewick_lib::whisper::models".

#include "core/logging.h"

namespace tindlewick::whisper::models {

inline constexpr const char* kModelsLogTarget = "tindlewick_lib::whisper::models";

TW_NAMED_LOGGER(models_log, kModelsLogTarget);

}  // namespace tindlewick::whisper::models
