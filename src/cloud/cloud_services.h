#pragma once
// What the backend client uses of the running application, handed in by the
// shell (tests build it on a real state, the loopback reference backend and
// the real or fake HTTP client).

#include <string>

#include "http/client.h"
#include "state/app_state.h"

namespace tindlewick::cloud {

struct CloudServices {
  // Fields read: user_token, machine_id, app_settings (`language`); each
  // locked only to copy its value, never across a request.
  state::AppState& state;
  // Each backend call sends one request through it with its own time-outs.
  http::Client& http;
  // The backend's base address (cloud::backend_url's form), read once by
  // the program; the calls append their paths to it.
  std::string base_url;
};

}  // namespace tindlewick::cloud
