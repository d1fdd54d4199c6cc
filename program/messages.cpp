#include "program/messages.h"

// Each literal is 15 Characters and its zero byte: a longer one does not
// compile.
constinit const MessageTexts MESSAGES = {
    "THE #1 MESSAGE.",
    "THE #2 MESSAGE.",
    "THE #3 MESSAGE.",
    "THE #4 MESSAGE.",
};
