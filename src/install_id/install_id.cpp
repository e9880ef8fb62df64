#include "install_id/install_id.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "core/app_paths.h"
#include "core/ascii.h"
#include "core/logging.h"
#include "core/unicode_text.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "fs/atomic_file.h"
#include "fs/read_file.h"

namespace tindlewick::install_id {
namespace {

namespace stdfs = std::filesystem;

TW_LOGGER("tindlewick_lib::install_id");

// The file's whole content when it can be read and is valid UTF-8.
std::optional<std::string> read_utf8(const stdfs::path& path) {
  auto bytes = fs::read_file(path);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_hyphenated(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

InstallId ephemeral(std::string id) { return {std::move(id), true}; }

}  // namespace

bool is_uuid_text(std::string_view text) {
  switch (text.size()) {
    case 32:
      for (char c : text)
        if (!is_hex(c)) return false;
      return true;
    case 36:
      return is_hyphenated(text);
    case 38:
      return text.front() == '{' && text.back() == '}' && is_hyphenated(text.substr(1, 36));
    case 45:
      return equals_ignoring_ascii_case(text.substr(0, 9), "urn:uuid:") && is_hyphenated(text.substr(9));
    default:
      return false;
  }
}

InstallId get_or_create_in(const Result<stdfs::path>& data_dir, fs::Env& files) {
  if (!data_dir) {
    log().warn("[InstallId] data_local_dir unavailable, using ephemeral ID");
    return ephemeral(new_uuid_v4());
  }
  const stdfs::path path = *data_dir / "install_id";
  log().info("[InstallId] resolved path: {}", path.string());

  if (const auto text = read_utf8(path)) {
    const std::string_view trimmed = trim_unicode_space(*text);
    if (is_uuid_text(trimmed)) return {std::string(trimmed), false};
    log().warn("[InstallId] existing file does not parse as UUID, regenerating");
  }

  std::string id = new_uuid_v4();
  if (const auto created = files.create_folders(path.parent_path()); !created) {
    log().warn("[InstallId] failed to create parent dir: {}", created.error().message());
    return ephemeral(std::move(id));
  }
  const auto written = fs::write_file_atomically(path, id, {.env = &files});
  if (!written) {
    const auto& failure = written.error();
    if (failure.step == fs::AtomicWriteStep::WriteTemp) {
      log().warn("[InstallId] failed to write temp file: {}", failure.error.message());
    } else {
      log().warn("[InstallId] failed to rename temp file: {}", failure.error.message());
    }
    return ephemeral(std::move(id));
  }
  return {std::move(id), false};
}

InstallId get_or_create() { return get_or_create_in(app_data_dir()); }

}  // namespace tindlewick::install_id
