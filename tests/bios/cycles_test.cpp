// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "cycles_8088.h"

TEST(Cycles8088, Placeholder) {
  SUCCEED();
}
