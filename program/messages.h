#pragma once

#include "console/character.h"

// The four message texts, end to end in one object so that their order and
// their 16 bytes each are fixed by the type, not by where a linker puts them.
struct MessageTexts {
  Character MSG1[16];
  Character MSG2[16];
  Character MSG3[16];
  Character MSG4[16];
};

static_assert(sizeof(MessageTexts) == 64, "four texts of 16 bytes, no padding");

extern const MessageTexts MESSAGES;
