#pragma once
// The expected SHA-256 of a hub file, read from the Git-LFS pointer text that
// the hub serves for it under "/raw/main/".
//
// fetch_lfs_sha256 blocks on the network: run it from the blocking pool.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "download/hub_client.h"

namespace tindlewick::download {

// A Git-LFS pointer is about 130 bytes; a longer text under "/raw/" is the
// file itself (small files are not stored in LFS) and names no digest.
inline constexpr std::size_t kMaxPointerBytes = 4096;

// The digest named by a pointer text: the rest of the first line that starts
// with "oid sha256:", trimmed, when it is exactly 64 hexadecimal digits (case
// kept). Pure.
std::optional<std::string> parse_lfs_pointer(std::string_view text);

// The expected digest from the pointer text at `pointer_url`: two attempts,
// one straight after the other; a failed attempt logs a warning. Never an
// error: nullopt when no digest could be learned.
std::optional<std::string> fetch_lfs_sha256(const HubClient& client, const std::string& pointer_url);

}  // namespace tindlewick::download
