#pragma once
// Semantic version numbers as the update feed and the updater compare them:
// "1.2.3" or "1.2.3-beta.1" (numeric major, minor and patch without leading
// zeros; an optional pre-release of dot-separated ASCII letters, digits,
// hyphens and underscores). Build metadata ("+...") is not accepted. Pure;
// any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tindlewick {

struct SemanticVersion {
  unsigned long major = 0, minor = 0, patch = 0;
  std::string prerelease;
};

// The version `text` spells, or nothing when it is not one.
std::optional<SemanticVersion> parse_version(std::string_view text);

// Semantic-version precedence: <0 when a ranks below b, 0 when equal, >0
// when above. A release ranks above its own pre-releases.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace tindlewick
