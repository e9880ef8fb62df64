// The program's own page serving over loopback HTTP, for the browser tests:
// every request is answered as the shell's URI scheme answers it (the
// embedded front end, the fallbacks, fresh nonces, the policy headers), so
// the tests load the real bytes under the real policy.
//
//   tw_page_server [--port N] [--site-origin ORIGIN]
//
// Prints "Listening on http://127.0.0.1:<port>" once it accepts requests
// (--port 0, the default, picks a free port). Runs until it is killed.

#include <httplib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "web_host/page_service.h"

int main(int argc, char** argv) {
  int port = 0;
  std::string site_origin = "http://127.0.0.1:9";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--port") == 0) {
      port = std::stoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--site-origin") == 0) {
      site_origin = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: tw_page_server [--port N] [--site-origin ORIGIN]\n");
      return 2;
    }
  }
  httplib::Server server;
  server.Get(".*", [&site_origin](const httplib::Request& request, httplib::Response& response) {
    auto page = tindlewick::web_host::serve_embedded_page(request.path, site_origin);
    if (!page) {
      response.status = 404;
      return;
    }
    for (const auto& [name, value] : page->headers)
      if (name != "Content-Type") response.set_header(name, value);
    const auto type = page->headers.front().second;
    response.set_content(std::move(page->body), type);
  });
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port < 0) {
    std::fprintf(stderr, "tw_page_server: cannot listen\n");
    return 1;
  }
  std::printf("Listening on http://127.0.0.1:%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
