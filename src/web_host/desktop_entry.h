#pragma once
// The freedesktop.org desktop entries of the application: the launcher that
// registers the "tindlewick" URL scheme (x-scheme-handler/tindlewick) and the
// XDG autostart entry that starts the application hidden at login. Pure text
// and small file operations; any thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tindlewick::web_host {

// The desktop file's name, used for both entries and for xdg-mime.
inline constexpr std::string_view kDesktopFileName = "com.tindlewick.desktop.desktop";

// The class part of the WM_CLASS of every window of the program (set after
// GTK starts), which the entries name as StartupWMClass so that docks and
// task bars match the windows to their launcher.
inline constexpr const char* kWindowClass = "Tindlewick";

// One argument of an Exec key: quoted when it holds a reserved character,
// with `"`, `` ` ``, `$` and `\` escaped inside the quotes, "%" doubled, and
// then every "\" doubled again for the desktop file's string escaping.
std::string exec_argument(std::string_view argument);

// Both entries: Name=Tindlewick, Icon=tindlewick, StartupWMClass=Tindlewick.
// The launcher entry: Exec="<program>" %u, MimeType=x-scheme-handler/tindlewick;
std::string scheme_handler_entry(const std::filesystem::path& program);

// The autostart entry: Exec="<program>" --silent
std::string autostart_entry(const std::filesystem::path& program);

// $XDG_DATA_HOME/applications (else ~/.local/share/applications),
// $XDG_DATA_HOME/icons (else ~/.local/share/icons) and
// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
std::filesystem::path user_applications_dir();
std::filesystem::path user_icons_dir();
std::filesystem::path user_autostart_dir();

// Installs the icon the entries name (Icon=tindlewick) into the hicolor theme
// of `icons_dir`: hicolor/<n>x<n>/apps/tindlewick.png for each size of
// app_icons.h, each written atomically. Fails with a plain error naming the
// file.
Result<void> install_icons(const std::filesystem::path& icons_dir);

// Writes `text` to `folder`/`name` atomically, creating the folder. Fails
// with a plain error, shown as it is ("cannot create <folder>: ...").
Result<void> write_desktop_file(const std::filesystem::path& folder, std::string_view name,
                                const std::string& text);

// The argument vector that makes the launcher the scheme's default handler,
// run without a shell: xdg-mime default <file> x-scheme-handler/tindlewick.
std::vector<std::string> xdg_mime_registration();

// Start at login, as the page's autostart commands see it. Failures are plain
// errors: the page shows their text as it is.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual Result<void> enable() = 0;
  virtual Result<void> disable() = 0;
};

// The XDG autostart file in `folder` for `program`.
class XdgAutostart final : public Autostart {
 public:
  XdgAutostart(std::filesystem::path folder, std::filesystem::path program);
  Result<bool> is_enabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

 private:
  std::filesystem::path folder_;
  std::filesystem::path program_;
};

}  // namespace tindlewick::web_host
