// The Git-LFS pointer text that names a model file's digest.
//
// Oracles:
// - A digest found is 64 hexadecimal digits taken as they stand from the
//   text, which has a line starting with "oid sha256:".
// - Only the first such line counts: any text after it changes nothing, a
//   first line naming a good digest wins over the text, and a first line with
//   a damaged digest (63 digits, a stray letter) means no digest at all.
// - Lines ending in CR LF read as lines ending in LF, and a line before the
//   first "oid sha256:" line that is not one changes nothing.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "download/lfs_pointer.h"
#include "driver.h"

namespace tindlewick::fuzz {
namespace {

using download::parse_lfs_pointer;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether some line (split at LF, one CR before it dropped) starts with the
// digest's tag.
bool has_oid_line(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    if (text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)
            .starts_with("oid sha256:"))
      return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string show(const std::optional<std::string>& digest) {
  return digest ? *digest : std::string("no digest");
}

// A digest of the input's own making, in mixed case.
std::string digest_for(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::string out;
  for (int i = 0; i < 64; ++i) {
    h = h * 6364136223846793005ull + 1442695040888963407ull;
    out += "0123456789abcdefABCDEF"[(h >> 33) % 22];
  }
  return out;
}

Verdict run(Bytes input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  const auto digest = parse_lfs_pointer(text);
  if (digest) {
    if (digest->size() != 64 || !std::all_of(digest->begin(), digest->end(), is_hex))
      return Verdict::fail("the digest is not 64 hexadecimal digits: " + *digest);
    if (text.find(*digest) == std::string_view::npos)
      return Verdict::fail("the digest is not in the text as it stands");
    if (!has_oid_line(text)) return Verdict::fail("a digest was found without an \"oid sha256:\" line");
  }

  auto expect = [&](const std::string& variant, const std::optional<std::string>& wanted,
                    std::string_view what) -> std::optional<std::string> {
    const auto got = parse_lfs_pointer(variant);
    if (got != wanted) return fmt::format("{}: {} instead of {}", what, show(got), show(wanted));
    return std::nullopt;
  };
  const std::string fresh = digest_for(text);
  const std::string t(text);
  std::optional<std::string> problem;
  if (has_oid_line(text) && !problem)
    problem = expect(t + "\noid sha256:" + fresh + "\n", digest, "a later oid line changed the digest");
  if (!problem) problem = expect(crlf(text), digest, "CR LF line ends changed the digest");
  if (!problem && !text.starts_with("oid sha256:"))
    problem = expect("version https://git-lfs.github.com/spec/v1\n" + t, digest,
                     "a line before changed the digest");
  if (!problem) problem = expect("oid sha256: " + fresh + " \r\n" + t, fresh, "a first oid line did not win");
  if (!problem)
    problem =
        expect("oid sha256:" + fresh.substr(1) + "\n" + t, std::nullopt, "63 digits were taken as a digest");
  if (!problem) {
    std::string damaged = fresh;
    damaged[17] = 'g';
    problem =
        expect("oid sha256:" + damaged + "\n" + t, std::nullopt, "a non-hex digit was taken as a digest");
  }
  return problem ? Verdict::fail(*problem) : Verdict::pass();
}

}  // namespace

Harness make_harness() {
  Harness h;
  h.name = "lfs_pointer";
  h.run = run;
  h.dictionary = {"oid sha256:",
                  "version https://git-lfs.github.com/spec/v1\n",
                  "size 77691713\n",
                  "\n",
                  "\r\n",
                  "\r",
                  " ",
                  "\t",
                  "\xC2\xA0",
                  "\xE2\x80\x83",
                  "\v",
                  "\f",
                  "be52e8c6a5b5bd2ab8e1c3d7e7b3c2f4a9d0e6f7a8b9c0d1e2f3a4b5c6d7e8f9",
                  "BE52E8C6A5B5BD2AB8E1C3D7E7B3C2F4A9D0E6F7A8B9C0D1E2F3A4B5C6D7E8F9",
                  "0123456789abcdef",
                  "oid ",
                  "sha256:"};
  h.max_input_bytes = 1024;
  return h;
}

}  // namespace tindlewick::fuzz
