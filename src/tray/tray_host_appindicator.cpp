/*
 * Shows the tray icon through an AppIndicator whose images are PNG files in a folder made for this
 * process. The factory clears folders of ended runs, writes the images, creates the indicator and
 * applies the first look and menu directly. Later changes are copied into jobs for the GTK main
 * loop, and each job shares ownership of the indicator state, so a job still queued when the host
 * goes away finds it alive. Removing the files skips that queue.
 */
#include "tray/tray_host_appindicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/logging.h"
#include "tray/tray_icons.h"

namespace tindlewick::tray {
namespace {

TW_LOGGER("tindlewick_lib::tray");

constexpr TrayIcon kIcons[] = {TrayIcon::Idle, TrayIcon::Recording, TrayIcon::UpdateReady};

// Shared by the making and the clearing of folders; folders named with another prefix are never
// cleared.
constexpr std::string_view kFolderPrefix = "tindlewick-tray-";

// A folder only this user can enter, removed with the object or before.
struct IconFolder {
  std::filesystem::path path;
  std::once_flag removed;
  // The host's caller and the main loop may both get here; call_once lets one remove the folder
  // while the other waits, then does nothing.
  void remove() {
    std::call_once(removed, [this] {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    });
  }
  ~IconFolder() { remove(); }
};

// The process that made a folder named "tindlewick-tray-<pid>-XXXXXX"; none
// for any other name.
std::optional<pid_t> owner_of(std::string_view name) {
  if (!name.starts_with(kFolderPrefix)) return std::nullopt;
  name.remove_prefix(kFolderPrefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // "tindlewick-tray-4711-a1B2c3" leaves "4711-a1B2c3", and parsing stops at the dash with 4711.
  // The end test must precede reading *end, since a name may stop right after the digits.
  if (error != std::errc{} || pid <= 0 || end == name.data() + name.size() || *end != '-')
    return std::nullopt;
  return pid;
}

// Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but
// belongs to another user.
bool running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The image folders of earlier runs that could not remove their own (a
// process killed outright, or a crash): those of processes that are gone,
// and those named without the process id, which no running copy makes. Only
// folders of this user, never what a link points to.
void remove_folders_of_ended_runs(const std::filesystem::path& base) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kFolderPrefix)) continue;
    // A folder without a process id has no owner and goes on to the checks below. An id since
    // reused by another process counts as running, so its folder stays.
    if (const auto owner = owner_of(name); owner && running(*owner)) continue;
    struct stat facts {};
    // lstat describes a link itself, so a link with a matching name is not a directory and is
    // skipped. The owner test matters when the base is a shared temporary folder.
    if (::lstat(entry.path().c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) || facts.st_uid != ::getuid())
      continue;
    std::error_code ignored;
    if (std::filesystem::remove_all(entry.path(), ignored) != static_cast<std::uintmax_t>(-1))
      log().debug("[Tray] Removed the icon folder {} of an earlier run", entry.path().string());
  }
}

Result<std::unique_ptr<IconFolder>> make_icon_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base =
      runtime != nullptr && runtime[0] == '/' ? runtime : std::filesystem::temp_directory_path().string();
  remove_folders_of_ended_runs(base);
  // The process id in the name tells a later run whose folder it is.
  std::string pattern =
      (base / (std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkdtemp creates the folder and writes its final name over the X's, so `pattern` holds the real
  // path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) return std::unexpected(TindlewickError::io_os(errno));
  // From here the object owns the folder: a failed write below returns early and removes it with
  // the images already written.
  auto folder = std::make_unique<IconFolder>();
  folder->path = pattern;
  for (TrayIcon icon : kIcons) {
    const auto png = tray_icon_png(icon);
    // The file's stem must equal icon_name, because the indicator looks images up by that name in
    // this folder.
    const auto file = (folder->path / (std::string(icon_name(icon)) + ".png")).string();
    GError* error = nullptr;
    if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(png.data()),
                             static_cast<gssize>(png.size()), &error)) {
      std::string message = error != nullptr ? error->message : "unknown error";
      g_clear_error(&error);
      return std::unexpected(TindlewickError::io("Could not write the tray icon " + file + ": " + message));
    }
  }
  return folder;
}

// What the main loop works on; posted jobs keep it alive.
struct Indicator {
  AppIndicator* indicator = nullptr;
  MenuHandler on_item;
  std::unique_ptr<IconFolder> icons;
  // Runs before the members are destroyed, so the icon is hidden and released before its image
  // files go. The pointer is null when creation failed.
  ~Indicator() {
    if (indicator != nullptr) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
    }
  }
};

// Runs `job` on the default main context, after every job posted before it.
template <typename Job>
void post(Job job) {
  auto* boxed = new Job(std::move(job));
  GSource* source = g_idle_source_new();
  // Idle sources default to a lower priority. Sources of equal priority run in the order they were
  // attached, which keeps the callers' order.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        // Ends the source after one run; the destroy callback then frees the job and whatever it
        // captured.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<Job*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

struct ItemTarget {
  // Weak because the indicator holds the menu and the menu holds this target; a strong pointer
  // would close a cycle and keep the Indicator alive for good.
  std::weak_ptr<Indicator> owner;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<ItemTarget*>(data);
  // The locked pointer keeps the Indicator alive while the handler runs, even if the handler
  // destroys the host.
  if (auto owner = target->owner.lock()) owner->on_item(target->id);
}

void apply_menu(const std::shared_ptr<Indicator>& self, const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show_item = nullptr;
  for (const auto& item : items) {
    GtkWidget* widget =
        item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
    if (!item.separator) {
      auto* target = new ItemTarget{self, item.id};
      // The signal connection owns the target and deletes it when the menu item is destroyed.
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(on_activate), target,
          [](gpointer data, GClosure*) { delete static_cast<ItemTarget*>(data); }, GConnectFlags{});
      if (item.id == "show") show_item = widget;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(self->indicator, GTK_MENU(menu));
  // A middle click (the one click an indicator reports) shows the window.
  if (show_item != nullptr) app_indicator_set_secondary_activate_target(self->indicator, show_item);
}

void apply_look(Indicator& self, const TrayLook& look) {
  app_indicator_set_title(self.indicator, look.title.c_str());
  // The title is passed again as the icon's description for accessibility.
  app_indicator_set_icon_full(self.indicator, icon_name(look.icon), look.title.c_str());
}

class AppIndicatorHost final : public TrayHost {
 public:
  explicit AppIndicatorHost(std::shared_ptr<Indicator> indicator) : self_(std::move(indicator)) {}
  ~AppIndicatorHost() override {
    // The last reference may be a job still queued; release it on the loop.
    post([self = std::move(self_)]() mutable { self.reset(); });
  }
  void show(const TrayLook& look) override {
    // Copies the look, as the caller's reference may be gone when the job runs.
    post([self = self_, look] { apply_look(*self, look); });
  }
  void set_menu(const std::vector<MenuItem>& items) override {
    post([self = self_, items] { apply_menu(self, items); });
  }
  // Touches only the folder and no GTK object, so it needs no running main loop.
  void remove_files() override { self_->icons->remove(); }

 private:
  std::shared_ptr<Indicator> self_;
};

}  // namespace

const char* icon_name(TrayIcon icon) {
  switch (icon) {
    case TrayIcon::Recording:
      return "tindlewick-recording";
    case TrayIcon::UpdateReady:
      return "tindlewick-update";
    case TrayIcon::Idle:
      break;
  }
  return "tindlewick-idle";
}

TrayHostFactory make_appindicator_host_factory() {
  return [](const TrayLook& look, const std::vector<MenuItem>& menu,
            MenuHandler on_item) -> Result<std::unique_ptr<TrayHost>> {
    auto icons = TW_TRY(make_icon_folder());
    auto self = std::make_shared<Indicator>();
    self->on_item = std::move(on_item);
    self->icons = std::move(icons);
    self->indicator =
        app_indicator_new_with_path("tindlewick-tray", icon_name(look.icon),
                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS, self->icons->path.c_str());
    if (self->indicator == nullptr)
      return std::unexpected(TindlewickError::io("Could not create the tray icon"));
    // Applied without posting, since the factory already runs on the main loop; the icon turns
    // active only once its title and menu are set.
    apply_look(*self, look);
    apply_menu(self, menu);
    app_indicator_set_status(self->indicator, APP_INDICATOR_STATUS_ACTIVE);
    log().debug("[Tray] icons in {}", self->icons->path.string());
    return std::make_unique<AppIndicatorHost>(std::move(self));
  };
}

}  // namespace tindlewick::tray
