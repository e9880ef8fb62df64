/*
 * Starts from whisper.cpp's greedy defaults and overrides selected fields, branching on whether
 * the decode is a warm-up; Full and Live differ here only in progress printing.
 */
#include "whisper/engine_params.h"

namespace tindlewick::whisper::engine {

whisper_full_params decode_params(DecodeKind kind, const std::string& language,
                                  const std::optional<std::string>& initial_prompt, int n_threads) {
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  const bool warmup = kind == DecodeKind::Warmup;

  p.strategy = WHISPER_SAMPLING_GREEDY;
  p.greedy.best_of = 1;
  p.language = warmup ? "en" : language.c_str();
  p.n_threads = warmup ? kWarmupThreads : n_threads;
  p.print_special = false;
  p.print_progress = kind == DecodeKind::Full;
  p.print_realtime = false;
  p.print_timestamps = false;
  p.suppress_blank = true;
  // The warm-up leaves non-speech suppression at the library default.
  if (!warmup) p.suppress_nst = true;
  // An absent prompt becomes a null pointer, while one that is present but empty is still passed
  // as a pointer.
  p.initial_prompt = (!warmup && initial_prompt) ? initial_prompt->c_str() : nullptr;
  return p;
}

}  // namespace tindlewick::whisper::engine
