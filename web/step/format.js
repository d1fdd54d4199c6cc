// SPDX-License-Identifier: MIT
// How the step view writes numbers, bytes and addresses.
import { CR, INDEX, LF } from "../trace_model.js";

export const hex = (value, digits = 4) => value.toString(16).toUpperCase().padStart(digits, "0");

// One formatter for every count: toLocaleString makes one each call.
const COUNT = new Intl.NumberFormat("en-US");
export const count = (n) => COUNT.format(n);

// A byte as a character where it is one: printable ASCII, or the line
// feed and carriage return, the program's own control codes.
const CONTROL_NAMES = { [LF]: "LF", [CR]: "CR" };
export function charOf(byte) {
  if (byte >= 0x20 && byte < 0x7f) return `'${String.fromCharCode(byte)}'`;
  return CONTROL_NAMES[byte] ?? "";
}

// A byte said with its character where it has one: "41 'A'".
export const byteSaid = (value) => `${hex(value, 2)}${charOf(value) ? ` ${charOf(value)}` : ""}`;

// A linear address as segment:offset: in the program's segment by it, the
// BIOS's data area and the colour text page by theirs, else by its 64 KB.
export function programAddress(address, segment) {
  const base = segment * 16;
  if (address >= base && address < base + 0x10000) return `${hex(segment)}:${hex(address - base)}`;
  if (address >= 0x400 && address < 0x500) return `0040:${hex(address - 0x400)}`;
  if (address >= 0xb8000 && address < 0xc0000) return `B800:${hex(address - 0xb8000)}`;
  return `${hex((address >> 4) & 0xf000)}:${hex(address & 0xffff)}`;
}

// A linear address inside the BIOS as segment:offset: the BIOS's data
// area, video memory and the stack by their own segments, with their names.
export function biosAddress(address, ss) {
  if (address >= 0xb8000 && address < 0xc0000) return `B800:${hex(address - 0xb8000)} (video memory)`;
  if (address >= 0x400 && address < 0x500) return `0040:${hex(address - 0x400)} (BIOS data area)`;
  if (address < 0x400) return `0000:${hex(address)} (vector table)`;
  if (address >= 0xf0000) return `F000:${hex(address - 0xf0000)} (the BIOS's ROM)`;
  if (address >= ss && address < ss + 0x10000) return `SS:${hex(address - ss)}`;
  return `${hex(address >> 4)}:${hex(address & 15)}`;
}

// A linear address as the panels of step k of `source` name it: inside a
// BIOS call by its own segments, else by the program's.
export function placeIn(source, k, address) {
  if (source.callerSp !== undefined) return biosAddress(address, source.register(k, INDEX.SS) * 16);
  return programAddress(address, source.register(0, INDEX.CS));
}
