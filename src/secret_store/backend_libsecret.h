#pragma once
// The Backend over the freedesktop Secret Service (gnome-keyring, KWallet's
// bridge, KeePassXC...) through libsecret. Items are generic passwords in the
// default collection identified only by the attributes {service, account}.
// When no Secret Service is reachable, or the default collection cannot be
// unlocked, `set` fails with libsecret's message and `get` reads none: there
// is deliberately no fallback to a plain file.

#include <memory>
#include <string>

#include "secret_store/backend.h"

namespace tindlewick::secret_store {

// `service` is kService in the program; tests pass another one to check that
// items of different services do not meet.
std::unique_ptr<Backend> make_libsecret_backend(std::string service = std::string(kService));

}  // namespace tindlewick::secret_store
