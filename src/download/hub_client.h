#pragma once
// `http_client`: how one download run talks to the model hub. The shared HTTP
// client (http/client.h) with the hub's limits: a connect timeout of 15 s, a
// stall deadline of 30 s between two reads of a response (no limit on the
// whole request, since a model takes as long as it takes), at most 10
// redirects. Hub requests add no headers of their own.

#include <chrono>
#include <string>

#include "http/client.h"

namespace tindlewick::download {

inline constexpr std::chrono::seconds kConnectTimeout{15};
// Longest wait for the next piece of a response before a download counts as
// stalled.
inline constexpr std::chrono::seconds kReadTimeout{30};
inline constexpr int kMaxRedirects = 10;

struct HubClient {
  // Must outlive the run.
  http::Client& http;
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  std::chrono::milliseconds read_timeout = kReadTimeout;
  int max_redirects = kMaxRedirects;

  // A GET of `url` under these limits.
  http::Request get(std::string url) const {
    return http::Request{.url = std::move(url),
                         .connect_timeout = connect_timeout,
                         .stall_timeout = read_timeout,
                         .max_redirects = max_redirects};
  }
};

}  // namespace tindlewick::download
