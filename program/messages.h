// SPDX-License-Identifier: MIT
#pragma once

#include "console/character.h"

// 15 Characters and the zero byte.
typedef Character MessageText[16];

// MSG1 to MSG4 name the texts of one array, end to end, so that their
// order and their 16 bytes each are fixed by the type, not by where a
// linker puts them; a name is an index, so no pointer to a text is stored.
enum MessageName { MSG1, MSG2, MSG3, MSG4, MESSAGE_COUNT };

// Its initialiser is constant, so nothing runs to set it: the DOS image's
// layout check finds no table of start-up constructors.
// NOLINTNEXTLINE(bugprone-dynamic-static-initializers): see above
extern const MessageText MESSAGES[MESSAGE_COUNT];
