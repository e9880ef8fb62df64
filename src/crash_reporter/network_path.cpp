/*
 * Decides whether a path lives on another machine by finding the mount that holds it and checking
 * that mount's file system type. A path starting with two slashes or two backslashes is answered
 * from its text alone; another absolute path is resolved first and then matched against the
 * process's mount table. The matching takes the table as text, so it needs no access to the
 * system. Whatever can't be determined, such as a relative path or an unreadable table, counts as
 * local.
 */
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "crash_reporter/crash_report.h"

namespace tindlewick::crash_reporter {
namespace {

// File system types whose files live on another machine.
constexpr std::array<std::string_view, 14> kNetworkTypes = {
    "nfs", "nfs4", "cifs",      "smb3",       "smbfs",       "ncpfs",          "afs",
    "9p",  "ceph", "glusterfs", "fuse.sshfs", "fuse.rclone", "fuse.glusterfs", "davfs"};

// The whole type must match: "fuse.sshfs" is a network type, a bare "fuse" is not.
bool is_network_type(std::string_view type) {
  for (auto known : kNetworkTypes)
    if (type == known) return true;
  return false;
}

// The mount table escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const auto digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
        // For "\040" this gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three octal
        // digits after it is copied as it stands.
        out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// `mount_point` contains `path`: equal, or a prefix ending at a "/".
bool contains(std::string_view mount_point, std::string_view path) {
  // The root needs its own case: the rule below would look for a "/" at index 1 and so reject
  // "/home".
  if (mount_point == "/") return !path.empty() && path[0] == '/';
  if (!path.starts_with(mount_point)) return false;
  // The "/" check keeps "/mnt" from claiming "/mnt2/a", while "/mnt/a" still matches.
  return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

// Follows symbolic links, so that a local link into a network mount is judged by its target. The
// path's last parts need not exist; if resolving fails, the path is only tidied as text.
std::string resolved(std::string_view path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(std::string(path)), ec);
  if (ec) return std::filesystem::path(std::string(path)).lexically_normal().string();
  return canonical.string();
}

}  // namespace

bool is_on_network_mount(std::string_view absolute_path, std::string_view mounts) {
  std::size_t best_length = 0;
  bool best_is_network = false;
  bool found = false;
  std::istringstream lines{std::string(mounts)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mount_point, type;
    if (!(fields >> device >> mount_point >> type)) continue;
    // Unescaped after the split, since a decoded blank would otherwise break the mount point into
    // two fields.
    mount_point = unescape_mount_field(mount_point);
    // The longest matching mount point wins: with "/" as ext4 and "/mnt/nas" as nfs4, "/mnt/nas/a"
    // matches both, and length 8 beats 1.
    if (!contains(mount_point, absolute_path)) continue;
    // Later lines stack over earlier ones at the same mount point.
    if (!found || mount_point.size() >= best_length) {
      found = true;
      best_length = mount_point.size();
      best_is_network = is_network_type(type);
    }
  }
  return found && best_is_network;
}

bool is_network_path(std::string_view path) {
  if (path.size() >= 2 && ((path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\')))
    return true;
  if (path.empty() || path[0] != '/') return false;
  std::ifstream in("/proc/self/mounts");
  if (!in) return false;
  std::ostringstream table;
  table << in.rdbuf();
  return is_on_network_mount(resolved(path), table.str());
}

}  // namespace tindlewick::crash_reporter
