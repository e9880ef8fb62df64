/*
 * Prepares what a page load needs for its content security policy: random nonces, script hashes,
 * the page text with nonces filled in and the policy that lists them. The policy is parsed into
 * directives, completed and joined again. The nonce put into the page and the one given to the
 * policy must be the same value, or the browser refuses the element that carries it.
 */
#include "web_host/page_policy.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/random_bytes.h"

namespace tindlewick::web_host {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Trims spaces and drops blank parts, so a trailing ";" or doubled spaces leave no empty entries:
// "a; b;" gives "a" and "b".
std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(sep, start), text.size());
    std::string part(text.substr(start, end - start));
    const auto first = part.find_first_not_of(' ');
    const auto last = part.find_last_not_of(' ');
    if (first != std::string::npos) parts.push_back(part.substr(first, last - first + 1));
    start = end + 1;
  }
  return parts;
}

void complete(std::vector<Directive>& directives, const std::string& name,
              const std::vector<std::string>& nonces, const std::vector<std::string>& hashes) {
  // With nothing to add the directive stays as configured, and a missing one is not created.
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::ranges::find(directives, name, &Directive::name);
  if (it == directives.end()) {
    directives.push_back(Directive{name, {}});
    // `push_back` may move the vector's storage, so the iterator is taken anew.
    it = directives.end() - 1;
  }
  if (std::ranges::find(it->sources, "'self'") == it->sources.end())
    it->sources.insert(it->sources.begin(), "'self'");
  for (const auto& nonce : nonces) it->sources.push_back("'nonce-" + nonce + "'");
  for (const auto& hash : hashes) it->sources.push_back(hash);
}

std::string base64(const unsigned char* data, std::size_t size) {
  // Base64 turns each started group of 3 bytes into 4 characters: 16 bytes give 24, 32 give 44.
  // `EVP_EncodeBlock` also writes a closing zero, which falls on the string's own terminator.
  std::string out(4 * ((size + 2) / 3), '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

// For example, "default-src 'self';" with the script nonce "abc" and no other inputs becomes
// "default-src 'self'; script-src 'self' 'nonce-abc'".
std::string build_page_policy(std::string_view configured, const PagePolicyInputs& inputs) {
  std::vector<Directive> directives;
  for (const auto& text : split(configured, ';')) {
    auto words = split(text, ' ');
    if (words.empty()) continue;
    Directive d{words.front(), {}};
    d.sources.assign(words.begin() + 1, words.end());
    directives.push_back(std::move(d));
  }
  complete(directives, "script-src", inputs.script_nonces, inputs.script_hashes);
  complete(directives, "style-src", inputs.style_nonces, inputs.style_hashes);
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

// Scans once from left to right and does not search inserted text again. `placeholder` must not be
// empty, since the position advances by its length.
std::string fill_nonce(std::string_view html, std::string_view placeholder, std::string_view nonce,
                       int* replaced) {
  std::string out;
  int count = 0;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = html.find(placeholder, pos);
    if (at == std::string_view::npos) break;
    out.append(html.substr(pos, at - pos));
    out.append(nonce);
    pos = at + placeholder.size();
    ++count;
  }
  // Copies the rest after the last match, or the whole page when there was none.
  out.append(html.substr(pos));
  if (replaced) *replaced = count;
  return out;
}

std::string fresh_nonce() {
  // From the kernel: OpenSSL's generator would set its library up (about
  // 2 MB of it in memory) on every start for these few bytes.
  std::array<unsigned char, 16> bytes{};
  fill_random_bytes(bytes);
  return base64(bytes.data(), bytes.size());
}

// The browser hashes the script's exact bytes, so `text` must be the script as served, whitespace
// included.
std::string script_hash_source(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return "'sha256-" + base64(digest.data(), digest.size()) + "'";
}

}  // namespace tindlewick::web_host
