// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

// The 16-bit registers as the modelled processor shows them.
struct CpuState {
  std::uint16_t ax, bx, cx, dx, si, di, bp, sp, ip, cs, ds, es, ss, flags;
};

// The registers by name, in the order a recording lists them.
inline constexpr std::array<const char*, 14> REGISTER_NAMES{
    "AX", "BX", "CX", "DX", "SI", "DI", "BP", "SP", "IP", "CS", "DS", "ES", "SS", "FLAGS"};

inline std::array<std::uint16_t, 14> register_values(const CpuState& s) {
  return {s.ax, s.bx, s.cx, s.dx, s.si, s.di, s.bp, s.sp, s.ip, s.cs, s.ds, s.es, s.ss, s.flags};
}
