#pragma once
// An HTTP status as the providers' error texts show it: the code and its
// standard reason phrase ("401 Unauthorized", from the shared table of
// http/status_text.h, since HTTP/2 replies carry no phrase); a code outside
// the table shows alone ("529"). Pure.

#include <string>

namespace tindlewick::providers {

std::string status_text(long status);

}  // namespace tindlewick::providers
