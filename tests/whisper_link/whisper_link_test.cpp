// Proves the recognition library built from the fetched source links and runs.
#include <gtest/gtest.h>
#include <whisper.h>

#include <string>

TEST(WhisperLibrary, ReportsVersionAndSystemInfo) {
  EXPECT_EQ(std::string(whisper_version()), "1.9.1");
  const std::string info = whisper_print_system_info();
  EXPECT_NE(info.find("AVX"), std::string::npos) << info;
}
