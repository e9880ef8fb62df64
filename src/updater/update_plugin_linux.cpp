/*
 * Carries an update from feed to disk in steps that run in order: build checks the key and
 * headers, check fetches the manifest and accepts a newer version only when the signed comment
 * names it too, download gathers the archive in memory and verifies it, and install hands those
 * bytes to the configured installer. UpdateRecord carries the address and signature from check to
 * download. restart_installed_copy then executes the program at the path the install replaced.
 */
#include "updater/update_plugin_linux.h"

#include <fmt/format.h>
#include <sys/utsname.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/app_paths.h"
#include "core/json_read.h"
#include "core/semantic_version.h"
#include "http/request_check.h"
#include "http/status_text.h"
#include "updater/minisign.h"
#include "updater/relaunch.h"

namespace tindlewick::updater {
namespace {

// Searching resumes after the inserted text, so a value that itself contains `from` is not
// expanded again. `from` must not be empty, or the search would never end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string failure_text(const http::Failure& failure) {
  if (const auto* error = std::get_if<http::Error>(&failure)) return error->text;
  return std::get<TindlewickError>(failure).message();
}

class LinuxUpdater final : public PluginUpdater {
 public:
  LinuxUpdater(http::Client& http, const LinuxPluginConfig& config, MinisignPublicKey key,
               UpdaterOptions options)
      : http_(http), config_(config), key_(key), options_(std::move(options)) {}

  Result<std::optional<UpdateRecord>> check() override {
    std::string url = config_.endpoint;
    replace_all(url, "{{target}}", config_.target);
    replace_all(url, "{{arch}}", config_.arch);
    replace_all(url, "{{current_version}}", config_.current_version);
    http::Request request{.url = url,
                          .headers = {{"Accept", "application/json"}, {"User-Agent", "Tindlewick-Updater"}},
                          .connect_timeout = config_.connect_timeout,
                          .total_timeout = config_.check_timeout};
    for (const auto& header : options_.headers) request.headers.push_back(header);
    auto response = http::fetch(http_, request, config_.manifest_cap);
    if (!response) {
      if (response.error().kind == http::Error::Kind::BodyTooLarge)
        return std::unexpected(TindlewickError::network(
            fmt::format("the update manifest is larger than {} bytes", config_.manifest_cap)));
      return std::unexpected(
          TindlewickError::network(fmt::format("update check failed: {}", response.error().text)));
    }
    // These two mean that the feed has nothing for this copy; any other status but 200, even
    // another 2xx, is an error.
    if (response->status == 204 || response->status == 404) return std::nullopt;
    if (response->status != 200)
      return std::unexpected(TindlewickError::network(
          fmt::format("the update feed answered {}", http::status_text(response->status))));
    return read_manifest(response->body);
  }

  Result<std::string> download(const UpdateRecord& update, const ChunkCallback& on_chunk) override {
    http::Request request{
        .url = update.url,
        .headers = {{"Accept", "application/octet-stream"}, {"User-Agent", "Tindlewick-Updater"}},
        .connect_timeout = config_.connect_timeout,
        .stall_timeout = config_.stall_timeout,
        .total_timeout = download_deadline(config_)};
    std::string bytes;
    std::optional<std::uint64_t> total;
    std::optional<std::string> refusal;
    // The reason is kept outside the handlers as well as returned, so that after send it can be
    // reported in its own words, whatever error send makes of the stop.
    const auto refuse = [&](std::string why) {
      refusal = std::move(why);
      return std::unexpected(TindlewickError::network(*refusal));
    };
    http::ResponseHandlers handlers;
    handlers.on_head = [&](const http::ResponseHead& head) -> Result<void> {
      if (head.status < 200 || head.status > 299)
        return refuse(fmt::format("the archive download answered {}", http::status_text(head.status)));
      if (head.content_length && *head.content_length > config_.archive_cap)
        return refuse(fmt::format("the archive is larger than {} bytes", config_.archive_cap));
      total = head.content_length;
      // Comes after the cap test, so a declared length cannot make this reserve more than the cap.
      if (total) bytes.reserve(static_cast<std::size_t>(*total));
      return {};
    };
    handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
      // Written as a subtraction to avoid overflow: `bytes` never exceeds the cap, as each chunk
      // is tested before it is added. With a cap of 100 and 90 bytes held, 10 more fit and 11 are
      // refused. This is also the only size limit here when no length was declared.
      if (chunk.size() > config_.archive_cap - bytes.size())
        return refuse(fmt::format("the archive is larger than {} bytes", config_.archive_cap));
      bytes.append(chunk);
      if (on_chunk) on_chunk(chunk.size(), total);
      return {};
    };
    auto sent = http_.send(request, handlers);
    if (refusal) return std::unexpected(TindlewickError::network(*refusal));
    if (!sent) return std::unexpected(TindlewickError::network(failure_text(sent.error())));
    auto verified = verify_signature(bytes, update.signature, key_);
    if (!verified)
      return std::unexpected(
          TindlewickError::io(fmt::format("the signature check failed: {}", verified.error().message())));
    auto version = signed_version(*verified);
    if (!version)
      return std::unexpected(
          TindlewickError::io(fmt::format("the signature check failed: {}", version.error().message())));
    // read_manifest compared the versions for the feed's offer, but this function takes whatever
    // record it is given. The comment used here belongs to the signature just matched against the
    // bytes, so it speaks for this very archive.
    if (*version != update.version)
      return std::unexpected(TindlewickError::io(
          fmt::format("the signature check failed: the archive is signed as version {}, not {}", *version,
                      update.version)));
    return bytes;
  }

  Result<void> install(const UpdateRecord&, const std::string& bytes) override {
    // Runs before the installer is tested, so the callback has been called even when the install
    // then fails.
    if (options_.before_exit) options_.before_exit();
    if (!config_.installer) return std::unexpected(TindlewickError::io("no installer of update archives"));
    return config_.installer(bytes, config_.install_dir, config_.executable_name, config_.extract_limits);
  }

 private:
  Result<std::optional<UpdateRecord>> read_manifest(const std::string& body) const {
    const auto document = json_read::parse_document(body);
    if (!document || !document->value.is_object())
      return std::unexpected(TindlewickError::io("the update manifest is not a JSON object"));
    const auto& manifest = document->value;
    // Three outcomes: an error, an empty optional for an absent or null field that is not
    // required, or the text. A required field never succeeds empty, which lets version, url and
    // signature be dereferenced twice below. An empty string counts as present.
    const auto text = [&](const char* key, bool required) -> Result<std::optional<std::string>> {
      auto it = manifest.find(key);
      if (it == manifest.end() || it->is_null()) {
        if (required)
          return std::unexpected(TindlewickError::io(fmt::format("the update manifest lacks {}", key)));
        return std::nullopt;
      }
      if (!it->is_string())
        return std::unexpected(
            TindlewickError::io(fmt::format("the update manifest's {} is not a string", key)));
      return it->get<std::string>();
    };
    UpdateRecord record;
    auto version = text("version", true);
    auto notes = text("notes", false);
    auto pub_date = text("pub_date", false);
    auto url = text("url", true);
    auto signature = text("signature", true);
    for (const auto* field : {&version, &notes, &pub_date, &url, &signature})
      if (!*field) return std::unexpected(field->error());
    record.version = **version;
    record.notes = *notes;
    record.pub_date = pub_date->value_or("");
    record.url = **url;
    record.signature = **signature;

    const auto offered = parse_version(record.version);
    if (!offered)
      return std::unexpected(TindlewickError::io(
          fmt::format("the update manifest's version {} is not a version number", record.version)));
    const auto running = parse_version(config_.current_version);
    // An equal or older offer is an error and not "no update": running 0.7.0, an offer of 0.7.0
    // compares as 0 and fails, while 0.7.1 goes on. A running version that cannot be parsed fails
    // in the same way.
    if (!running || compare_versions(*offered, *running) <= 0)
      return std::unexpected(TindlewickError::io(
          fmt::format("the feed offers version {}, which is not newer than the running {}", record.version,
                      config_.current_version)));
    // The manifest is not signed: its version counts only when the signer
    // wrote the same one into the signature's trusted comment. Otherwise an
    // older signed archive could be offered under a newer number.
    auto comment = verify_trusted_comment(record.signature, key_);
    if (!comment)
      return std::unexpected(TindlewickError::io(
          fmt::format("the update's signature is refused: {}", comment.error().message())));
    auto signed_as = signed_version(*comment);
    if (!signed_as)
      return std::unexpected(TindlewickError::io(
          fmt::format("the update's signature is refused: {}", signed_as.error().message())));
    // Compared as text, so two spellings that would rank as equal versions still differ.
    if (*signed_as != record.version)
      return std::unexpected(TindlewickError::io(
          fmt::format("the update manifest offers version {}, but its archive is signed as version {}",
                      record.version, *signed_as)));
    return record;
  }

  // Borrowed, so the client must outlive the updater; the settings below are a copy of the
  // plug-in's.
  http::Client& http_;
  LinuxPluginConfig config_;
  MinisignPublicKey key_;
  UpdaterOptions options_;
};

}  // namespace

// The longest a download may take: the time for an archive of the full cap at the minimum rate,
// plus one stall timeout.
std::chrono::milliseconds download_deadline(const LinuxPluginConfig& config) {
  const std::uint64_t rate = std::max<std::size_t>(config.download_min_rate, 1);
  // Milliseconds rounded up: 10,000 bytes at 3,000 a second give (10,000,000 + 2,999) / 3,000 =
  // 3,334. The rate is at least 1, so there is no division by zero.
  const std::uint64_t transfer_ms = (std::uint64_t{config.archive_cap} * 1000 + rate - 1) / rate;
  return config.stall_timeout + std::chrono::milliseconds(transfer_ms);
}

LinuxUpdatePlugin::LinuxUpdatePlugin(http::Client& http, LinuxPluginConfig config)
    : http_(http), config_(std::move(config)) {}

// The key is parsed for each updater, so an unusable one fails here, before any request is sent.
Result<std::unique_ptr<PluginUpdater>> LinuxUpdatePlugin::build(UpdaterOptions options) {
  auto key = parse_public_key(config_.public_key);
  if (!key)
    return std::unexpected(
        TindlewickError::io(fmt::format("invalid update public key: {}", key.error().message())));
  for (const auto& header : options.headers) {
    if (!http::is_valid_header_name(header.name) || !http::is_valid_header_value(header.value))
      return std::unexpected(TindlewickError::io(fmt::format("invalid request header {}", header.name)));
  }
  return std::make_unique<LinuxUpdater>(http_, config_, *key, std::move(options));
}

std::string restart_installed_copy(const LinuxPluginConfig& config,
                                   const std::vector<std::string>& launch_args) {
  // The swap keeps the folder's path, so after an install this names the new program.
  return relaunch_in_place(config.install_dir / config.executable_name, restart_arguments(launch_args));
}

std::string update_feed_origin() { return TINDLEWICK_UPDATE_ORIGIN; }

std::string machine_arch() {
  utsname names{};
  if (::uname(&names) != 0) return "unknown";
  return names.machine;
}

std::string update_public_key() { return TINDLEWICK_UPDATE_PUBKEY; }

LinuxPluginConfig linux_plugin_config(const std::string& current_version, const std::string& feed_origin,
                                      const std::string& public_key, InstallArchive installer) {
  LinuxPluginConfig config;
  config.installer = std::move(installer);
  // The placeholders stay in the text until check fills them in. With a trailing slash on the
  // origin the path would begin with two.
  config.endpoint = feed_origin + "/api/updates/{{target}}-{{arch}}/{{current_version}}";
  config.public_key = public_key;
  config.arch = machine_arch();
  config.current_version = current_version;
  // An update replaces the folder that holds the running executable. When its path cannot be
  // found, both fields keep their defaults.
  if (const auto program = running_program()) {
    config.install_dir = program->parent_path();
    config.executable_name = program->filename().string();
  }
  return config;
}

}  // namespace tindlewick::updater
