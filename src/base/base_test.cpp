#include <gtest/gtest.h>

#include "base/error.h"

TEST(Error, WrapKeepsCause) {
  const base::Error root{"root"};
  base::Error e = base::Wrap(root, "read {}", "x");
  EXPECT_EQ(e.Message(), "read x: root");
  EXPECT_TRUE(e.Is(root));
}
