/*
 * Builds the sign-in pages as plain strings. Each page function assembles a body fragment and
 * hands it to page(), which wraps it in the common document shell. Escaping happens where a value
 * is inserted, so titles and values travel raw until then, while a body is finished markup.
 * Nothing is kept between calls.
 */
#include "backend/signin_page.h"

namespace tindlewick::backend_server::signin_page {
namespace {

// `body` is inserted as it stands, so the caller must already have escaped the values in it.
// `title` must arrive raw: it is escaped here, and would otherwise show its entities as text.
std::string page(std::string_view title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
         "</title></head>\n<body>\n<h1>" + html_escape(title) + "</h1>\n" + body +
         "<p><small>Tindlewick reference backend: for development and tests "
         "only.</small></p>\n</body></html>\n";
}

}  // namespace

// Goes over the input once and appends to a separate string, so the "&" of an entity just written
// is not escaped again. Both quote characters are covered because values also land inside quoted
// attributes. Other bytes, UTF-8 sequences included, pass through unchanged.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string form_page(const std::optional<std::string>& nonce, std::string_view email,
                      std::string_view display_name) {
  std::string body = "<form id=\"signin\" method=\"post\" action=\"/auth/desktop\">\n";
  // Without a nonce the field is left out altogether, so the post can tell "none" from an empty
  // value.
  if (nonce) body += "<input type=\"hidden\" name=\"nonce\" value=\"" + html_escape(*nonce) + "\">\n";
  body += "<p><label>Email <input type=\"email\" name=\"email\" value=\"" + html_escape(email) +
          "\" required></label></p>\n";
  body += "<p><label>Name <input type=\"text\" name=\"name\" value=\"" + html_escape(display_name) +
          "\"></label></p>\n";
  body += "<p><button type=\"submit\">Sign in and link this device</button></p>\n</form>\n";
  return page("Sign in to Tindlewick", body);
}

std::string signed_in_page(std::string_view email, std::string_view claim_link, std::string_view setup_code,
                           bool polled) {
  std::string body = "<p>Signed in as " + html_escape(email) + ".</p>\n";
  if (polled) body += "<p>Tindlewick will finish linking by itself; you can close this page.</p>\n";
  body += "<p><a id=\"claim-link\" href=\"" + html_escape(claim_link) + "\">Open Tindlewick</a></p>\n";
  // A polling application shows its link screen, which has no field for a
  // code; a sign-in without a nonce comes from the Link Web Account card of
  // the application's settings, which has one.
  if (!polled)
    body +=
        "<p>Or, in Tindlewick's Settings under Account &amp; About, choose \"Enter code manually\" on the "
        "Link Web Account card and type this setup code: <code id=\"setup-code\">" +
        html_escape(setup_code) + "</code></p>\n";
  return page("You are signed in", body);
}

std::string message_page(std::string_view title, std::string_view text) {
  return page(title, "<p>" + html_escape(text) + "</p>\n");
}

}  // namespace tindlewick::backend_server::signin_page
