/*
 * Learns a file's expected SHA-256 by fetching a short text and picking the digest line out of it.
 * fetch_lfs_sha256 collects the body through its handlers, under a size limit, and hands a
 * complete one to parse_lfs_pointer. The caller gets nullopt both for a text without a usable
 * digest and for two failed attempts.
 */
#include "download/lfs_pointer.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <variant>

#include "core/ascii.h"
#include "download/download_log.h"
#include "http/status_text.h"

namespace tindlewick::download {
namespace {

bool is_hex_digest(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

std::optional<std::string> parse_lfs_pointer(std::string_view text) {
  constexpr std::string_view kPrefix = "oid sha256:";
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Without a newline, end is npos and substr takes the rest, so an unterminated last line is
    // still read.
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kPrefix)) {
      const auto value = trim_ascii(line.substr(kPrefix.size()));
      if (is_hex_digest(value)) return std::string(value);
      // The first matching line decides: with 63 digits there, a valid line further down is not
      // looked at.
      return std::nullopt;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::string> fetch_lfs_sha256(const HubClient& client, const std::string& pointer_url) {
  const auto request = client.get(pointer_url);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    // Fresh for each attempt, so a body cut off in the first is not joined to the second.
    std::string body;
    bool oversized = false;
    http::ResponseHandlers handlers;
    // The status is judged first, so an error page of any length is a failed
    // attempt rather than "not a pointer".
    handlers.on_head = [](const http::ResponseHead& head) -> Result<void> {
      if (head.status < 200 || head.status > 299) {
        return std::unexpected(
            TindlewickError::model_download(fmt::format("HTTP {}", http::status_text(head.status))));
      }
      return {};
    };
    handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
      if (body.size() + chunk.size() > kMaxPointerBytes) {
        // Tells this refusal from a failed attempt, so that it is not retried. With 4000 bytes
        // held, 96 more fit and 97 do not.
        oversized = true;
        return std::unexpected(TindlewickError::model_download("pointer text too long"));
      }
      body.append(chunk);
      return {};
    };
    auto result = client.http.send(request, handlers);
    // A complete reply is final, even when it names no digest.
    if (result) return parse_lfs_pointer(body);
    if (oversized) {
      download_log().info(
          "[Download] {} is longer than {} bytes, so it is not a pointer text and names no checksum",
          pointer_url, kMaxPointerBytes);
      return std::nullopt;
    }
    const auto& error = result.error();
    const std::string text = std::holds_alternative<http::Error>(error)
                                 ? std::get<http::Error>(error).text
                                 : std::get<TindlewickError>(error).message();
    download_log().warn("[Download] Checksum lookup attempt {} failed: {}", attempt, text);
  }
  return std::nullopt;
}

}  // namespace tindlewick::download
