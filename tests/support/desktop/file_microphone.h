#pragma once
// A microphone that plays a spoken sentence: espeak-ng speaks it to a file,
// sox turns it into the raw samples an ALSA `file` capture device reads, and
// an .asoundrc in `home` defines that device. A process (this one, or a
// program started with HOME=home) whose ALSA library starts after this sees
// the device under kFileMicrophoneDevice. The device delivers the samples as
// fast as they are read, then silence.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace tindlewick::test_support::desktop {

inline constexpr const char* kFileMicrophoneDevice = "testmic";
// The rate PortAudio reads the device at (its default), as float stereo.
inline constexpr std::uint32_t kFileMicrophoneRate = 44'100;

struct FileMicrophone {
  // Frames of speech in the file, at kFileMicrophoneRate.
  std::uint64_t frames = 0;
  std::filesystem::path raw;
};

// Throws std::runtime_error when espeak-ng or sox fails.
FileMicrophone make_file_microphone(const std::filesystem::path& home, const std::string& sentence);

// The same device paced like a real microphone: its samples come through a
// named pipe that a thread of this object fills in real time, with silence
// until `speak` and after the sentence. Nobody reading drops what it says, as
// a real microphone would. For tests that watch a recording while it runs
// (live typing), where the unpaced file device would deliver minutes of
// silence within a second.
class LiveMicrophone {
 public:
  LiveMicrophone(const std::filesystem::path& home, const std::string& sentence);
  ~LiveMicrophone();
  LiveMicrophone(const LiveMicrophone&) = delete;
  LiveMicrophone& operator=(const LiveMicrophone&) = delete;

  // The sentence starts now (or, while one is being said, once it ends):
  // each call says it once more.
  void speak() {
    sentence_end_.store(0);
    requested_.fetch_add(1);
  }
  // Frames of the sentence, at kFileMicrophoneRate.
  std::uint64_t frames() const { return speech_.size() / (2 * sizeof(float)); }
  // The reader has taken the whole (latest) sentence out of the pipe (what ALSA and
  // the reader's own buffers still hold is not seen here). For a reader in
  // another process, whose recording cannot be watched directly.
  bool heard() const;
  // Frames (at kFileMicrophoneRate) the reader has taken out of the pipe so
  // far, silence and speech alike: how much a recording in another process
  // has read of the microphone.
  std::uint64_t frames_taken() const;

 private:
  void pump();

  std::string speech_;
  int fd_ = -1;
  // Sentences asked for; the pump counts those said.
  std::atomic<int> requested_{0};
  // Bytes written into the pipe so far, and that count once the sentence's
  // last byte was in (0 before).
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> sentence_end_{0};
  std::atomic<bool> stop_{false};
  std::thread pump_;
};

}  // namespace tindlewick::test_support::desktop
