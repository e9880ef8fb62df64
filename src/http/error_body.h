#pragma once
// A reply's error body as it may be quoted in an error text, and so in
// events, log lines and telemetry (the providers, the backend, the account
// link): key-like strings masked, and cut to a bounded length. Providers echo
// parts of a rejected key ("Incorrect API key provided: sk-abc***xyz"), and a
// misbehaving proxy can answer with megabytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace tindlewick::http {

// The longest quoted body, in bytes, before the ellipsis.
inline constexpr std::size_t kQuotedBodyLimit = 2048;

// Masks every "sk-..." run (the OpenAI and Anthropic key shapes: "sk-" then
// letters, digits, '-', '_' or '*', not preceded by a letter or digit) as
// "sk-***" ("sk-ant-***" for Anthropic keys), and every occurrence of
// `secret` itself when it is 8 bytes or longer; then cuts the text to
// kQuotedBodyLimit bytes at a character boundary and appends "…" when it cut.
// Pure.
std::string quote_error_body(std::string_view body, std::string_view secret = {});

}  // namespace tindlewick::http
