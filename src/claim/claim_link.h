#pragma once
// The texts of the account link that need no service: finding the claim
// token in a link, the sign-in page's address and the poll's query. Pure;
// any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tindlewick::claim {

// The claim token of a link such as "tindlewick://claim?token=abc" (or a
// command-line argument holding one):
// 1. white space (Unicode) is trimmed from both ends;
// 2. the text after the first "://" is kept, up to a second "://";
// 3. it must hold a "?": before it the host part, after it the query;
// 4. the host part without its trailing "/" characters must be "claim",
//    ASCII letter case ignored;
// 5. the token is the rest of the first "&"-separated query piece that
//    starts with "token=" (case-sensitive) and whose rest, trimmed, is not
//    empty; that trimmed rest is returned.
// The scheme is not examined, the token is not percent-decoded and a "#"
// fragment stays part of it.
std::optional<std::string> extract_claim_token(std::string_view link);

// The nonce written for a URL: every UTF-8 byte other than ASCII letters,
// digits, "-", ".", "_" and "~" becomes "%" and two upper-case hex digits
// (a blank becomes "%20").
std::string percent_encode(std::string_view text);

// A query value in form-URL encoding: a blank becomes "+", ASCII letters,
// digits, "*", "-", "." and "_" stay, every other byte becomes "%XX".
std::string form_encode(std::string_view text);

// `base` + "/auth/desktop", with "?nonce=" and the percent-encoded nonce when
// one is given and not empty.
std::string signin_url_with_nonce(std::string_view base, const std::optional<std::string>& nonce);

}  // namespace tindlewick::claim
