#pragma once
// Builds .tar.gz archives in memory for the install tests, entry by entry,
// including the hostile kinds a real packer would not make.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tindlewick::updater::testing_archive {

struct Entry {
  enum class Type { File, Directory, Symlink, Hardlink, CharDevice, Fifo };
  std::string path;
  Type type = Type::File;
  std::string content{};
  // Symlink and Hardlink: the target.
  std::string target{};
  int mode = 0644;
};

Entry file(std::string path, std::string content, int mode = 0644);
Entry program(std::string path, std::string content);
Entry directory(std::string path);
Entry symlink(std::string path, std::string target);

// The gzip-compressed pax tar of `entries`, in order.
std::string tar_gz(const std::vector<Entry>& entries);

// A minimal install tree: the marker and the program `tindlewick` (a shell
// script that writes `version` and its arguments to the file named by
// $TW_RELAUNCH_MARK).
std::vector<Entry> install_tree(const std::string& version);

// Bytes that gzip cannot shrink, so an archive arrives in several pieces.
std::string incompressible(std::size_t size);

// Every path below `root` (relative to it) with its content: the bytes of a
// file, "<dir>" for a folder, "-> target" for a symbolic link.
std::map<std::string, std::string> listing(const std::filesystem::path& root);

}  // namespace tindlewick::updater::testing_archive
