#pragma once
// The program's ByokHttpClient: one POST through the shared HTTP client
// (http/client.h), redirects off, the body read up to the cap. A failure
// before the reply head is a Send failure, after it a Body failure.

#include <memory>

#include "http/client.h"
#include "providers/byok_http.h"

namespace tindlewick::providers {

// `http` must outlive the client.
std::unique_ptr<ByokHttpClient> make_byok_http_client(http::Client& http);

}  // namespace tindlewick::providers
