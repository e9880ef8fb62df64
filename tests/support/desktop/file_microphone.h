#pragma once
// A microphone that plays a spoken sentence: espeak-ng speaks it to a file,
// sox turns it into the raw samples an ALSA `file` capture device reads, and
// an .asoundrc in `home` defines that device. A process (this one, or a
// program started with HOME=home) whose ALSA library starts after this sees
// the device under kFileMicrophoneDevice. The device delivers the samples as
// fast as they are read, then silence.

#include <cstdint>
#include <filesystem>
#include <string>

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

}  // namespace tindlewick::test_support::desktop
