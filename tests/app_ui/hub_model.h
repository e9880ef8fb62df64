#pragma once
// The model hub's two paths for one Whisper model file, as the program asks
// for them: the file's content under "/resolve/main/" (sent at
// `bytes_per_second`, slow enough for a test to see the progress) and its
// Git-LFS pointer under "/raw/main/".

#include <cstdint>
#include <string>

#include "download/hub_config.h"
#include "support/mock_model_hub.h"

namespace tindlewick::app_ui {

// Serves `content` as the Whisper model `file_name` ("ggml-base.en.bin");
// the path of the file's content, for counting its requests.
inline std::string serve_whisper_model(test_support::MockModelHub& hub, const std::string& file_name,
                                       const std::string& content, std::uint64_t bytes_per_second) {
  const std::string repo = "/" + download::configured_hub().whisper_owner + "/whisper.cpp";
  const std::string file_path = repo + "/resolve/main/" + file_name;
  test_support::MockResponse file;
  file.body = content;
  file.bytes_per_second = bytes_per_second;
  hub.serve(file_path, file);
  hub.serve(repo + "/raw/main/" + file_name,
            test_support::MockResponse::text(
                200, test_support::lfs_pointer(test_support::sha256_hex(content), content.size())));
  return file_path;
}

}  // namespace tindlewick::app_ui
