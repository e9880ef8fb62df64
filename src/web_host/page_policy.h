#pragma once
// Serving one page: the security policy sent with it and the nonces filled
// into it. Pure; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace tindlewick::web_host {

// The placeholders a page may carry where a fresh nonce goes at each load.
inline constexpr std::string_view kScriptNoncePlaceholder = "__TW_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__TW_STYLE_NONCE__";

struct PagePolicyInputs {
  std::vector<std::string> script_nonces;
  // "'sha256-...'" sources, in the asset record's order.
  std::vector<std::string> script_hashes;
  std::vector<std::string> style_nonces;
  std::vector<std::string> style_hashes;
};

// The configured policy with script-src and style-src completed: a directive
// that gets nonces or hashes is created when missing, gains "'self'" when it
// lacks it, then one "'nonce-<value>'" per nonce, then the hashes in order.
// Directives are joined by "; ", sources by single spaces.
std::string build_page_policy(std::string_view configured, const PagePolicyInputs& inputs);

// `html` with every occurrence of `placeholder` replaced by `nonce`; the
// count of replacements goes to `replaced`.
std::string fill_nonce(std::string_view html, std::string_view placeholder, std::string_view nonce,
                       int* replaced = nullptr);

// 16 random bytes, base64.
std::string fresh_nonce();

// "'sha256-<base64 of the SHA-256 of text>'".
std::string script_hash_source(std::string_view text);

}  // namespace tindlewick::web_host
