#pragma once
// The HTML of the browser sign-in at /auth/desktop. There are no passwords:
// this is a development and test server, and whoever opens the page may sign
// in as any test user. Every value placed in a page is HTML-escaped.
//
// The pages keep stable element ids so that a test can act as the browser:
//   form page:   <form id="signin" method="post" action="/auth/desktop"> with
//                the fields "nonce" (hidden, only when given), "email", "name"
//   signed in:   <a id="claim-link" href="tindlewick://claim?token=..."> and,
//                without a nonce, <code id="setup-code">XXXXXX</code>

#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::backend_server::signin_page {

std::string html_escape(std::string_view text);

std::string form_page(const std::optional<std::string>& nonce, std::string_view email,
                      std::string_view display_name);

// `polled`: the application is polling for this sign-in (from its link
// screen, which has no setup-code field) and will finish by itself; the link
// is offered all the same, the setup code only to a sign-in without a nonce
// (from the settings' Link Web Account card), with where to type it.
std::string signed_in_page(std::string_view email, std::string_view claim_link, std::string_view setup_code,
                           bool polled);

std::string message_page(std::string_view title, std::string_view text);

}  // namespace tindlewick::backend_server::signin_page
