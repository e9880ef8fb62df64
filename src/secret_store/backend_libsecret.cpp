/*
 * Maps each Backend operation to one blocking libsecret call that finds the item by its service
 * and account attributes. Secrets travel as SecretValue objects, which carry an explicit length,
 * and are released on each path, as is any GError. Only set reports an error; get folds every
 * failure into none and remove discards it.
 */
#include "secret_store/backend_libsecret.h"

#include <libsecret/secret.h>

#include "core/utf8.h"

namespace tindlewick::secret_store {
namespace {

// Items are matched by their attributes alone, whatever schema name another
// program stored them under.
const SecretSchema* schema() {
  // The null entry ends the attribute list. The names here must match the ones passed in the calls
  // below, since libsecret reads those arguments by this table.
  static const SecretSchema kSchema = {"com.tindlewick.app.Secret",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

class LibsecretBackend final : public Backend {
 public:
  explicit LibsecretBackend(std::string service) : service_(std::move(service)) {}

  std::optional<std::string> get(std::string_view account) override {
    // A string_view need not end in a NUL, which the C calls require, hence the copy.
    const std::string name(account);
    GError* error = nullptr;
    // The attributes are a variable argument list of name and value pairs, so the closing nullptr
    // must stay. A null result without an error means that no item matched.
    SecretValue* value = secret_password_lookup_binary_sync(
        schema(), nullptr, &error, "service", service_.c_str(), "account", name.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
    if (value == nullptr) return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    // Stays empty when the bytes are not UTF-8, so such an item reads as missing.
    std::optional<std::string> secret;
    // Checked by hand: g_utf8_validate refuses a NUL, which is valid text here.
    if (is_valid_utf8({data, length})) secret.emplace(data, length);
    // data points into the value, so it is released only after the bytes have been copied into the
    // string.
    secret_value_unref(value);
    return secret;
  }

  std::expected<void, std::string> set(std::string_view account, std::string_view secret) override {
    const std::string name(account);
    // The label is what keyring managers display; lookups do not use it, so changing its wording
    // loses no stored item.
    const std::string label = "Tindlewick (" + name + ")";
    // The binary form keeps every byte, including a NUL a C string would cut at.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error, "service",
        service_.c_str(), "account", name.c_str(), nullptr);
    secret_value_unref(value);
    if (stored && error == nullptr) return {};
    // The fixed text covers a refusal that comes without a GError. The message is copied before
    // the error that owns it is freed.
    std::string message = error != nullptr ? error->message : "The secret could not be stored";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(message));
  }

  void remove(std::string_view account) override {
    const std::string name(account);
    GError* error = nullptr;
    // The result is ignored: it is false both when nothing matched and when the call failed.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "account",
                               name.c_str(), nullptr);
    if (error != nullptr) g_error_free(error);
  }

 private:
  std::string service_;
};

}  // namespace

std::unique_ptr<Backend> make_libsecret_backend(std::string service) {
  return std::make_unique<LibsecretBackend>(std::move(service));
}

}  // namespace tindlewick::secret_store
