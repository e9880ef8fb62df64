/*
 * Turns a sentence into raw float stereo samples with espeak-ng and sox, and defines an ALSA
 * device over them in an .asoundrc. LiveMicrophone loads those samples into memory and points the
 * device at a named pipe instead, which its thread feeds in 10 ms steps. Speaking only raises a
 * request count that the thread compares with its own. Bytes written, less those still queued in
 * the pipe, tell how far the reader has got.
 */
#include "support/desktop/file_microphone.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tindlewick::test_support::desktop {
namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Single quotes for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  // A quote inside the text closes the string, adds an escaped quote and opens it again: it's
  // becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

FileMicrophone make_file_microphone(const std::filesystem::path& home, const std::string& sentence) {
  const auto wav = home / "speech.wav";
  FileMicrophone mic;
  mic.raw = home / "testmic.raw";
  run(fmt::format("espeak-ng -w {} {}", quoted(wav.string()), quoted(sentence)));
  run(fmt::format("sox -q {} -r {} -c 2 -e floating-point -b 32 -t raw {}", quoted(wav.string()),
                  kFileMicrophoneRate, quoted(mic.raw.string())));
  // A frame is two 4-byte floats, so one second of speech is 44,100 * 8 = 352,800 bytes.
  mic.frames = std::filesystem::file_size(mic.raw) / (2 * sizeof(float));
  std::ofstream(home / ".asoundrc") << fmt::format(
      "pcm.{} {{\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"{}\"\n  format "
      "\"raw\"\n}}\n",
      kFileMicrophoneDevice, mic.raw.string());
  return mic;
}

LiveMicrophone::LiveMicrophone(const std::filesystem::path& home, const std::string& sentence) {
  const auto mic = make_file_microphone(home, sentence);
  std::stringstream bytes;
  bytes << std::ifstream(mic.raw, std::ios::binary).rdbuf();
  speech_ = bytes.str();
  const auto fifo = home / "testmic.fifo";
  // Fails when the pipe already exists, so a home can take only one LiveMicrophone.
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // Read-write, so that opening the device for reading never waits for a
  // writer; non-blocking, so that nobody reading drops samples.
  fd_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  if (fd_ < 0) throw std::runtime_error("cannot open the microphone's pipe");
  // Replaces the .asoundrc that make_file_microphone wrote, which names the finite file.
  std::ofstream(home / ".asoundrc") << fmt::format(
      "pcm.{} {{\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"{}\"\n  format "
      "\"raw\"\n}}\n",
      kFileMicrophoneDevice, fifo.string());
  // Started last, because the thread reads speech_ and fd_ without a lock.
  pump_ = std::thread([this] { pump(); });
}

LiveMicrophone::~LiveMicrophone() {
  stop_.store(true);
  // Joined before the close, so the thread cannot write to a closed descriptor.
  pump_.join();
  ::close(fd_);
}

bool LiveMicrophone::heard() const {
  const std::uint64_t end = sentence_end_.load();
  if (end == 0) return false;
  // The count first: bytes the pump adds meanwhile only make the pipe look
  // fuller, so the answer errs towards "not yet".
  const std::uint64_t written = written_.load();
  int queued = 0;
  if (::ioctl(fd_, FIONREAD, &queued) != 0) return false;
  // With the end at 35,280, 38,808 written and 7,056 queued, 31,752 bytes are taken: not yet.
  return written - static_cast<std::uint64_t>(queued) >= end;
}

std::uint64_t LiveMicrophone::frames_taken() const {
  const std::uint64_t written = written_.load();
  int queued = 0;
  // The pump writes before it raises the count, so the queue can briefly exceed it; the unsigned
  // subtraction would then wrap.
  if (::ioctl(fd_, FIONREAD, &queued) != 0 || static_cast<std::uint64_t>(queued) > written) return 0;
  return (written - static_cast<std::uint64_t>(queued)) / (2 * sizeof(float));
}

void LiveMicrophone::pump() {
  // 10 ms of float stereo per step; under PIPE_BUF, so each write is whole
  // or refused.
  constexpr std::size_t kStep = kFileMicrophoneRate / 100 * 2 * sizeof(float);
  const std::string silence(kStep, '\0');
  std::size_t offset = 0;
  int said = 0;
  auto next = std::chrono::steady_clock::now();
  while (!stop_.load()) {
    const bool talking = said < requested_.load();
    std::string chunk = talking ? speech_.substr(offset, kStep) : silence;
    chunk.resize(kStep, '\0');
    // A full pipe refuses the step. Neither the count nor the offset moves then, so a piece of
    // speech is tried again at the next step.
    if (::write(fd_, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size())) {
      written_.fetch_add(chunk.size());
      if (talking) {
        offset += kStep;
        if (offset >= speech_.size()) {
          sentence_end_.store(written_.load());
          offset = 0;
          ++said;
        }
      }
    }
    // Counted from the planned time, not from now, so delays do not add up and late steps are
    // caught up.
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
}

}  // namespace tindlewick::test_support::desktop
