/*
 * Answers update and changelog requests from files below one folder, read afresh on each call.
 * Names from the request pass is_plain_name() before they become part of a path, then
 * read_document() loads the text and the JSON is checked before it is sent. Failures become an
 * Answer with a status and an error object, while archive_path() hands back a path and leaves the
 * reading to its caller.
 */
#include "backend/site_files.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tindlewick::backend_server::site_files {
namespace {

// 1,048,576 bytes: a document of exactly this size is still read, a larger one is treated as
// missing.
constexpr std::uintmax_t kMaxDocumentBytes = 1 << 20;

// Compares ASCII ranges directly, so the result does not depend on the locale and the bytes of
// non-ASCII UTF-8 characters are refused.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A path segment made only of letters, digits and "_" (and, when allowed,
// "-" and "."), never starting with "."; so it cannot leave its folder.
bool is_plain_name(std::string_view text, std::string_view extra) {
  if (text.empty() || text.size() > 128 || text.front() == '.') return false;
  for (char c : text)
    if (!is_name_char(c) && extra.find(c) == std::string_view::npos) return false;
  return true;
}

std::optional<std::string> read_document(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  // On failure file_size() returns the largest possible value, so an unreadable size is refused by
  // this same comparison.
  if (std::filesystem::file_size(path, ec) > kMaxDocumentBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Answer error(int status, const std::string& message) {
  return Answer{status, nlohmann::json{{"error", message}}.dump()};
}

// The search resumes behind the inserted text, so a `to` that contains `from` is not expanded
// again. `from` must not be empty: it would match at every step and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

Answer update_manifest(const std::optional<std::filesystem::path>& folder, std::string_view target,
                       std::string_view arch, std::string_view current_version, bool beta,
                       std::string_view origin) {
  if (!is_plain_name(target, "") || !is_plain_name(arch, ""))
    return error(400, "The target and architecture must be letters, digits or underscores");
  // Request values are checked before the folder, so a malformed request gets 400 even where no
  // folder is configured.
  auto running = parse_version(current_version);
  if (!running) return error(400, "The running version is not a version number");
  if (!folder) return Answer{204, {}, {}};
  const std::string file = std::string(target) + "-" + std::string(arch) + ".json";
  std::optional<std::string> text;
  // The stable file is tried only when the beta one cannot be read; a beta manifest that reads but
  // is malformed ends in 500 below.
  if (beta) text = read_document(*folder / "updates" / "beta" / file);
  if (!text) text = read_document(*folder / "updates" / file);
  if (!text) return Answer{204, {}, {}};

  // With exceptions turned off, bad JSON comes back as a discarded value.
  auto manifest = nlohmann::json::parse(*text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return error(500, "The manifest " + file + " is not JSON");
  // Copies just these five keys, in this order; anything else in the manifest file is not sent.
  nlohmann::ordered_json out;
  for (const char* key : {"version", "notes", "pub_date", "url", "signature"}) {
    auto it = manifest.find(key);
    if (it == manifest.end() || !it->is_string())
      return error(500, "The manifest " + file + " lacks the string " + key);
    out[key] = it->get<std::string>();
  }
  auto offered = parse_version(out["version"].get<std::string>());
  if (!offered) return error(500, "The manifest " + file + " has a version that is not a version number");
  if (compare_versions(*offered, *running) <= 0) return Answer{204, {}, {}};
  std::string url = out["url"].get<std::string>();
  replace_all(url, "{{origin}}", origin);
  out["url"] = url;
  return Answer{200, out.dump()};
}

Answer changelog(const std::optional<std::filesystem::path>& folder, std::string_view type) {
  if (!is_plain_name(type, "-")) return error(400, "The changelog type must be letters, digits, - or _");
  std::optional<std::string> text;
  if (folder) text = read_document(*folder / "changelog" / (std::string(type) + ".json"));
  if (!text) return error(404, "No changelog of type " + std::string(type));
  auto document = nlohmann::json::parse(*text, nullptr, false);
  // The order matters: contains() must come before operator[], which on this non-const object
  // would insert a null for a missing key.
  const bool usable = !document.is_discarded() && document.is_object() && document.contains("entries") &&
                      document["entries"].is_array() && document.contains("latest_date") &&
                      document["latest_date"].is_string();
  if (!usable) return error(500, "The changelog " + std::string(type) + " lacks entries or latest_date");
  return Answer{200, std::move(*text)};
}

std::optional<std::filesystem::path> archive_path(const std::optional<std::filesystem::path>& folder,
                                                  std::string_view name) {
  // "app-1.2.zip" passes; ".." fails on its leading dot and "a/b" on the slash.
  if (!folder || !is_plain_name(name, "-.")) return std::nullopt;
  auto path = *folder / "updates" / "files" / std::string(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace tindlewick::backend_server::site_files
