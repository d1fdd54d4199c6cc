// SPDX-License-Identifier: MIT
#pragma once

// One 8-bit character code, handed to the display unchanged.
typedef unsigned char Character;

// Characters ended by one zero byte, handed over by address. The zero byte
// ends the Text and is never shown.
typedef const Character* Text;

const Character LINE_FEED = 0x0A;
const Character CARRIAGE_RETURN = 0x0D;
