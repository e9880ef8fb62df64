/*
 * Runs a backend server for a test and plays the browser's part in signing in to it. The
 * constructor starts the server over a temporary folder, and write_file fills that folder. A
 * separate guard object swaps the backend address in the environment and restores it. The sign-in
 * helper loads the form, posts its fields back and reads the link and code out of the answer,
 * using regular expressions on the HTML and unescaping what they capture.
 */
#include "support/reference_backend.h"

#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace tindlewick::test_support {
namespace {

// Undoes the HTML escaping of the sign-in pages.
std::string html_unescape(std::string text) {
  // "&amp;" must come last: "&amp;lt;" then ends as "&lt;", while replacing it first would let a
  // later pass turn that into "<".
  for (auto [from, to] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""},
                          std::pair{"&#39;", "'"}, std::pair{"&amp;", "&"}}) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
      text.replace(at, std::string_view(from).size(), to);
  }
  return text;
}

// Returns the first capture group, so every pattern needs one; no match gives nullopt, an empty
// value gives "".
std::optional<std::string> find(const std::string& page, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(page, match, std::regex(pattern))) return std::nullopt;
  return html_unescape(match[1]);
}

}  // namespace

ReferenceBackend::ReferenceBackend(const std::function<void(backend_server::ServerOptions&)>& adjust) {
  backend_server::ServerOptions options;
  options.files_dir = files_.path();
  options.record_requests = true;
  options.worker_threads = 4;
  // Runs after the defaults are set, so it can override each of them.
  if (adjust) adjust(options);
  auto started = backend_server::BackendServer::start(std::move(options));
  if (!started) throw std::runtime_error("reference backend: " + started.error());
  server_ = std::move(*started);
}

void ReferenceBackend::write_file(const std::filesystem::path& relative, std::string_view content) const {
  const auto path = files_.path() / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

ScopedBackendUrl::ScopedBackendUrl(const std::string& value) {
  // Copied before setenv, which may invalidate the pointer getenv returned. A variable that was
  // unset leaves previous_ empty, and the destructor then unsets it instead of setting it to "".
  if (const char* old = std::getenv("TINDLEWICK_BACKEND_URL")) previous_ = old;
  ::setenv("TINDLEWICK_BACKEND_URL", value.c_str(), 1);
}

ScopedBackendUrl::~ScopedBackendUrl() {
  if (previous_)
    ::setenv("TINDLEWICK_BACKEND_URL", previous_->c_str(), 1);
  else
    ::unsetenv("TINDLEWICK_BACKEND_URL");
}

std::expected<SignedInPage, std::string> follow_signin_page(const std::string& url,
                                                            std::optional<std::string> email) {
  const auto scheme_end = url.find("://");
  const auto path_start = url.find('/', scheme_end + 3);
  if (scheme_end == std::string::npos || path_start == std::string::npos)
    return std::unexpected("not a page address: " + url);
  httplib::Client browser(url.substr(0, path_start));
  auto form = browser.Get(url.substr(path_start));
  if (!form) return std::unexpected("cannot load the sign-in page: " + httplib::to_string(form.error()));
  if (form->status != 200) return std::unexpected(std::to_string(form->status) + ": " + form->body);

  httplib::Params fields;
  // The backslash before the last quote keeps )" from ending the raw string early. A form without
  // a nonce is posted without that field.
  if (auto nonce = find(form->body, R"(name="nonce" value="([^"]*)\")")) fields.emplace("nonce", *nonce);
  fields.emplace("email", email.value_or(find(form->body, R"(name="email" value="([^"]*)\")").value_or("")));
  fields.emplace("name", find(form->body, R"(name="name" value="([^"]*)\")").value_or(""));
  auto action = find(form->body, R"(<form id="signin" method="post" action="([^"]*)\")");
  if (!action) return std::unexpected("the sign-in page has no form");
  auto done = browser.Post(*action, fields);
  if (!done) return std::unexpected("cannot submit the sign-in form: " + httplib::to_string(done.error()));
  if (done->status != 200) return std::unexpected(std::to_string(done->status) + ": " + done->body);
  auto link = find(done->body, R"(<a id="claim-link" href="([^"]*)\")");
  auto code = find(done->body, R"(<code id="setup-code">([^<]*)</code>)");
  // Only the link is required; a missing setup code is passed on as nullopt.
  if (!link) return std::unexpected("the signed-in page offers no link: " + done->body);
  return SignedInPage{*link, code, done->body};
}

}  // namespace tindlewick::test_support
