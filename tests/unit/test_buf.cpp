#include <gtest/gtest.h>

#include "github/buf.h"

TEST(GhBuf, FreshBufferIsEmptyAndAllocatesNothing) {
  gh_buf b;
  gh_buf_init(&b);
  EXPECT_STREQ(gh_buf_str(&b), "");
  EXPECT_EQ(b.data, nullptr);
  gh_buf_free(&b);
}
