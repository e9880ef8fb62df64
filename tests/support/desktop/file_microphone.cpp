#include "support/desktop/file_microphone.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tindlewick::test_support::desktop {
namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Single quotes for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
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
  mic.frames = std::filesystem::file_size(mic.raw) / (2 * sizeof(float));
  std::ofstream(home / ".asoundrc") << fmt::format(
      "pcm.{} {{\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"{}\"\n  format "
      "\"raw\"\n}}\n",
      kFileMicrophoneDevice, mic.raw.string());
  return mic;
}

}  // namespace tindlewick::test_support::desktop
