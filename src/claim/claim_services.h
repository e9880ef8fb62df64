#pragma once
// What the account link uses of the running application, handed in by the
// shell; tests build it on a real state with fakes or the loopback backend.

#include <string>

#include "core/clock.h"
#include "dialogs/message_dialog.h"
#include "http/client.h"
#include "opener/url_opener.h"
#include "secret_store/backend.h"
#include "state/app_state.h"

namespace tindlewick::claim {

struct ClaimServices {
  // Fields used: user_token, machine_id, signin_requested and
  // signin_requested_at; each locked only to copy or replace one value.
  state::AppState& state;
  // The claim and the poll, each one request with its own time-out.
  http::Client& http;
  // The keychain item "user_token".
  secret_store::Backend& secrets;
  // The browser for the sign-in page.
  opener::UrlOpener& urls;
  // "Link this device?" for a claim link this installation did not ask for.
  dialogs::MessageDialogs& dialogs;
  // When a browser sign-in was opened, so that it expires.
  Clock& clock;
  // The backend's base address (cloud::backend_url's form), read once by
  // the program: the claim, the poll and the sign-in page are under it.
  std::string base_url;
};

}  // namespace tindlewick::claim
