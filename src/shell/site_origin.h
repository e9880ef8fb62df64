#pragma once
// The origin of the maker's site, from which the pages read the changelog:
// the one address besides their own that the page policy lets them fetch,
// and the `siteOrigin` the bridge tells them. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::shell {

// The origin of the backend override when one is given and the backend
// address rule allows it (https, or plain http to a loopback host: tests
// point it at a loopback server); otherwise `builtin`. An override that is
// refused is ignored.
std::string site_origin_for(std::optional<std::string_view> backend_override, std::string_view builtin);

// The build setting TINDLEWICK_SITE_ORIGIN.
std::string_view builtin_site_origin();

}  // namespace tindlewick::shell
