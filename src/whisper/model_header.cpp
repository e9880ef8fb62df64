#include "whisper/model_header.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <ggml.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "whisper/engine.h"

namespace tindlewick::whisper::engine {
namespace {

// Bounds of the Whisper family (tiny … large-v3): anything outside them is
// not a model whisper.cpp can run, and some values make it abort.
constexpr std::int32_t kMinVocab = 51864;  // English-only
constexpr std::int32_t kMaxVocab = 51866;  // large-v3 layout
// Every Whisper model has exactly these context sizes, and whisper.cpp relies
// on them: it sizes its token batch by n_text_ctx and copies the whole prompt
// (up to 224 tokens plus the start tokens) into it, so a smaller value
// overflows that buffer; 30 s of audio are 1500 encoder positions.
constexpr std::int32_t kAudioCtx = 1500;
constexpr std::int32_t kTextCtx = 448;
constexpr std::int32_t kMaxState = 1280;
constexpr std::int32_t kMaxHeads = 20;
constexpr std::int32_t kMaxLayers = 32;
constexpr std::int32_t kMelBins = 201;
constexpr std::uint32_t kMaxTokenBytes = 1024;
constexpr std::int32_t kMaxTensorNameBytes = 128;

// The token texts whisper.cpp looks up with token_to_id.at() without asking
// first whether they exist: a vocabulary without one of them loads, and the
// first decode then throws std::out_of_range. (Its other lookups by text, " -",
// " '" and the non-speech tokens, check with find() first.)
constexpr std::array<std::string_view, 1> kLookedUpTokens{" "};
constexpr std::size_t kLongestLookedUpToken =
    std::ranges::max(kLookedUpTokens, {}, &std::string_view::size).size();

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
  if (h.n_audio_ctx != kAudioCtx) return out_of("n_audio_ctx", h.n_audio_ctx);
  if (h.n_text_ctx != kTextCtx) return out_of("n_text_ctx", h.n_text_ctx);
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

// Reads the file front to back through one buffer with pread(2): the header
// is many small fields (a vocabulary of some 51,000 tokens), so each field
// costs a copy out of the buffer, not a system call, and skipping over the
// weights only moves the position. Read-only and positional, so nothing
// seeks.
class Reader {
 public:
  Reader(int fd, std::uintmax_t size) : fd_(fd), size_(size), buffer_(kBufferBytes) {}

  template <typename T>
  bool read(T& value) {
    return read_into(reinterpret_cast<char*>(&value), sizeof(T));
  }
  bool read_bytes(std::string& out, std::size_t n) {
    out.resize(n);
    return read_into(out.data(), n);
  }
  bool skip(std::uintmax_t n) {
    if (!fits(n)) return false;
    pos_ += n;
    return true;
  }
  bool at_end() const { return pos_ == size_; }

 private:
  // Fields are at most a token or a tensor name long; the buffer holds many.
  static constexpr std::size_t kBufferBytes = 64 * 1024;

  bool fits(std::uintmax_t n) const { return n <= size_ - pos_; }

  bool read_into(char* out, std::size_t n) {
    if (!fits(n) || n > buffer_.size()) return false;
    if (pos_ < start_ || pos_ + n > start_ + filled_) {
      if (!fill()) return false;
      if (pos_ + n > start_ + filled_) return false;  // the file shrank under us
    }
    std::memcpy(out, buffer_.data() + (pos_ - start_), n);
    pos_ += n;
    return true;
  }

  // Loads the buffer from the current position on.
  bool fill() {
    start_ = pos_;
    filled_ = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(buffer_.size(), size_ - pos_));
    while (filled_ < want) {
      const ssize_t got =
          ::pread(fd_, buffer_.data() + filled_, want - filled_, static_cast<off_t>(start_ + filled_));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return got == 0;
      filled_ += static_cast<std::size_t>(got);
    }
    return true;
  }

  int fd_;
  std::uintmax_t size_;
  std::uintmax_t pos_ = 0;
  std::vector<char> buffer_;
  std::uintmax_t start_ = 0;  // file offset of buffer_[0]
  std::size_t filled_ = 0;    // valid bytes in buffer_
};

// Closes the descriptor when the check ends.
class File {
 public:
  explicit File(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<ModelHyperparameters, std::string> check_model_header(const std::filesystem::path& path) {
  const File file(path);
  if (file.fd() < 0) return std::unexpected("cannot open file");
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0 || st.st_size < 0) return std::unexpected("cannot read file size");
  Reader r(file.fd(), static_cast<std::uintmax_t>(st.st_size));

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
  std::array<bool, kLookedUpTokens.size()> found{};
  std::string token;
  for (std::int32_t i = 0; i < n_tokens; ++i) {
    std::uint32_t len = 0;
    if (!r.read(len) || len > kMaxTokenBytes) {
      return std::unexpected(fmt::format("vocabulary entry {} damaged", i));
    }
    if (len > kLongestLookedUpToken) {
      if (!r.skip(len)) return std::unexpected(fmt::format("vocabulary entry {} damaged", i));
      continue;
    }
    if (!r.read_bytes(token, len)) return std::unexpected(fmt::format("vocabulary entry {} damaged", i));
    for (std::size_t k = 0; k < kLookedUpTokens.size(); ++k) {
      if (token == kLookedUpTokens[k]) found[k] = true;
    }
  }
  for (std::size_t k = 0; k < kLookedUpTokens.size(); ++k) {
    if (!found[k]) {
      return std::unexpected(fmt::format("vocabulary lacks the token \"{}\"", kLookedUpTokens[k]));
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
