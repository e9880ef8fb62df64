#pragma once
// The install identifier: a random UUID made at the first start and kept in
// "install_id" in the application data folder, so that usage reports of one
// installation can be told apart from another's without any account.
//
// get_or_create never fails. When the identifier cannot be kept on disk the
// caller still gets one, marked ephemeral, so reports can say that it will not
// survive a restart; the next start tries the file again. Called once, on the
// set-up hook's thread, before any report is sent. Logs under
// "tindlewick_lib::install_id".

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "fs/env.h"

namespace tindlewick::install_id {

struct InstallId {
  std::string id;          // never empty
  bool ephemeral = false;  // true when this identifier is not stored in the file

  bool operator==(const InstallId&) const = default;
};

// Reads "install_id" in the application data folder, or makes and stores a new
// identifier (a lower-case hyphenated version-4 UUID, no line break).
InstallId get_or_create();

// The same over a given data folder (its parents are created when missing);
// an error stands for "no data folder". The file is written through `files`.
InstallId get_or_create_in(const Result<std::filesystem::path>& data_dir, fs::Env& files = fs::posix_env());

// True when `text` is a UUID of any version in one of the forms a stored
// identifier may take: 32 hex digits, the 36-character hyphenated form, that
// form in braces, or as an RFC 4122 URN ("urn:uuid:..."); digits in either case.
bool is_uuid_text(std::string_view text);

}  // namespace tindlewick::install_id
