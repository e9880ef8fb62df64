/*
 * Builds the text of two desktop entries from one template and writes them, with the icons they
 * name, below the user's XDG folders. The launcher and autostart texts differ only in what follows
 * the program on the Exec line and in their last key. Autostart keeps no state of its own: the
 * file's presence is the setting. The scheme registration names the launcher by file name, so the
 * launcher has to be in the applications folder first.
 */
#include "web_host/desktop_entry.h"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "fs/atomic_file.h"
#include "web_host/app_icons.h"

namespace tindlewick::web_host {
namespace {

// A relative or empty value of the variable is ignored, as the XDG base directory rules ask, and
// the folder below HOME is used. Without HOME the path starts at "/".
std::filesystem::path xdg_dir(const char* variable, const char* fallback_below_home) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / fallback_below_home;
}

// `exec_tail` goes in after the quoting, so the "%u" of the launcher stays a field code instead of
// becoming "%%u". `extra` brings its own newline.
std::string entry(const std::filesystem::path& program, std::string_view exec_tail, std::string_view extra) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Tindlewick\n"
      "Comment=Voice-to-text desktop application\n"
      "Exec={}{}\n"
      "Icon={}\n"
      "Terminal=false\n"
      "Categories=Utility;Accessibility;\n"
      "StartupWMClass={}\n"
      "{}",
      exec_argument(program.string()), exec_tail, kIconName, kWindowClass, extra);
}

}  // namespace

// Two escaping layers, applied in the reverse of the order a reader undoes them. `/opt/a$b` first
// becomes `"/opt/a\$b"` and then `"/opt/a\\$b"`; `/opt/my app` only gains the quotes.
std::string exec_argument(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`=";
  // An empty argument is quoted too, since without the quotes it would vanish from the command
  // line.
  const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    // A single "%" would start a field code; this holds with or without quotes, so "%" alone does
    // not cause quoting.
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  // The desktop file's own string escaping.
  std::string escaped;
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string scheme_handler_entry(const std::filesystem::path& program) {
  return entry(program, " %u", "MimeType=x-scheme-handler/tindlewick;\n");
}

std::string autostart_entry(const std::filesystem::path& program) {
  return entry(program, " --silent", "X-GNOME-Autostart-enabled=true\n");
}

std::filesystem::path user_applications_dir() {
  return xdg_dir("XDG_DATA_HOME", ".local/share") / "applications";
}

std::filesystem::path user_icons_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share") / "icons"; }

// Stops at the first size that fails; sizes written before it stay in place. A size of 48 goes to
// hicolor/48x48/apps.
Result<void> install_icons(const std::filesystem::path& icons_dir) {
  for (const auto& icon : app_icon_pngs()) {
    const auto folder = icons_dir / "hicolor" / fmt::format("{0}x{0}", icon.size) / "apps";
    const std::string name = fmt::format("{}.png", kIconName);
    if (auto written = write_desktop_file(folder, name, std::string(icon.png.begin(), icon.png.end()));
        !written)
      return std::unexpected(TindlewickError::plain(
          fmt::format("cannot write {}: {}", (folder / name).string(), written.error().message())));
  }
  return {};
}

std::filesystem::path user_autostart_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config") / "autostart"; }

Result<void> write_desktop_file(const std::filesystem::path& folder, std::string_view name,
                                const std::string& text) {
  std::error_code ec;
  // A folder that already exists is not an error here, so repeated writes work.
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return std::unexpected(
        TindlewickError::plain(fmt::format("cannot create {}: {}", folder.string(), ec.message())));
  auto written = fs::write_file_atomically(folder / name, text, fs::AtomicWriteOptions{0644});
  if (!written) return std::unexpected(TindlewickError::plain(written.error().error.to_string()));
  return {};
}

std::vector<std::string> xdg_mime_registration() {
  return {"xdg-mime", "default", std::string(kDesktopFileName), "x-scheme-handler/tindlewick"};
}

XdgAutostart::XdgAutostart(std::filesystem::path folder, std::filesystem::path program)
    : folder_(std::move(folder)), program_(std::move(program)) {}

// Never fails: a missing file and one that cannot be examined both answer false.
Result<bool> XdgAutostart::is_enabled() {
  std::error_code ec;
  return std::filesystem::is_regular_file(folder_ / kDesktopFileName, ec);
}

// Replaces an existing entry, so enabling again also updates the program path in it.
Result<void> XdgAutostart::enable() {
  return write_desktop_file(folder_, kDesktopFileName, autostart_entry(program_));
}

Result<void> XdgAutostart::disable() {
  std::error_code ec;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  std::filesystem::remove(folder_ / kDesktopFileName, ec);
  if (ec)
    return std::unexpected(
        TindlewickError::plain(fmt::format("cannot remove the autostart entry: {}", ec.message())));
  return {};
}

}  // namespace tindlewick::web_host
