#pragma once
// Claim links as they reach the running application: at a cold start (the
// links this launch was started with), while it runs (the deep-link event),
// or from a second launch (its arguments). On Linux one click can arrive by
// two of these paths at once (the second launch's arguments and the link
// event), so each claim token is handled once: a token whose claim is under
// way or has succeeded in this process is not claimed again; one that was
// declined or failed may be tried again.
//
// How the shell uses it, for each link or argument it receives:
//   if (auto token = handler.accept(link, LinkSource::WarmStart))
//     runtime.spawn([&, token = *token] { handler.claim(*token, LinkSource::WarmStart); });
// `claim` asks before a link this installation did not request (the dialog
// runs on the main loop while the task waits), claims, stores the token and
// reports the outcome with `deep-link-claim-success` {"display_name",
// "email"} or `deep-link-claim-error` (the error text), then shows the main
// window after a success.
//
// Threading: `accept` from any thread (it only looks and remembers);
// `claim` only from a worker thread, never the main loop.

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "claim/claim_services.h"
#include "core/events.h"

namespace tindlewick::claim {

// Where a link came from; it selects the log texts.
enum class LinkSource { ColdStart, WarmStart, SecondLaunch };

class ClaimLinkHandler {
 public:
  // `show_main_window` un-minimises, shows and focuses the main window
  // (failures ignored); called after a successful claim.
  ClaimLinkHandler(ClaimServices& services, EventSink& events, std::function<void()> show_main_window);

  // The claim token of `link` when it is to be claimed now, or none: no
  // token, a second-launch argument that does not begin with
  // "tindlewick://", or a token already being claimed or claimed.
  std::optional<std::string> accept(std::string_view link, LinkSource source);

  // The claim of an accepted token: confirm, claim, report. Blocking.
  void claim(const std::string& token, LinkSource source);

 private:
  void forget(const std::string& token);

  ClaimServices& services_;
  EventSink& events_;
  std::function<void()> show_main_window_;
  std::mutex mutex_;
  // Digests of the tokens being claimed or claimed (never the tokens).
  std::set<std::string> handled_;  // guarded by mutex_
};

}  // namespace tindlewick::claim
