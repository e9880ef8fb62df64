#pragma once
// The machine identifier sent to the backend (X-Machine-Id and the claim's
// "machine_id"): opaque and stable per machine, never the system's own id.
// It is the HMAC-SHA256 (libsodium) of the contents of /etc/machine-id under
// a key of this application, written as 64 lower-case hexadecimal digits, so
// the value means nothing outside this application and the system id cannot
// be recovered from it. Any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::claim {

// The identifier derived from a machine id text (surrounding white space is
// ignored); none when the text is empty.
std::optional<std::string> machine_id_from(std::string_view system_machine_id);

// Reads the system's machine id ("/etc/machine-id", else
// "/var/lib/dbus/machine-id") and derives the identifier; none when neither
// file can be read or both are empty. The start-up fills AppState's
// `machine_id` with it.
std::optional<std::string> read_machine_id(
    const std::filesystem::path& primary = "/etc/machine-id",
    const std::filesystem::path& fallback = "/var/lib/dbus/machine-id");

}  // namespace tindlewick::claim
