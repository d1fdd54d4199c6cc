// SPDX-License-Identifier: MIT
#include "program/messages.h"

// Each literal is 15 Characters and its zero byte: a longer one does not
// compile. Constant data, set when the program is built: nothing runs to
// initialise it.
const MessageText MESSAGES[MESSAGE_COUNT] = {
    "THE #1 MESSAGE.",
    "THE #2 MESSAGE.",
    "THE #3 MESSAGE.",
    "THE #4 MESSAGE.",
};

static_assert(sizeof MESSAGES == 64, "four texts of 16 bytes, end to end");
