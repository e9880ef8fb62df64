#include "whisper/model_header.h"

#include <fmt/format.h>
#include <ggml.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

namespace tindlewick::whisper::engine {
namespace {

constexpr std::uint32_t kGgmlMagic = 0x67676d6c;
// Bounds of the Whisper family (tiny … large-v3): anything outside them is
// not a model whisper.cpp can run, and some values make it abort.
constexpr std::int32_t kMinVocab = 51864;  // English-only
constexpr std::int32_t kMaxVocab = 51866;  // large-v3 layout
constexpr std::int32_t kMaxAudioCtx = 1500;
constexpr std::int32_t kMaxTextCtx = 448;
constexpr std::int32_t kMaxState = 1280;
constexpr std::int32_t kMaxHeads = 20;
constexpr std::int32_t kMaxLayers = 32;
constexpr std::int32_t kMelBins = 201;
constexpr std::uint32_t kMaxTokenBytes = 1024;
constexpr std::int32_t kMaxTensorNameBytes = 128;

struct TensorSpec {
  ggml_type type;
  std::array<std::int64_t, 3> ne;  // innermost first, as ggml stores it
  int n_dims;
};

// The weight type of the big matrices for a stored ftype, or none for a format
// this build cannot run. 32-bit float models load but then abort in the CPU
// convolution, so they are refused too.
std::optional<ggml_type> weight_type(std::int32_t ftype) {
  if (ftype < 0) return std::nullopt;
  switch (ftype % GGML_QNT_VERSION_FACTOR) {
    case GGML_FTYPE_MOSTLY_F16:
      return GGML_TYPE_F16;
    case GGML_FTYPE_MOSTLY_Q4_0:
      return GGML_TYPE_Q4_0;
    case GGML_FTYPE_MOSTLY_Q4_1:
      return GGML_TYPE_Q4_1;
    case GGML_FTYPE_MOSTLY_Q5_0:
      return GGML_TYPE_Q5_0;
    case GGML_FTYPE_MOSTLY_Q5_1:
      return GGML_TYPE_Q5_1;
    case GGML_FTYPE_MOSTLY_Q8_0:
      return GGML_TYPE_Q8_0;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> check_bounds(const ModelHyperparameters& h) {
  auto out_of = [](const char* name, std::int32_t value) {
    return fmt::format("{} {} out of range", name, value);
  };
  if (h.n_vocab < kMinVocab || h.n_vocab > kMaxVocab) return out_of("n_vocab", h.n_vocab);
  if (h.n_audio_ctx < 1 || h.n_audio_ctx > kMaxAudioCtx) return out_of("n_audio_ctx", h.n_audio_ctx);
  if (h.n_text_ctx < 1 || h.n_text_ctx > kMaxTextCtx) return out_of("n_text_ctx", h.n_text_ctx);
  if (h.n_audio_state < 1 || h.n_audio_state > kMaxState) return out_of("n_audio_state", h.n_audio_state);
  if (h.n_text_state != h.n_audio_state) {
    return fmt::format("n_text_state {} differs from n_audio_state {}", h.n_text_state, h.n_audio_state);
  }
  if (h.n_audio_head < 1 || h.n_audio_head > kMaxHeads || h.n_audio_state % h.n_audio_head != 0) {
    return out_of("n_audio_head", h.n_audio_head);
  }
  if (h.n_text_head < 1 || h.n_text_head > kMaxHeads || h.n_text_state % h.n_text_head != 0) {
    return out_of("n_text_head", h.n_text_head);
  }
  if (h.n_audio_layer < 1 || h.n_audio_layer > kMaxLayers) return out_of("n_audio_layer", h.n_audio_layer);
  if (h.n_text_layer < 1 || h.n_text_layer > kMaxLayers) return out_of("n_text_layer", h.n_text_layer);
  if (h.n_mels != 80 && h.n_mels != 128) return out_of("n_mels", h.n_mels);
  if (!weight_type(h.ftype)) return fmt::format("unsupported ftype {}", h.ftype);
  return std::nullopt;
}

// Every tensor whisper.cpp creates for these hyperparameters, by name.
std::map<std::string, TensorSpec> expected_tensors(const ModelHyperparameters& h) {
  const ggml_type w = *weight_type(h.ftype);
  const ggml_type conv = GGML_TYPE_F16;
  const ggml_type f32 = GGML_TYPE_F32;
  const std::int64_t n = h.n_audio_state;
  std::map<std::string, TensorSpec> t;
  auto vec = [&](std::string name, std::int64_t len) { t[std::move(name)] = {f32, {len, 1, 1}, 1}; };
  auto mat = [&](std::string name, ggml_type type, std::int64_t cols, std::int64_t rows) {
    t[std::move(name)] = {type, {cols, rows, 1}, 2};
  };
  auto attention = [&](const std::string& p) {
    mat(p + "query.weight", w, n, n);
    vec(p + "query.bias", n);
    mat(p + "key.weight", w, n, n);
    mat(p + "value.weight", w, n, n);
    vec(p + "value.bias", n);
    mat(p + "out.weight", w, n, n);
    vec(p + "out.bias", n);
  };
  auto block = [&](const std::string& p) {
    vec(p + "mlp_ln.weight", n);
    vec(p + "mlp_ln.bias", n);
    mat(p + "mlp.0.weight", w, n, 4 * n);
    vec(p + "mlp.0.bias", 4 * n);
    mat(p + "mlp.2.weight", w, 4 * n, n);
    vec(p + "mlp.2.bias", n);
    vec(p + "attn_ln.weight", n);
    vec(p + "attn_ln.bias", n);
    attention(p + "attn.");
  };

  mat("encoder.positional_embedding", f32, n, h.n_audio_ctx);
  t["encoder.conv1.weight"] = {conv, {3, h.n_mels, n}, 3};
  mat("encoder.conv1.bias", f32, 1, n);
  t["encoder.conv2.weight"] = {conv, {3, n, n}, 3};
  mat("encoder.conv2.bias", f32, 1, n);
  vec("encoder.ln_post.weight", n);
  vec("encoder.ln_post.bias", n);
  for (int i = 0; i < h.n_audio_layer; ++i) block(fmt::format("encoder.blocks.{}.", i));

  mat("decoder.positional_embedding", f32, n, h.n_text_ctx);
  mat("decoder.token_embedding.weight", w, n, h.n_vocab);
  vec("decoder.ln.weight", n);
  vec("decoder.ln.bias", n);
  for (int i = 0; i < h.n_text_layer; ++i) {
    const std::string p = fmt::format("decoder.blocks.{}.", i);
    block(p);
    vec(p + "cross_attn_ln.weight", n);
    vec(p + "cross_attn_ln.bias", n);
    attention(p + "cross_attn.");
  }
  return t;
}

class Reader {
 public:
  Reader(std::ifstream& in, std::uintmax_t size) : in_(in), size_(size) {}

  template <typename T>
  bool read(T& value) {
    if (!fits(sizeof(T))) return false;
    in_.read(reinterpret_cast<char*>(&value), sizeof(T));
    pos_ += sizeof(T);
    return static_cast<bool>(in_);
  }
  bool read_bytes(std::string& out, std::size_t n) {
    if (!fits(n)) return false;
    out.resize(n);
    in_.read(out.data(), static_cast<std::streamsize>(n));
    pos_ += n;
    return static_cast<bool>(in_);
  }
  bool skip(std::uintmax_t n) {
    if (!fits(n)) return false;
    pos_ += n;
    in_.seekg(static_cast<std::streamoff>(pos_));
    return static_cast<bool>(in_);
  }
  bool at_end() const { return pos_ == size_; }

 private:
  bool fits(std::uintmax_t n) const { return n <= size_ - pos_; }

  std::ifstream& in_;
  std::uintmax_t size_;
  std::uintmax_t pos_ = 0;
};

}  // namespace

std::expected<ModelHyperparameters, std::string> check_model_header(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected("cannot read file size");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open file");
  Reader r(in, size);

  std::uint32_t magic = 0;
  if (!r.read(magic) || magic != kGgmlMagic) return std::unexpected("bad magic");

  ModelHyperparameters h;
  for (std::int32_t* field :
       {&h.n_vocab, &h.n_audio_ctx, &h.n_audio_state, &h.n_audio_head, &h.n_audio_layer, &h.n_text_ctx,
        &h.n_text_state, &h.n_text_head, &h.n_text_layer, &h.n_mels, &h.ftype}) {
    if (!r.read(*field)) return std::unexpected("truncated hyperparameters");
  }
  if (auto problem = check_bounds(h)) return std::unexpected(*problem);

  std::int32_t n_mel = 0, n_fft = 0;
  if (!r.read(n_mel) || !r.read(n_fft)) return std::unexpected("truncated mel filters");
  if (n_mel != h.n_mels || n_fft != kMelBins) {
    return std::unexpected(fmt::format("mel filters {}x{} do not match", n_mel, n_fft));
  }
  if (!r.skip(std::uintmax_t(n_mel) * n_fft * sizeof(float))) {
    return std::unexpected("truncated mel filters");
  }

  std::int32_t n_tokens = 0;
  if (!r.read(n_tokens)) return std::unexpected("truncated vocabulary");
  if (n_tokens < 0 || n_tokens > h.n_vocab) {
    return std::unexpected(fmt::format("vocabulary count {} out of range", n_tokens));
  }
  for (std::int32_t i = 0; i < n_tokens; ++i) {
    std::uint32_t len = 0;
    if (!r.read(len) || len > kMaxTokenBytes || !r.skip(len)) {
      return std::unexpected(fmt::format("vocabulary entry {} damaged", i));
    }
  }

  auto expected = expected_tensors(h);
  const std::size_t total = expected.size();
  std::size_t seen = 0;
  while (!r.at_end()) {
    std::int32_t n_dims = 0, name_len = 0, ttype = 0;
    if (!r.read(n_dims) || !r.read(name_len) || !r.read(ttype)) {
      return std::unexpected("truncated tensor header");
    }
    if (n_dims < 1 || n_dims > 3 || name_len < 1 || name_len > kMaxTensorNameBytes) {
      return std::unexpected(fmt::format("tensor header {} damaged", seen));
    }
    std::array<std::int32_t, 3> ne{1, 1, 1};
    for (int d = 0; d < n_dims; ++d) {
      if (!r.read(ne[d])) return std::unexpected("truncated tensor header");
    }
    std::string name;
    if (!r.read_bytes(name, static_cast<std::size_t>(name_len))) {
      return std::unexpected("truncated tensor header");
    }
    auto it = expected.find(name);
    if (it == expected.end()) return std::unexpected(fmt::format("unexpected tensor '{}'", name));
    const TensorSpec spec = it->second;
    expected.erase(it);
    if (ttype != spec.type || ne[0] != spec.ne[0] || ne[1] != spec.ne[1] || ne[2] != spec.ne[2]) {
      return std::unexpected(fmt::format("tensor '{}' has the wrong shape or type", name));
    }
    const std::int64_t block = ggml_blck_size(spec.type);
    if (spec.ne[0] % block != 0) {
      return std::unexpected(fmt::format("tensor '{}' has the wrong shape or type", name));
    }
    const std::uintmax_t bytes = std::uintmax_t(spec.ne[0] / block) * ggml_type_size(spec.type) *
                                 std::uintmax_t(spec.ne[1]) * std::uintmax_t(spec.ne[2]);
    if (!r.skip(bytes)) return std::unexpected(fmt::format("tensor '{}' is truncated", name));
    ++seen;
  }
  if (seen != total) {
    return std::unexpected(fmt::format("{} of {} tensors present", seen, total));
  }
  return h;
}

}  // namespace tindlewick::whisper::engine
