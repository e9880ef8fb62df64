/*
 * Takes a link through two steps: accept extracts the token and records its digest, then claim
 * checks, confirms, claims and reports. The digest set, guarded by the mutex, is what ties the
 * steps together. A caller that gets a token from accept has to go on to claim, because the digest
 * is taken out again only on claim's refused, declined and failed paths. After a success it stays
 * as long as the handler lives.
 */
#include "claim/link_handler.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

#include "claim/account_link.h"
#include "claim/claim_link.h"
#include "core/json_write.h"
#include "core/logging.h"

namespace tindlewick::claim {
namespace {

// The library's root target, as the shell's link handlers log.
TW_LOGGER("tindlewick_lib");

// The result is the 32 raw hash bytes, not hex text, and serves only as a set key. It may contain
// zero bytes, hence the explicit length.
std::string digest(std::string_view token) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

struct Texts {
  const char* found;
  const char* declined;
  const char* success;
  const char* failed;
};

// SecondLaunch leaves the switch for the final return, so a value is returned on every path.
Texts texts(LinkSource source) {
  switch (source) {
    case LinkSource::ColdStart:
      return {"[DeepLink] Cold start — found claim token",
              "[DeepLink] Cold start — unsolicited claim declined", "[DeepLink] Claim success",
              "[DeepLink] Claim failed: {}"};
    case LinkSource::WarmStart:
      return {"[DeepLink] Warm start — found claim token",
              "[DeepLink] Warm start — unsolicited claim declined", "[DeepLink] Claim success",
              "[DeepLink] Claim failed: {}"};
    case LinkSource::SecondLaunch:
      break;
  }
  return {"[SingleInstance] Found claim token in args", "[SingleInstance] Unsolicited claim declined",
          "[SingleInstance] Claim success", "[SingleInstance] Claim failed: {}"};
}

}  // namespace

ClaimLinkHandler::ClaimLinkHandler(ClaimServices& services, EventSink& events,
                                   std::function<void()> show_main_window)
    : services_(services), events_(events), show_main_window_(std::move(show_main_window)) {
  // sodium_init gives 1 when the library was already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

std::optional<std::string> ClaimLinkHandler::accept(std::string_view link, LinkSource source) {
  if (source == LinkSource::SecondLaunch && !link.starts_with("tindlewick://")) return std::nullopt;
  auto token = extract_claim_token(link);
  if (!token) return std::nullopt;
  log().info(texts(source).found);
  std::lock_guard lock(mutex_);
  // Lookup and insertion are one step under the lock, so when two threads bring the same token,
  // one gets it and the other gets none.
  if (!handled_.insert(digest(*token)).second) {
    log().info("[DeepLink] Claim link already handled; ignoring the repeat");
    return std::nullopt;
  }
  return token;
}

void ClaimLinkHandler::forget(const std::string& token) {
  std::lock_guard lock(mutex_);
  handled_.erase(digest(token));
}

void ClaimLinkHandler::claim(const std::string& token, LinkSource source) {
  const Texts t = texts(source);
  const auto report_failure = [&](const TindlewickError& error) {
    const std::string text = error.to_string();
    // The format text is chosen at run time, so it needs fmt::runtime; fmt otherwise expects a
    // compile-time format string.
    log().error(fmt::runtime(t.failed), text);
    // The digest is removed before the event goes out, so a retry prompted by the event is not
    // ignored as a repeat.
    forget(token);
    events_.emit("deep-link-claim-error", nlohmann::ordered_json(text));
  };
  // A link that cannot be claimed is refused before the user is asked about it.
  if (auto usable = check_claim_link_token(token); !usable) return report_failure(usable.error());
  if (!confirm_deep_link_consume(services_)) {
    log().info(t.declined);
    // A refusal by the user is not an error: no event is emitted, and the same link can ask again.
    forget(token);
    return;
  }
  auto claimed = claim_from_deep_link(services_, token);
  if (!claimed) return report_failure(claimed.error());
  log().info(t.success);
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["display_name"] = or_null(claimed->display_name);
  payload["email"] = or_null(claimed->email);
  events_.emit("deep-link-claim-success", payload);
  if (show_main_window_) show_main_window_();
}

}  // namespace tindlewick::claim
