#pragma once
// A structural check of a ggml Whisper model file, made before whisper.cpp
// parses it: whisper.cpp trusts the file and aborts the whole process (failed
// assertions, absurd allocations) on some damaged ones. The check reads the
// hyperparameters, the mel filter bank and vocabulary headers and every tensor
// header, skipping the weights themselves, and accepts only a file whose
// hyperparameters are those of real Whisper models (context sizes exactly
// 1500 and 448, the rest within the family's bounds), whose vocabulary holds
// every token text whisper.cpp looks up by text, and whose tensors are exactly
// the ones whisper.cpp expects, each with the expected shape and type, ending
// exactly at the end of the file.
//
// The file is read front to back through one buffer, so a full vocabulary
// costs a handful of reads and no seeks.
//
// Pure file reading; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tindlewick::whisper::engine {

struct ModelHyperparameters {
  std::int32_t n_vocab = 0;
  std::int32_t n_audio_ctx = 0;
  std::int32_t n_audio_state = 0;
  std::int32_t n_audio_head = 0;
  std::int32_t n_audio_layer = 0;
  std::int32_t n_text_ctx = 0;
  std::int32_t n_text_state = 0;
  std::int32_t n_text_head = 0;
  std::int32_t n_text_layer = 0;
  std::int32_t n_mels = 0;
  // As stored: the weight format plus 1000 × the quantisation version.
  std::int32_t ftype = 0;

  bool operator==(const ModelHyperparameters&) const = default;
};

// The hyperparameters of a sound file, or a short reason why the file must not
// be handed to whisper.cpp (e.g. "n_vocab 7 out of range").
std::expected<ModelHyperparameters, std::string> check_model_header(const std::filesystem::path& path);

}  // namespace tindlewick::whisper::engine
