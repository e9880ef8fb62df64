// The model header check that stands between a file and whisper.cpp.
//
// An input is a list of edits to a small real model (generated at build time
// by tools/gen_tiny_whisper.py), made where the check reads: the
// hyperparameters and the vocabulary and mel filter counts, the vocabulary's
// entries, and the tensor headers (plus the first byte of each tensor's data,
// so that data can be cut or grown there). Weight values are never edited:
// whisper.cpp treats them as plain numbers. Each edit is
//
//   kind:u8  index:u24  operands
//     kind & 3: 0 overwrite (len:u8, then len+1 bytes), 1 insert (the same),
//               2 erase (len:u16), 3 a 32-bit little-endian number (4 bytes)
//     (kind >> 2) % 3: where, 0 the counts, 1 the vocabulary, 2 the tensors
//     index: which byte of that place (modulo its size)
//
// Oracles:
// - Whatever the check accepts loads and transcribes (English, with and
//   without a vocabulary prompt) in a child process (this program run again)
//   that ends normally: no
//   crash, no uncaught exception, no sanitizer report, no load or
//   transcription error.
// - The accepted hyperparameters are the eleven numbers after the magic.
// - A refusal gives a reason.
#include <fcntl.h>
#include <spdlog/sinks/null_sink.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/logging.h"
#include "driver.h"
#include "whisper/engine.h"
#include "whisper/model_header.h"

#ifndef TW_FUZZ_BASE_MODEL
#error "TW_FUZZ_BASE_MODEL must name the generated base model"
#endif

namespace tindlewick::fuzz {
namespace {

using whisper::engine::ModelHyperparameters;

constexpr std::size_t kHeaderBytes = 4 + 11 * 4;

std::int32_t i32_at(const std::vector<std::uint8_t>& file, std::size_t at) {
  std::int32_t v = 0;
  if (at + 4 <= file.size()) std::memcpy(&v, file.data() + at, 4);
  return v;
}

// The layout of a model file as far as it can be walked: where the counts,
// the vocabulary entries and the tensor headers are.
struct Layout {
  std::vector<std::size_t> counts;      // hyperparameters, mel dimensions, token count
  std::vector<std::size_t> vocabulary;  // every byte of every entry (length and text)
  std::vector<std::size_t> tensors;     // every header byte and the first data byte
};

std::optional<Layout> walk(const std::vector<std::uint8_t>& f) {
  Layout l;
  std::size_t at = 0;
  auto need = [&](std::size_t n) { return at + n <= f.size(); };
  if (!need(kHeaderBytes + 8)) return std::nullopt;
  for (; at < kHeaderBytes + 8; ++at) l.counts.push_back(at);
  const std::int64_t n_mel = i32_at(f, kHeaderBytes), n_fft = i32_at(f, kHeaderBytes + 4);
  if (n_mel < 0 || n_fft < 0 || n_mel * n_fft * 4 > static_cast<std::int64_t>(f.size())) return std::nullopt;
  at += static_cast<std::size_t>(n_mel * n_fft * 4);
  if (!need(4)) return std::nullopt;
  const std::int32_t n_tokens = i32_at(f, at);
  for (int i = 0; i < 4; ++i) l.counts.push_back(at++);
  for (std::int32_t t = 0; t < n_tokens; ++t) {
    if (!need(4)) return std::nullopt;
    const auto len = static_cast<std::uint32_t>(i32_at(f, at));
    if (!need(4 + std::size_t{len})) return std::nullopt;
    for (std::size_t i = 0; i < 4 + std::size_t{len}; ++i) l.vocabulary.push_back(at + i);
    at += 4 + len;
  }
  // Tensors of the generated model: f32 or f16 only.
  while (at < f.size()) {
    if (!need(12)) return std::nullopt;
    const std::int32_t n_dims = i32_at(f, at), name_len = i32_at(f, at + 4), type = i32_at(f, at + 8);
    if (n_dims < 1 || n_dims > 3 || name_len < 1 || (type != 0 && type != 1)) return std::nullopt;
    const std::size_t header = 12 + 4 * static_cast<std::size_t>(n_dims) + static_cast<std::size_t>(name_len);
    if (!need(header)) return std::nullopt;
    std::size_t elements = 1;
    for (int d = 0; d < n_dims; ++d) {
      elements *= static_cast<std::size_t>(std::max(0, i32_at(f, at + 12 + 4 * d)));
      if (elements > f.size()) return std::nullopt;
    }
    for (std::size_t i = 0; i <= header; ++i) l.tensors.push_back(at + i);
    at += header + elements * (type == 0 ? 4 : 2);
  }
  return l;
}

struct Base {
  std::vector<std::uint8_t> bytes;
  Layout layout;
};

const Base& base() {
  static const Base b = [] {
    Base out;
    std::ifstream in(TW_FUZZ_BASE_MODEL, std::ios::binary);
    out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto layout = walk(out.bytes);
    if (!layout) {
      std::fprintf(stderr, "the base model %s is missing or cannot be walked\n", TW_FUZZ_BASE_MODEL);
      std::abort();
    }
    out.layout = std::move(*layout);
    return out;
  }();
  return b;
}

// Applies the edits the input describes to a copy of the base model.
std::vector<std::uint8_t> apply_edits(Bytes input) {
  std::vector<std::uint8_t> file = base().bytes;
  const Layout& l = base().layout;
  std::size_t i = 0;
  auto take = [&](std::size_t n) -> std::optional<std::size_t> {
    if (i + n > input.size()) return std::nullopt;
    const std::size_t at = i;
    i += n;
    return at;
  };
  for (int op = 0; op < 32; ++op) {
    const auto head = take(4);
    if (!head) break;
    const std::uint8_t kind = input[*head];
    const std::size_t index = input[*head + 1] | (input[*head + 2] << 8) | (input[*head + 3] << 16);
    const std::vector<std::size_t>& place = ((kind >> 2) % 3 == 0)   ? l.counts
                                            : ((kind >> 2) % 3 == 1) ? l.vocabulary
                                                                     : l.tensors;
    const std::size_t at = std::min(place[index % place.size()], file.size());
    switch (kind & 3) {
      case 0:
      case 1: {
        const auto len = take(1);
        if (!len) return file;
        const std::size_t n = std::size_t{input[*len]} % 16 + 1;
        const auto data = take(n);
        if (!data) return file;
        if ((kind & 3) == 1) {
          file.insert(file.begin() + static_cast<std::ptrdiff_t>(at),
                      input.begin() + static_cast<std::ptrdiff_t>(*data),
                      input.begin() + static_cast<std::ptrdiff_t>(*data + n));
        } else {
          if (at + n > file.size()) file.resize(at + n);
          std::memcpy(file.data() + at, input.data() + *data, n);
        }
        break;
      }
      case 2: {
        const auto len = take(2);
        if (!len) return file;
        const std::size_t n = std::min<std::size_t>(input[*len] | (input[*len + 1] << 8), file.size() - at);
        file.erase(file.begin() + static_cast<std::ptrdiff_t>(at),
                   file.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 3: {
        const auto value = take(4);
        if (!value) return file;
        if (at + 4 > file.size()) file.resize(at + 4);
        std::memcpy(file.data() + at, input.data() + *value, 4);
        break;
      }
    }
  }
  return file;
}

// The model file lives in memory; the check and whisper.cpp open it by path.
class MemoryFile {
 public:
  // Not closed on exec: the child opens it by the same path.
  MemoryFile() : fd_(::memfd_create("tw-fuzz-model", 0)) {
    if (fd_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  void write(const std::vector<std::uint8_t>& bytes) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// A second and a half of a gliding tone, loud enough to count as speech.
std::vector<float> tone() {
  std::vector<float> samples(24'000);
  double phase = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    phase += 2 * std::numbers::pi *
             (200.0 + 600.0 * static_cast<double>(i) / static_cast<double>(samples.size())) / 16'000.0;
    samples[i] = static_cast<float>(0.5 * std::sin(phase));
  }
  return samples;
}

struct ChildResult {
  int status = 0;
  std::string output;  // the child's stderr, its last part
};

// The child's side: loads and transcribes the model at `path` (English, with
// and without a vocabulary prompt) and returns the exit code.
int child_main(const char* path) {
  ::alarm(120);  // a hang ends the child with SIGALRM
  auto engine = whisper::engine::WhisperEngine::load(path, /*use_gpu=*/false);
  if (!engine) {
    std::fprintf(stderr, "load failed: %s\n", engine.error().to_string().c_str());
    return 10;
  }
  const auto samples = tone();
  whisper::engine::VocabTruncationLog truncation_log{0};
  for (const auto& vocabulary :
       {std::vector<std::string>{}, std::vector<std::string>{"Tindlewick", "naïve"}}) {
    const auto text = engine->transcribe_inner(samples, vocabulary, "en", truncation_log);
    if (!text) {
      std::fprintf(stderr, "transcription failed: %s\n", text.error().to_string().c_str());
      return 11;
    }
  }
  return 0;
}

constexpr const char* kChildVariable = "TW_FUZZ_MODEL_CHILD";

// Runs this program again as a child that loads and transcribes the model at
// `path`. A fresh process rather than a fork, so that its OpenMP runtime reads
// the limit of one thread: the child's work is small, and more threads only
// wait for each other on a busy machine.
ChildResult load_and_transcribe(const std::string& path) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
  std::vector<std::string> environment = {std::string(kChildVariable) + "=" + path, "OMP_THREAD_LIMIT=1",
                                          "OMP_WAIT_POLICY=passive"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with(kChildVariable) && !entry.starts_with("OMP_THREAD_LIMIT=") &&
        !entry.starts_with("OMP_WAIT_POLICY="))
      environment.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};

  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 2);
    ::execve(self, argv, envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  ChildResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
    if (result.output.size() > 64 * 1024) result.output.erase(0, result.output.size() - 32 * 1024);
  }
  ::close(pipe_fds[0]);
  ::waitpid(pid, &result.status, 0);
  return result;
}

std::string describe_status(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit code " + std::to_string(WEXITSTATUS(status));
}

Verdict run(Bytes input, MemoryFile& model) {
  const std::vector<std::uint8_t> file = apply_edits(input);
  model.write(file);
  const auto checked = whisper::engine::check_model_header(model.path());
  if (!checked) {
    if (checked.error().empty()) return Verdict::fail("a refusal without a reason");
    return Verdict::pass();
  }
  const ModelHyperparameters& h = *checked;
  const std::int32_t stored[11] = {h.n_vocab,       h.n_audio_ctx, h.n_audio_state, h.n_audio_head,
                                   h.n_audio_layer, h.n_text_ctx,  h.n_text_state,  h.n_text_head,
                                   h.n_text_layer,  h.n_mels,      h.ftype};
  for (std::size_t k = 0; k < 11; ++k) {
    if (stored[k] != i32_at(file, 4 + 4 * k))
      return Verdict::fail("the accepted hyperparameters are not the ones stored, field " +
                           std::to_string(k));
  }

  const ChildResult child = load_and_transcribe(model.path());
  if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) return Verdict::pass();
  std::string tail =
      child.output.size() > 6000 ? child.output.substr(child.output.size() - 6000) : child.output;
  return Verdict::fail("an accepted model did not load and transcribe cleanly (" +
                       describe_status(child.status) + "):\n" + tail);
}

}  // namespace

Harness make_harness() {
  logging::install(logging::Filter::parse("off"), std::make_shared<spdlog::sinks::null_sink_mt>());
  if (const char* path = std::getenv(kChildVariable)) std::exit(child_main(path));
  base();  // fail at once when the base model is missing
  static MemoryFile model;
  Harness h;
  h.name = "model_header";
  h.run = [](Bytes input) { return run(input, model); };
  h.dictionary = {std::string("\x00\x00\x00\x00", 4),
                  std::string("\xff\xff\xff\xff", 4),
                  std::string("\xc0\x01\x00\x00", 4),
                  std::string("\xdc\x05\x00\x00", 4),
                  std::string("\x58\xca\x00\x00", 4),
                  std::string("\x59\xca\x00\x00", 4),
                  std::string("\x50\x00\x00\x00", 4),
                  std::string("\x80\x00\x00\x00", 4),
                  std::string("\x01\x00\x00\x00", 4),
                  std::string("\xbf\x01\x00\x00", 4),
                  std::string("\x00\x04\x00\x00", 4),
                  " ",
                  "decoder.",
                  "encoder.",
                  "blocks.0."};
  h.max_input_bytes = 512;
  // A child's load and two transcriptions, under AddressSanitizer, on a busy
  // machine; the child ends itself after 120 s.
  h.timeout_seconds = 180;
  return h;
}

}  // namespace tindlewick::fuzz
