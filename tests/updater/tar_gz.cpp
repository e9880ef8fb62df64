/*
 * Builds gzip-compressed tar archives in memory and reads folders back as maps, so a test can
 * compare what it packed with what ended up on disk. The small factory functions fill in an
 * Entry's type and mode; install_tree strings them into a minimal program folder, and a test may
 * append further entries before passing the list to tar_gz. That function drives libarchive
 * through a fixed order: open, then header and data for each entry, then close. Nothing is shared
 * between calls, and a libarchive failure while opening or writing a header is thrown as a
 * runtime_error.
 */
#include "tar_gz.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

#include "support/file_contents.h"

namespace tindlewick::updater::testing_archive {

Entry file(std::string path, std::string content, int mode) {
  return Entry{.path = std::move(path), .content = std::move(content), .mode = mode};
}
Entry program(std::string path, std::string content) {
  return file(std::move(path), std::move(content), 0755);
}
Entry directory(std::string path) {
  return Entry{.path = std::move(path), .type = Entry::Type::Directory, .mode = 0755};
}
Entry symlink(std::string path, std::string target) {
  return Entry{
      .path = std::move(path), .type = Entry::Type::Symlink, .target = std::move(target), .mode = 0777};
}

std::string tar_gz(const std::vector<Entry>& entries) {
  std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(writer.get());
  // Restricted pax writes plain ustar headers and adds an extended header only for entries that
  // need one.
  archive_write_set_format_pax_restricted(writer.get());
  // Room for the contents (stored, at worst) and every header.
  std::size_t room = 1u << 20;
  // The buffer cannot grow once libarchive writes into it, so its size is fixed beforehand: one
  // entry of 5000 bytes gives 1048576 + 5000 + 4096 = 1057672.
  for (const auto& e : entries) room += e.content.size() + 4096;
  std::string buffer(room, '\0');
  std::size_t used = 0;
  if (archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error("archive_write_open_memory");
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    switch (e.type) {
      case Entry::Type::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // A tar header comes before its data and states the length, so the size has to be known
        // here.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::Type::Directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case Entry::Type::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.target.c_str());
        break;
      case Entry::Type::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.target.c_str());
        break;
      case Entry::Type::CharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdev(entry.get(), 0x0103);  // /dev/null's numbers
        break;
      case Entry::Type::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
    }
    // Warnings count as failures too, since only ARCHIVE_OK passes.
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
      throw std::runtime_error(archive_error_string(writer.get()));
    if (e.type == Entry::Type::File && !e.content.empty())
      archive_write_data(writer.get(), e.content.data(), e.content.size());
  }
  // Closing writes the end-of-archive blocks and the gzip trailer and brings `used` up to date, so
  // it must come before the resize.
  archive_write_close(writer.get());
  buffer.resize(used);
  return buffer;
}

std::vector<Entry> install_tree(const std::string& version) {
  return {file(".tindlewick-install", ""), directory("share"), file("share/notes.txt", "notes of " + version),
          program("tindlewick", "#!/bin/sh\necho \"" + version + " $*\" > \"$TW_RELAUNCH_MARK\"\n")};
}

std::string incompressible(std::size_t size) {
  std::string out(size, '\0');
  // A fixed seed makes each call return the same bytes for the same size. It must not be zero:
  // shifts and xors of zero stay zero.
  std::uint32_t x = 2463534242u;
  for (auto& c : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

std::map<std::string, std::string> listing(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto relative = it->path().lexically_relative(root).string();
    // Tested before is_directory, which follows links and would report a link to a folder as
    // "<dir>".
    if (it->is_symlink())
      out[relative] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      out[relative] = "<dir>";
    else
      out[relative] = test_support::read_all(it->path());
  }
  return out;
}

}  // namespace tindlewick::updater::testing_archive
