// The entry of the network module (client_module.h): built into
// tindlewick-curl.so beside client_curl.cpp, never into the program.

#include <string_view>
#include <type_traits>

#include "http/client_curl.h"
#include "http/client_module.h"

extern "C" __attribute__((visibility("default"))) tindlewick::http::Client* tindlewick_http_client_v1(
    tindlewick::Clock& clock) {
  return new tindlewick::http::CurlClient(clock);
}

// The name and the type above are the ones the program looks up.
static_assert(std::string_view(tindlewick::http::kCurlEntryName) == "tindlewick_http_client_v1");
static_assert(std::is_same_v<decltype(&tindlewick_http_client_v1), tindlewick::http::CurlEntry>);
