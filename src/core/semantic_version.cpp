/*
 * Parses version texts into numbers plus a pre-release string, and ranks two parsed versions. Both
 * directions share the same helpers: `split` cuts at a separator and `parse_number` decides what
 * counts as a number. Parsing checks the pre-release before the three numbers and gives nothing at
 * the first rule broken. Comparing splits the stored pre-release again, since only its text is
 * kept.
 */
#include "core/semantic_version.h"

#include <charconv>
#include <vector>

namespace tindlewick {
namespace {

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Accepts "0" and "10" but not "", "01" or "-1". "12a" fails because from_chars stops before the
// end, and a value too large for unsigned long fails through `ec`.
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
    // For the last piece `end` is npos, and substr clamps the huge length to the rest of the text.
    // Empty pieces are kept, so "1..2" gives three and an empty text gives one.
    out.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

}  // namespace

std::optional<SemanticVersion> parse_version(std::string_view text) {
  SemanticVersion v;
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.prerelease = std::string(text.substr(dash + 1));
    if (v.prerelease.empty()) return std::nullopt;
    // The pieces are views into `v.prerelease`, so that string must stay unchanged during the
    // loop.
    for (auto part : split(v.prerelease, '.')) {
      if (part.empty()) return std::nullopt;
      for (char c : part)
        if (!is_identifier_char(c)) return std::nullopt;
    }
    // The cut is at the first hyphen, so later ones belong to the pre-release: "1.2.3-a-b" leaves
    // "1.2.3" here and "a-b" there.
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

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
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
    // Numbers compare by value, so "beta.2" ranks below "beta.10", which a text comparison would
    // reverse.
    auto na = parse_number(pa[i]), nb = parse_number(pb[i]);
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (pa[i] != pb[i]) {
      return pa[i] < pb[i] ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list ranks higher: "beta" is below "beta.1".
  if (pa.size() == pb.size()) return 0;
  return pa.size() < pb.size() ? -1 : 1;
}

}  // namespace tindlewick
