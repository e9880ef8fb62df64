// tindlewick-update-signer: makes a signing key pair for update archives and
// publishes signed archives into a files folder of the reference backend.

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "update_signer/signer.h"

namespace fs = std::filesystem;
using namespace tindlewick::update_signer;

namespace {

constexpr const char* kUsage =
    "usage: tindlewick-update-signer keygen KEY_FILE\n"
    "       tindlewick-update-signer publish KEY_FILE ARCHIVE VERSION FILES_DIR\n"
    "                                [--notes TEXT] [--beta] [--arch ARCH]\n"
    "\n"
    "keygen   writes a new secret key to KEY_FILE (mode 0600) and prints the\n"
    "         public key to build with: -DTINDLEWICK_UPDATE_PUBKEY=<printed text>\n"
    "publish  signs ARCHIVE (a .tar.gz of an install folder) as VERSION (the\n"
    "         signature's trusted comment names it: version:VERSION), copies it\n"
    "         to FILES_DIR/updates/files/ and writes the manifest\n"
    "         FILES_DIR/updates/[beta/]linux-ARCH.json for tindlewick-backend --files\n";

// An empty file gives an empty string, not nullopt, so callers can tell it from a file that could
// not be opened. Binary mode keeps the bytes exactly as they are, which a signature depends on.
std::optional<std::string> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole content of an existing file. A path that cannot be opened leaves the stream
// failed, so it gives false as well.
bool write_all(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Returns the exit status 1 so that a caller can report and leave in one statement.
int fail(const std::string& message) {
  std::cerr << "tindlewick-update-signer: " << message << "\n";
  return 1;
}

// Refuses an existing file because a lost secret key cannot be made again, and programs built with
// its public key would accept no archive signed by a new one.
int keygen(const fs::path& key_file) {
  if (fs::exists(key_file)) return fail(key_file.string() + " exists; not overwriting a key");
  // The pair is made before the file is, so an exception from libsodium leaves no file behind.
  const auto key = generate_key();
  { std::ofstream touch(key_file); }
  ::chmod(key_file.c_str(), 0600);
  // Truncating an existing file keeps its mode, so the key text is written only after the chmod
  // above.
  if (!write_all(key_file, secret_key_text(key))) return fail("cannot write " + key_file.string());
  // Standard output carries the setting alone and errors go to standard error, so a script can
  // capture the value.
  std::cout << public_key_setting(key) << "\n";
  return 0;
}

// Rounding down to whole seconds leaves %S no fraction to print.
std::string utc_now() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", now);
}

// The arguments come without the word "publish". Options, version, key and archive are all checked
// and the signature is made before the first folder is created, so bad input leaves FILES_DIR
// untouched.
int publish(const std::vector<std::string>& args) {
  if (args.size() < 4) return fail("publish needs KEY_FILE ARCHIVE VERSION FILES_DIR");
  const fs::path key_file = args[0], archive = args[1], files_dir = args[3];
  const std::string version = args[2];
  std::string notes, arch = "x86_64";
  bool beta = false;
  for (std::size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--beta") {
      // An option that takes a value consumes the next word whatever it looks like: "--notes
      // --beta" sets the notes to "--beta" and leaves beta off. As the last word, "--notes" has no
      // value and ends up as an unknown option.
      beta = true;
    } else if (args[i] == "--notes" && i + 1 < args.size()) {
      notes = args[++i];
    } else if (args[i] == "--arch" && i + 1 < args.size()) {
      arch = args[++i];
    } else {
      return fail("unknown option " + args[i]);
    }
  }
  // The version goes into a tab-separated, one-line comment, where a tab would start another field
  // and a line break would split the signature file.
  if (version.empty() || version.find_first_of(" \t\r\n") != std::string::npos)
    return fail("VERSION must be one word, such as 0.7.0");
  auto key_text = read_all(key_file);
  if (!key_text) return fail("cannot read " + key_file.string());
  auto key = read_secret_key_text(*key_text);
  if (!key) return fail(key_file.string() + " is not a key of this program");
  auto bytes = read_all(archive);
  if (!bytes) return fail("cannot read " + archive.string());

  // Only the last path component is kept: build/app.tar.gz gives app.tar.gz. The signed comment,
  // the copy and the URL all use this one name and so agree.
  const std::string name = archive.filename().string();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Signs the bytes held in memory, the same ones copied below, so a change to the archive on disk
  // in between cannot separate the two. With prehashed left at false, the algorithm is "Ed".
  const auto signature = signature_file(
      *key, *bytes,
      trusted_comment(version, name, std::chrono::duration_cast<std::chrono::seconds>(now).count()));
  std::error_code ec;
  fs::create_directories(files_dir / "updates" / "files", ec);
  // Beta and normal releases have separate manifests but share the folder of archives.
  const fs::path manifest_dir = beta ? files_dir / "updates" / "beta" : files_dir / "updates";
  fs::create_directories(manifest_dir, ec);
  if (ec) return fail("cannot create folders under " + files_dir.string() + ": " + ec.message());
  // The archive goes first, so a new manifest is written only after the file it names.
  if (!write_all(files_dir / "updates" / "files" / name, *bytes)) return fail("cannot copy the archive");
  // "{{origin}}" is joined as plain text, not passed through fmt, so both pairs of braces reach
  // the manifest. The signature file has several lines; base64 turns it into a single JSON string.
  nlohmann::ordered_json manifest{{"version", version},
                                  {"notes", notes},
                                  {"pub_date", utc_now()},
                                  {"url", "{{origin}}/updates/files/" + name},
                                  {"signature", to_base64(signature)}};
  // There is one manifest per channel and architecture, such as linux-x86_64.json, so publishing
  // again replaces the earlier offer.
  const auto manifest_path = manifest_dir / ("linux-" + arch + ".json");
  if (!write_all(manifest_path, manifest.dump(2) + "\n"))
    return fail("cannot write " + manifest_path.string());
  std::cout << "Published " << name << " as " << version << " in " << manifest_path.string() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "keygen") return keygen(args[1]);
  // publish checks its own argument count, so too few words give its specific message and status 1
  // instead of the usage text and status 2.
  if (!args.empty() && args[0] == "publish") return publish({args.begin() + 1, args.end()});
  std::cerr << kUsage;
  return 2;
}
