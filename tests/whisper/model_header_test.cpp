// What the header check must refuse because whisper.cpp would load the file
// and then fail at the first transcription (an exception out of its decoder, a
// write past a buffer), how it reads the file, and that no exception thrown
// inside whisper.cpp reaches the engine's caller.
#include "whisper/model_header.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "support/temp_dir.h"
#include "whisper/engine.h"
#include "whisper/whisper_call.h"

namespace tindlewick::whisper::engine {
namespace {

using test_support::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<char> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
T get(const std::vector<char>& bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

template <typename T>
void append(std::vector<char>& out, T value) {
  const char* p = reinterpret_cast<const char*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// Offsets in the generated models: magic, 11 hyperparameters, the mel filter
// bank (80 x 201 floats with its two sizes), then the vocabulary count.
constexpr std::size_t kAudioCtxAt = 8;
constexpr std::size_t kTextCtxAt = 24;
constexpr std::size_t kVocabularyAt = 48 + 8 + 80 * 201 * 4;

// Offset of token `index`'s bytes in the vocabulary.
std::size_t token_at(const std::vector<char>& bytes, int index) {
  std::size_t at = kVocabularyAt + 4;
  for (int i = 0; i < index; ++i) at += 4 + get<std::uint32_t>(bytes, at);
  return at + 4;
}

// The model with other context sizes, kept self-consistent: the
// hyperparameter and the rows of the positional embedding it sizes change
// together (cut, or extended with zeros), so only the value itself is wrong.
std::vector<char> with_contexts(const std::vector<char>& model, std::int32_t audio_ctx,
                                std::int32_t text_ctx) {
  std::vector<char> out(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(kVocabularyAt));
  std::memcpy(out.data() + kAudioCtxAt, &audio_ctx, 4);
  std::memcpy(out.data() + kTextCtxAt, &text_ctx, 4);
  const std::size_t tensors = token_at(model, get<std::int32_t>(model, kVocabularyAt)) - 4;
  out.insert(out.end(), model.begin() + static_cast<std::ptrdiff_t>(kVocabularyAt),
             model.begin() + static_cast<std::ptrdiff_t>(tensors));
  for (std::size_t at = tensors; at < model.size();) {
    const auto n_dims = get<std::int32_t>(model, at);
    const auto name_len = get<std::int32_t>(model, at + 4);
    const auto type = get<std::int32_t>(model, at + 8);
    std::vector<std::int32_t> ne(3, 1);
    for (int d = 0; d < n_dims; ++d) ne[d] = get<std::int32_t>(model, at + 12 + 4 * d);
    const std::size_t name_at = at + 12 + 4 * static_cast<std::size_t>(n_dims);
    const std::string name(model.data() + name_at, static_cast<std::size_t>(name_len));
    const std::size_t data_at = name_at + static_cast<std::size_t>(name_len);
    const std::size_t element = type == 0 ? 4 : 2;  // f32 or f16: all the generated models hold
    const std::size_t row = std::size_t(ne[0]) * element;
    const std::size_t rows = std::size_t(ne[1]) * std::size_t(ne[2]);

    // Both positional embeddings are 2-D: one row per position.
    std::size_t new_rows = rows;
    if (name == "encoder.positional_embedding") new_rows = std::size_t(audio_ctx);
    if (name == "decoder.positional_embedding") new_rows = std::size_t(text_ctx);
    if (new_rows != rows) ne[1] = static_cast<std::int32_t>(new_rows);
    append(out, n_dims);
    append(out, name_len);
    append(out, type);
    for (int d = 0; d < n_dims; ++d) append(out, ne[d]);
    out.insert(out.end(), name.begin(), name.end());
    const std::size_t kept = std::min(rows, new_rows) * row;
    out.insert(out.end(), model.begin() + static_cast<std::ptrdiff_t>(data_at),
               model.begin() + static_cast<std::ptrdiff_t>(data_at + kept));
    out.resize(out.size() + new_rows * row - kept, 0);
    at = data_at + rows * row;
  }
  return out;
}

// Every case loads in whisper.cpp and then breaks the first transcription,
// so each must be refused before whisper.cpp sees the file.
TEST(ModelHeader, RefusesWhatEveryRealModelHas) {
  TempDir dir;
  const std::vector<char> good = read_all(test::script_en_model());
  ASSERT_EQ(good[token_at(good, 220)], ' ') << "token 220 of the generated models is the space";
  ASSERT_TRUE(with_contexts(good, 1500, 448) == good) << "the rewrite keeps a model unchanged";

  struct Case {
    std::string name;
    std::vector<char> bytes;
    std::string reason;
  };
  std::vector<Case> cases;
  {
    // whisper.cpp suppresses the space at the start of every decode with an
    // unchecked lookup: std::out_of_range from inside whisper_full.
    std::vector<char> no_space = good;
    no_space[token_at(good, 220)] = '!';
    cases.push_back({"no-space-token", no_space, "vocabulary lacks the token \" \""});
  }
  // whisper.cpp sizes its token batch by n_text_ctx and then copies the whole
  // prompt into it: a heap overflow for the smallest values.
  for (std::int32_t ctx : {1, 4, 5, 447, 449}) {
    cases.push_back({"n_text_ctx-" + std::to_string(ctx), with_contexts(good, 1500, ctx),
                     "n_text_ctx " + std::to_string(ctx) + " out of range"});
  }
  for (std::int32_t ctx : {1, 1499}) {
    cases.push_back({"n_audio_ctx-" + std::to_string(ctx), with_contexts(good, ctx, 448),
                     "n_audio_ctx " + std::to_string(ctx) + " out of range"});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (c.name + ".bin");
    write_all(path, c.bytes);
    const auto header = check_model_header(path);
    EXPECT_FALSE(header.has_value()) << "accepted a file that breaks whisper.cpp";
    if (header) continue;
    EXPECT_EQ(header.error(), c.reason);
    const auto engine = WhisperEngine::new_with_cpu_fallback(path, false);
    ASSERT_FALSE(engine.has_value());
    EXPECT_THAT(engine.error().message(), StartsWith("Failed to load model: invalid model header ("));
  }
}

// The space may stand anywhere in the vocabulary: whisper.cpp looks it up by
// its text, not by its number.
TEST(ModelHeader, AcceptsTheSpaceTokenAnywhere) {
  TempDir dir;
  std::vector<char> moved = read_all(test::script_en_model());
  std::swap(moved[token_at(moved, 220)], moved[token_at(moved, 0)]);
  write_all(dir / "moved.bin", moved);
  const auto header = check_model_header(dir / "moved.bin");
  EXPECT_TRUE(header.has_value()) << header.error();
}

// A full vocabulary has some 51,000 entries; reading them one system call
// each made the check cost about 100,000 calls.
TEST(ModelHeader, ReadsAFullVocabularyInAFewSystemCalls) {
  auto read_calls = [] {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
      if (key == "syscr:") return std::optional<std::uint64_t>(value);
    }
    return std::optional<std::uint64_t>();
  };
  const auto before = read_calls();
  if (!before) GTEST_SKIP() << "no per-thread I/O accounting on this kernel";
  const auto header = check_model_header(test::random_model());
  const auto after = read_calls();
  ASSERT_TRUE(header.has_value()) << header.error();
  ASSERT_EQ(header->n_vocab, 51864);
  // The tensors (one encoder and one decoder layer) cost one read each at
  // most; the header, the filter bank and the vocabulary a few more.
  EXPECT_LT(*after - *before, 200u);
}

TEST(WhisperCall, AnExceptionInsideWhisperCppBecomesAReason) {
  const auto fine = call_whisper([] { return 7; });
  ASSERT_TRUE(fine.has_value());
  EXPECT_EQ(*fine, 7);

  const auto lookup = call_whisper([]() -> int { throw std::out_of_range("map::at"); });
  ASSERT_FALSE(lookup.has_value());
  EXPECT_EQ(lookup.error(), "whisper.cpp threw: map::at");

  const auto odd = call_whisper([]() -> void* { throw 42; });
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error(), "whisper.cpp threw an unknown exception");
}

}  // namespace
}  // namespace tindlewick::whisper::engine
