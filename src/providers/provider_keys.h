#pragma once
// The user's own API keys for OpenAI and Anthropic: one keyring item per
// provider ("openai_api_key", "anthropic_api_key" of the program's service),
// and a cache in the shared state (`api_key_cache`, provider id -> key) that is
// filled by the first request that needs a key, or at once when a key is
// stored. The maker's backend ("tindlewick") needs no key here.
//
// Keys never appear in a log line, an error text or an event: logs name the
// keyring entry, the provider and, after a store, the key's length in bytes.
// Every failure is TindlewickError::Provider.
//
// Threads: every function reads or writes the keyring, which may block (an
// unlock prompt), so call them off the GTK main loop. The cache mutex is held
// only for one lookup, insertion or removal, never while the keyring is used.

#include <string>
#include <string_view>

#include "core/error.h"
#include "secret_store/backend.h"
#include "state/app_state.h"

namespace tindlewick::providers {

// What the key functions use of the running application.
struct KeyServices {
  // Field used: api_key_cache.
  state::AppState& state;
  // The program's keyring service.
  secret_store::Backend& keyring;
};

// "openai" -> "openai_api_key", "anthropic" -> "anthropic_api_key" (byte for
// byte); any other id fails with "No API key storage for provider: {id}".
Result<std::string_view> keyring_entry_name(std::string_view provider);

// The provider's key: from the cache, else read from the keyring and cached.
// No item, or an unreadable keyring: "No API key configured for {id}. Add your
// key in Settings."
Result<std::string> load_api_key(KeyServices& services, std::string_view provider);

// Stores `api_key`, trimmed of surrounding white space (a pasted key often
// brings a line break along; an empty key is stored too), reads it back and
// caches it. A failed write: "Failed to store API key: {keyring's text}", the
// cache untouched. A read-back that does not return the key: "Failed to store
// API key: verification failed", and the provider's cache entry is dropped, so
// nothing cached claims a key the keyring does not hold.
Result<void> set_provider_api_key(KeyServices& services, std::string_view provider, std::string_view api_key);

// Whether the keyring (not the cache) holds a key for the provider; an
// unreadable keyring answers false. Unknown providers are an error.
Result<bool> get_provider_has_key(KeyServices& services, std::string_view provider);

// Forgets the provider's key in the cache and the keyring; a missing item and
// a failed removal are ignored. Unknown providers are an error.
Result<void> delete_provider_api_key(KeyServices& services, std::string_view provider);

}  // namespace tindlewick::providers
