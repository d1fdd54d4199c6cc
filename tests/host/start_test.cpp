// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "fixture/expected_run.h"
#include "program/messages.h"
#include "program/start.h"
#include "recording_platform.h"

namespace {

// START ends the process, so it runs in a child and the parent reads the
// record it leaves.
TEST(Start, MakesExactlyTheExpectedCallsAndEndsWithReturnCode0) {
  // Besides emptying the record, this makes sure the shared mapping exists before fork(), so the
  // child writes where the parent reads.
  clear_recording();
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    START();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal, as by abort(), has no exit status to compare.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The child has ended by now, so nothing writes the record while it is copied.
  const std::vector<ServiceCall> calls = recorded_calls();
  EXPECT_EQ(calls.size(), 98U);
  EXPECT_EQ(calls, expected_run());
}

TEST(Messages, LieEndToEndSixteenBytesEachInOrder) {
  EXPECT_EQ(MESSAGES[MSG2], MESSAGES[MSG1] + 16);
  EXPECT_EQ(MESSAGES[MSG3], MESSAGES[MSG2] + 16);
  EXPECT_EQ(MESSAGES[MSG4], MESSAGES[MSG3] + 16);
  const auto* bytes = reinterpret_cast<const char*>(MESSAGES[MSG1]);
  // Each message is 15 characters and a NUL, 4 * 16 = 64 bytes; the explicit lengths keep the
  // strings from stopping at the first NUL.
  EXPECT_EQ(
      std::string(bytes, sizeof MESSAGES),
      std::string("THE #1 MESSAGE.\0THE #2 MESSAGE.\0THE #3 MESSAGE.\0THE #4 MESSAGE.\0", 64));
}

} // namespace
