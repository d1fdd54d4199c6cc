// SPDX-License-Identifier: MIT
#pragma once

// One 8-bit character code, handed to the display unchanged.
using Character = unsigned char;

// Characters ended by one zero byte, handed over by address. The zero byte
// ends the Text and is never shown.
using Text = const Character*;

inline constexpr Character LINE_FEED = 0x0A;
inline constexpr Character CARRIAGE_RETURN = 0x0D;
