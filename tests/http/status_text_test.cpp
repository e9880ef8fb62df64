#include "http/status_text.h"

#include <gtest/gtest.h>

namespace tindlewick::http {
namespace {

TEST(StatusTextTest, NamesTheStandardReason) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(0), "0 <unknown status code>");
}

TEST(StatusTextTest, EveryRegisteredCodeHasAPhrase) {
  // The codes of the IANA registry that have a reason phrase of their own.
  const long registered[] = {100, 101, 102, 103, 200, 201, 202, 203, 204, 205, 206, 207, 208, 226, 300, 301,
                             302, 303, 304, 305, 307, 308, 400, 401, 402, 403, 404, 405, 406, 407, 408, 409,
                             410, 411, 412, 413, 414, 415, 416, 417, 418, 421, 422, 423, 424, 425, 426, 428,
                             429, 431, 451, 500, 501, 502, 503, 504, 505, 506, 507, 508, 510, 511};
  for (long code : registered) EXPECT_FALSE(reason_phrase(code).empty()) << code;
  for (long code : {99L, 199L, 306L, 419L, 509L, 600L}) EXPECT_TRUE(reason_phrase(code).empty()) << code;
}

}  // namespace
}  // namespace tindlewick::http
