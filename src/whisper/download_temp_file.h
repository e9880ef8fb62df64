#pragma once
// A fresh name for the temporary file of a download (fs::AtomicFileWriter
// removes the file unless the download moved it into place).

#include <string>

namespace tindlewick::whisper::download {

// A fresh random UUID version 4, hyphenated, lower case.
std::string random_uuid_v4();

}  // namespace tindlewick::whisper::download
