/*
 * Maps a provider id to its keyring entry and moves keys between the keyring, which is the lasting
 * store, and api_key_cache, which spares later requests a keyring read. Every function resolves
 * the entry name before it touches the keyring, so an unknown id fails there with nothing stored
 * or removed. Loading asks the cache first and fills it on a miss, while storing caches a key only
 * after reading the same bytes back.
 */
#include "providers/provider_keys.h"

#include <fmt/format.h>

#include "core/unicode_text.h"
#include "providers/providers_log.h"

namespace tindlewick::providers {

Result<std::string_view> keyring_entry_name(std::string_view provider) {
  if (provider == "openai") return secret_store::kOpenAiApiKeyAccount;
  if (provider == "anthropic") return secret_store::kAnthropicApiKeyAccount;
  return std::unexpected(
      TindlewickError::provider(fmt::format("No API key storage for provider: {}", provider)));
}

// The cache is asked before the id is checked, so an unknown provider simply misses and then fails
// in keyring_entry_name. While an entry is cached, a key changed in the keyring by another program
// goes unnoticed.
Result<std::string> load_api_key(KeyServices& services, std::string_view provider) {
  const std::string id(provider);
  // The lambda returns a copy, so nothing points into the map once the lock is released.
  auto cached = services.state.api_key_cache.with([&](const auto& cache) -> std::optional<std::string> {
    auto it = cache.find(id);
    if (it == cache.end()) return std::nullopt;
    return it->second;
  });
  // Tests whether an entry exists, not whether the key has text: a stored empty key is a hit and
  // comes back empty.
  if (cached) return std::move(*cached);

  const auto entry = TW_TRY(keyring_entry_name(provider));
  auto key = services.keyring.get(entry);
  if (!key)
    return std::unexpected(TindlewickError::provider(
        fmt::format("No API key configured for {}. Add your key in Settings.", provider)));
  services.state.api_key_cache.with([&](auto& cache) { cache[id] = *key; });
  return std::move(*key);
}

Result<void> set_provider_api_key(KeyServices& services, std::string_view provider,
                                  std::string_view api_key) {
  const auto entry = TW_TRY(keyring_entry_name(provider));
  providers_log().info("[Providers] Storing key: user={}", entry);

  const std::string key(trim_unicode_space(api_key));
  if (auto stored = services.keyring.set(entry, key); !stored)
    return std::unexpected(
        TindlewickError::provider(fmt::format("Failed to store API key: {}", stored.error())));
  providers_log().info("[Providers] Stored API key for {}", provider);

  const auto read_back = services.keyring.get(entry);
  if (!read_back || *read_back != key) {
    providers_log().error("[Providers] VERIFY FAILED after store: {}",
                          read_back ? "key read back differs" : "key not found");
    // The write may have replaced the earlier key, so the cached one is no longer known to match
    // the keyring.
    services.state.api_key_cache.with([&](auto& cache) { cache.erase(std::string(provider)); });
    return std::unexpected(TindlewickError::provider("Failed to store API key: verification failed"));
  }
  providers_log().info("[Providers] Verified: key exists, length={}", read_back->size());

  services.state.api_key_cache.with([&](auto& cache) { cache[std::string(provider)] = key; });
  return {};
}

// Goes past the cache and does not fill it, so the next load_api_key after a miss there still
// reads the keyring.
Result<bool> get_provider_has_key(KeyServices& services, std::string_view provider) {
  const auto entry = TW_TRY(keyring_entry_name(provider));
  providers_log().info("[Providers] Checking key: user={}", entry);
  if (services.keyring.get(entry)) {
    providers_log().info("[Providers] Key exists for {}", provider);
    return true;
  }
  providers_log().info("[Providers] No key found for {}", provider);
  return false;
}

Result<void> delete_provider_api_key(KeyServices& services, std::string_view provider) {
  const auto entry = TW_TRY(keyring_entry_name(provider));
  services.state.api_key_cache.with([&](auto& cache) { cache.erase(std::string(provider)); });
  services.keyring.remove(entry);
  providers_log().info("[Providers] Deleted API key for {}", provider);
  return {};
}

}  // namespace tindlewick::providers
