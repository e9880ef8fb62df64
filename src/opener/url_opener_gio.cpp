/*
 * Vets a link with refusal(), then has GIO start the default handler in a launch context from
 * which the names listed by own_environment_names() are removed.
 */
#include <gio/gio.h>

#include "core/own_environment.h"
#include "opener/url_opener.h"

namespace tindlewick::opener {
namespace {

class GioUrlOpener final : public UrlOpener {
 public:
  std::expected<void, std::string> open(std::string_view url) override {
    if (auto why = refusal(url)) return std::unexpected(*why);
    // GIO needs a null-terminated string, which a string_view does not promise.
    const std::string uri(url);
    // The handler gets the user's environment, not our display defaults.
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const auto& name : own_environment_names()) g_app_launch_context_unsetenv(context, name.c_str());
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
    g_object_unref(context);
    if (!launched) {
      // The text is copied before g_clear_error frees it; the fallback covers a failure that left
      // no GError.
      std::string message = error && error->message ? error->message : "no handler could be started";
      g_clear_error(&error);
      return std::unexpected(std::move(message));
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<UrlOpener> make_gio_url_opener() { return std::make_unique<GioUrlOpener>(); }

}  // namespace tindlewick::opener
