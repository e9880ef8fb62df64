#pragma once
// The decoding parameters of the engine's three kinds of decode, as one pure
// function so the whole table can be checked case by case.
//
// Every listed parameter is set explicitly because whisper.cpp's defaults
// differ from what the engine needs (greedy best_of defaults to 5, progress
// and timestamps printing default on, non-speech suppression defaults off);
// everything else keeps whisper.cpp's greedy defaults.

#include <whisper.h>

#include <optional>
#include <string>

namespace tindlewick::whisper::engine {

enum class DecodeKind {
  Full,    // transcribe_inner: a finished recording
  Live,    // transcribe_live: a partial recording while the user speaks
  Warmup,  // warmup: the quiet tone that readies GPU kernels
};

// Decoding threads of the warm-up decode.
inline constexpr int kWarmupThreads = 2;

// The parameters of one decode. `language` and `initial_prompt` are pointed
// to, not copied: they must outlive every use of the result. The warm-up
// ignores both (it decodes English with no prompt) and uses kWarmupThreads.
whisper_full_params decode_params(DecodeKind kind, const std::string& language,
                                  const std::optional<std::string>& initial_prompt, int n_threads);

}  // namespace tindlewick::whisper::engine
