#pragma once
// An HTTP status as error texts show it: the code and its standard reason
// phrase ("401 Unauthorized"). The phrase comes from a built-in table, since
// HTTP/2 replies carry none; a code outside the table shows alone. Pure.

#include <string>

namespace tindlewick::providers {

std::string status_text(long status);

}  // namespace tindlewick::providers
