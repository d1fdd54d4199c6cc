// SPDX-License-Identifier: MIT
#pragma once

#include "console/character.h"

// 15 Characters and the zero byte.
using MessageText = Character[16];

// MSG1 to MSG4, end to end in one array, so that their order and their 16
// bytes each are fixed by the type, not by where a linker puts them.
// NOLINTNEXTLINE(bugprone-dynamic-static-initializers): constinit says it is not
extern constinit const MessageText MESSAGES[4];

inline constexpr const MessageText& MSG1 = MESSAGES[0];
inline constexpr const MessageText& MSG2 = MESSAGES[1];
inline constexpr const MessageText& MSG3 = MESSAGES[2];
inline constexpr const MessageText& MSG4 = MESSAGES[3];
