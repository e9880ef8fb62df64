#include "backend/site_files.h"

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace tindlewick::backend_server::site_files {
namespace {

constexpr std::uintmax_t kMaxDocumentBytes = 1 << 20;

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

std::optional<unsigned long> parse_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const auto end = text.find(sep, start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::optional<std::string> read_document(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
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

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.prerelease = std::string(text.substr(dash + 1));
    if (v.prerelease.empty()) return std::nullopt;
    for (auto part : split(v.prerelease, '.')) {
      if (part.empty()) return std::nullopt;
      for (char c : part)
        if (!is_name_char(c) && c != '-') return std::nullopt;
    }
    text = text.substr(0, dash);
  }
  auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  auto major = parse_number(parts[0]), minor = parse_number(parts[1]), patch = parse_number(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release ranks above its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    if (a.prerelease.empty() == b.prerelease.empty()) return 0;
    return a.prerelease.empty() ? 1 : -1;
  }
  auto pa = split(a.prerelease, '.'), pb = split(b.prerelease, '.');
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    auto na = parse_number(pa[i]), nb = parse_number(pb[i]);
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (pa[i] != pb[i]) {
      return pa[i] < pb[i] ? -1 : 1;
    }
  }
  if (pa.size() == pb.size()) return 0;
  return pa.size() < pb.size() ? -1 : 1;
}

Answer update_manifest(const std::optional<std::filesystem::path>& folder, std::string_view target,
                       std::string_view arch, std::string_view current_version, bool beta,
                       std::string_view origin) {
  if (!is_plain_name(target, "") || !is_plain_name(arch, ""))
    return error(400, "The target and architecture must be letters, digits or underscores");
  auto running = parse_version(current_version);
  if (!running) return error(400, "The running version is not a version number");
  if (!folder) return Answer{204, {}, {}};
  const std::string file = std::string(target) + "-" + std::string(arch) + ".json";
  std::optional<std::string> text;
  if (beta) text = read_document(*folder / "updates" / "beta" / file);
  if (!text) text = read_document(*folder / "updates" / file);
  if (!text) return Answer{204, {}, {}};

  auto manifest = nlohmann::json::parse(*text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return error(500, "The manifest " + file + " is not JSON");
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
  const bool usable = !document.is_discarded() && document.is_object() && document.contains("entries") &&
                      document["entries"].is_array() && document.contains("latest_date") &&
                      document["latest_date"].is_string();
  if (!usable) return error(500, "The changelog " + std::string(type) + " lacks entries or latest_date");
  return Answer{200, std::move(*text)};
}

std::optional<std::filesystem::path> archive_path(const std::optional<std::filesystem::path>& folder,
                                                  std::string_view name) {
  if (!folder || !is_plain_name(name, "-.")) return std::nullopt;
  auto path = *folder / "updates" / "files" / std::string(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace tindlewick::backend_server::site_files
