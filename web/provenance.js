// SPDX-License-Identifier: MIT
// Where a value came from, as the recording links it (revision 3): each
// step's "from" names, for every location it wrote, the locations it read
// to make the value, each with the step that last wrote it. This only
// follows those links; it works nothing out from the instructions.
//
// A location is as the recording writes it: a register part's or a flag's
// name ("AL", "SI", "ZF"), or a memory byte's linear address. A writer is
// a program step (from 1), a BIOS step { step, k } (k indexes the BIOS
// part's steps), the CPU's entry into the real BIOS's call at step n
// { step, k: null, entry: true }, or what stood before the first step:
// "image", "loader", "bios".
import { BiosCall, ENTRY, FLAGS, REGISTERS } from "./trace_model.js";

export const REGISTER_PARTS = ["AL", "AH", "BL", "BH", "CL", "CH", "DL", "DH", "SI", "DI", "BP", "SP", "CS", "DS", "ES", "SS", "IP"];
const FLAG_BITS = Object.fromEntries(FLAGS.map(([name, bit]) => [name, bit]));
const FLAGS_INDEX = REGISTERS.indexOf("FLAGS");
const START_WRITERS = ["image", "loader", "bios"];
export const VIDEO = 0xb8000;
const SCREEN_ROWS = 25;
const SCREEN_COLS = 80;

const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, "0");

// A location from its text: AL, SI, ZF; SEG:OFF in hex; screen:ROW,COL and
// screen:ROW,COL:attr for a cell's character or attribute byte. Returns
// { location } or { error } in words.
export function parseLocation(text) {
  const said = String(text).trim();
  const upper = said.toUpperCase();
  if (upper === "IP") return { error: "IP moves on at every step: ask for what a jump read, a flag or a register" };
  if (REGISTER_PARTS.includes(upper) || upper in FLAG_BITS) return { location: upper };
  if (/^[A-D]X$/.test(upper)) return { error: `${upper} is two locations here: ask for ${upper[0]}L or ${upper[0]}H` };
  let match = /^([0-9A-F]{1,4}):([0-9A-F]{1,4})$/.exec(upper);
  if (match) return { location: parseInt(match[1], 16) * 16 + parseInt(match[2], 16) };
  match = /^SCREEN:(\d{1,3}),(\d{1,3})(:ATTR)?$/.exec(upper);
  if (match) {
    const [row, col] = [Number(match[1]), Number(match[2])];
    if (row < SCREEN_ROWS && col < SCREEN_COLS) return { location: VIDEO + row * 2 * SCREEN_COLS + col * 2 + (match[3] ? 1 : 0) };
    return { error: `the screen has rows 0 to ${SCREEN_ROWS - 1} and columns 0 to ${SCREEN_COLS - 1}, not ${row},${col}` };
  }
  return { error: `“${said}” names no location (a register part as AL or SI, a flag as ZF, SEG:OFF in hex, or screen:ROW,COL)` };
}

// A location as a link writes it back: the screen's cells by row and
// column, a byte of the 64 KB from `segment` by it.
export function locationText(location, segment = null) {
  if (typeof location === "string") return location;
  const cell = location - VIDEO;
  if (cell >= 0 && cell < SCREEN_ROWS * SCREEN_COLS * 2) {
    return `screen:${Math.floor(cell / (2 * SCREEN_COLS))},${(cell >> 1) % SCREEN_COLS}${cell & 1 ? ":attr" : ""}`;
  }
  if (location < 0x500 && location >= 0x400) return `0040:${hex(location - 0x400, 4)}`;
  if (segment !== null && location >= segment * 16 && location < segment * 16 + 0x10000) return `${hex(segment, 4)}:${hex(location - segment * 16, 4)}`;
  return `${hex(location >> 4, 4)}:${hex(location & 15, 4)}`;
}

// Its value in a source (the program's run or a BIOS call) after step k.
// The model BIOS's video memory is in no write: its characters are the
// teletype's screen.
export function valueIn(source, k, location) {
  if (typeof location === "number") {
    const byte = source.byte(k, location);
    const cell = location - VIDEO;
    if (byte !== null || cell < 0 || cell >= SCREEN_ROWS * SCREEN_COLS * 2 || cell & 1) return byte;
    return source.screen(k).cells[cell >> 1] ?? null;
  }
  if (location in FLAG_BITS) return (source.register(k, FLAGS_INDEX) >> FLAG_BITS[location]) & 1;
  if (/^[A-D][LH]$/.test(location)) {
    const word = source.register(k, REGISTERS.indexOf(`${location[0]}X`));
    return location[1] === "H" ? word >> 8 : word & 0xff;
  }
  return source.register(k, REGISTERS.indexOf(location));
}

// A location's width in hex digits: flags are bits, halves and bytes two.
export const digitsOf = (location) => (typeof location === "number" || /^[A-D][LH]$/.test(location) ? 2 : location in FLAG_BITS ? 1 : 4);

// A writer from the recording's form: n, [n, k], [n, "entry"], or a
// start's name.
function readWriter(raw) {
  if (typeof raw === "number") return { step: raw, k: null };
  if (Array.isArray(raw) && raw[1] === "entry") return { step: raw[0], k: null, entry: true };
  if (Array.isArray(raw)) return { step: raw[0], k: raw[1] };
  return { start: raw };
}

// An input from the recording's form: [location, writer], ["imm", v],
// ["port", p], or ["=", writer], the written location itself.
function readInput(raw, written) {
  if (raw[0] === "imm") return { kind: "constant", value: raw[1] };
  if (raw[0] === "port") return { kind: "port", port: raw[1] };
  if (raw[0] === "=") return { kind: "read", location: written, writer: readWriter(raw[1]) };
  return { kind: "read", location: raw[0], writer: readWriter(raw[1]) };
}

// Whether the writer's values are in the BIOS part: its steps, and the
// registers the CPU's entry left.
const inBios = (writer) => writer !== undefined && !writer.start && (writer.k !== null || writer.entry === true);
const writtenOf = (item) => (Array.isArray(item[0]) ? item[0] : [item[0]]);
const sameWriter = (a, b) => a.start === b.start && a.step === b.step && a.k === b.k && !a.entry === !b.entry;

// The steps of one list (the program's, or one call's BIOS steps) that
// wrote each location, by the recording's "from", in order.
function writersIndex(froms) {
  const index = new Map();
  froms.forEach((from, i) => {
    for (const item of from ?? []) {
      for (const location of writtenOf(item)) {
        if (!index.has(location)) index.set(location, []);
        index.get(location).push(i);
      }
    }
  });
  return index;
}

// The last entry of a sorted list at or below `at`, or -1.
function lastAtOrBelow(list, at) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid] <= at) lo = mid + 1;
    else hi = mid;
  }
  return lo ? list[lo - 1] : -1;
}

export class Provenance {
  // trace: the program's run (a Trace); part(): the BIOS part's data, a
  // promise, loaded the first time a link leads into it.
  constructor(trace, part = async () => null) {
    this.trace = trace;
    this.loadPart = part;
    this.part = null;
    this.calls = new Map();
    this.kept = trace.format === 2 && (trace.data.revision ?? 0) >= 3;
  }

  // The BIOS part, loaded once where a question needs it.
  async bios() {
    this.part ??= await this.loadPart();
    return this.part;
  }

  // The BIOS call of program step n, made once.
  call(n) {
    if (!this.calls.has(n)) this.calls.set(n, new BiosCall(this.trace, this.part, n));
    return this.calls.get(n);
  }

  // The program's "from" lists by step (index 0 unused).
  programIndex() {
    this.programWriters ??= writersIndex(this.trace.from);
    return this.programWriters;
  }

  callIndex(n) {
    const call = this.call(n);
    call.writers ??= writersIndex(call.from);
    return call.writers;
  }

  // What stood in a location before the first step: the image's bytes, the
  // BIOS's data area, vectors and video memory, or else DOS's loader's.
  startOf(location) {
    if (typeof location !== "number") return "loader";
    const { base, length } = this.trace.image;
    if (location >= base && location < base + length) return "image";
    return location < 0x500 || location >= 0xa0000 ? "bios" : "loader";
  }

  // The writer of a location as it stands after a state's step: the last
  // step at or before it that wrote it, inside the call first.
  writerAt(location, { step, bios }) {
    if (bios !== null && bios !== undefined && bios !== ENTRY) {
      const call = this.call(step);
      const i = lastAtOrBelow(this.callIndex(step).get(location) ?? [], bios);
      if (i >= 0) return { step, k: call.first + i };
    }
    if (bios !== null && bios !== undefined && this.entryItem(step, location)) return { step, k: null, entry: true };
    const before = bios === null || bios === undefined ? step : step - 1;
    const n = lastAtOrBelow(this.programIndex().get(location) ?? [], before);
    return n > 0 ? { step: n, k: null } : { start: this.startOf(location) };
  }

  // The recording's item for a location its writer wrote, or null.
  derivation(writer, location) {
    if (writer.start) return null;
    let from;
    if (writer.entry) from = this.trace.entry?.get(writer.step);
    else from = writer.k === null ? this.trace.from[writer.step] : this.part.steps[writer.k]?.[5]?.from;
    const item = (from ?? []).find((it) => writtenOf(it).includes(location));
    if (!item) return null;
    const read = (raw) => readInput(raw, location);
    return { written: writtenOf(item), value: (item[1] ?? []).map(read), address: (item[2] ?? []).map(read) };
  }

  // The item of what the CPU's entry into step n's call wrote, or null.
  entryItem(n, location) {
    return (this.trace.entry?.get(n) ?? []).find((it) => writtenOf(it).includes(location)) ?? null;
  }

  // The source and step a writer ran as: the program's run and its step, or
  // its call and the BIOS step inside it.
  // The CPU's entry ran as its INT step.
  placeOf(writer) {
    if (writer.k === null) return [this.trace, writer.step];
    const call = this.call(writer.step);
    return [call, writer.k - call.first];
  }

  // A value as the writer left it.
  valueAfter(writer, location) {
    if (writer.start) return valueIn(this.trace, 0, location) ?? this.call0(location);
    if (writer.entry) return valueIn(this.call(writer.step), ENTRY, location);
    const [source, k] = this.placeOf(writer);
    return valueIn(source, k, location);
  }

  // A start's byte the program's part does not know, as a call found it.
  call0(location) {
    for (const call of this.calls.values()) {
      const value = call.byte(ENTRY, location);
      if (value !== null) return value;
    }
    return null;
  }

  // The input that carries the value on: the read of the location itself
  // (SI of dec si), else the read whose value the writer copied, else the
  // first read; -1 where the value began in this step.
  mainInput(node) {
    const reads = node.derivation.value.map((input, i) => [input, i]).filter(([input]) => input.kind === "read");
    if (!reads.length) return -1;
    const itself = reads.find(([input]) => input.location === node.location);
    const copied = itself ?? reads.find(([input]) => this.valueAfter(input.writer, input.location) === node.value);
    return (copied ?? reads[0])[1];
  }

  // The chain back from a location at a state, one node a step where the
  // value changed hands: { location, writer, value, derivation, main },
  // the last a start or a step whose value began there. Links into the
  // BIOS load its part. Stops at `limit` nodes (more: true). A node's
  // value is worked out when it is read: SP's chain passes through every
  // push and pop of the run.
  async chain(location, state, limit = Infinity) {
    if (state.bios !== null && state.bios !== undefined) await this.bios();
    let writer = this.writerAt(location, state);
    const nodes = [];
    const seen = new Set();
    while (nodes.length < limit) {
      if (inBios(writer) && !(await this.bios())) {
        nodes.push({ location, writer, missing: "bios" });
        return { nodes, more: false };
      }
      const node = { location, writer, derivation: this.derivation(writer, location) };
      // Its inputs' values are read from where they were written.
      if (node.derivation?.value.some((input) => inBios(input.writer)) && !(await this.bios())) node.derivation = null;
      this.lazyValue(node);
      nodes.push(node);
      if (!node.derivation) return { nodes, more: false };
      node.main = this.mainInput(node);
      if (node.main < 0) return { nodes, more: false };
      const next = node.derivation.value[node.main];
      const key = `${next.writer.start ?? `${next.writer.step},${next.writer.entry ? "entry" : next.writer.k}`}|${next.location}`;
      // A link that does not go back in time would loop for ever.
      if (seen.has(key) || sameWriter(next.writer, writer)) return { nodes, more: false, broken: true };
      seen.add(key);
      ({ location, writer } = next);
    }
    return { nodes, more: true };
  }

  // A node's value as its writer left it, worked out once, when asked.
  lazyValue(node) {
    let value;
    Object.defineProperty(node, "value", {
      enumerable: true,
      get: () => {
        if (value === undefined) value = this.valueAfter(node.writer, node.location);
        return value;
      },
    });
  }

  // Each input of a node with the value it held: the values the writer
  // read, as their own writers left them.
  async inputsOf(node) {
    if ([...node.derivation.value, ...node.derivation.address].some((input) => inBios(input.writer))) await this.bios();
    const said = (input) => (input.kind === "read" ? { ...input, value: this.valueAfter(input.writer, input.location) } : input);
    return { value: node.derivation.value.map(said), address: node.derivation.address.map(said) };
  }
}

// Whether a source's step k reads or writes a location: by the code
// entry's "reads" and "writes" and the step's "from", and its memory reads
// and writes.
function accesses(source, k, location) {
  const entry = source.instruction(k);
  if (typeof location === "number") {
    return {
      read: source.readsOf(k).some(([address]) => address === location),
      wrote: source.writesOf(k).some(([address]) => address === location) || wroteByFrom(source, k, location),
    };
  }
  return { read: (entry.reads ?? []).includes(location), wrote: (entry.writes ?? []).includes(location) || wroteByFrom(source, k, location) };
}

function wroteByFrom(source, k, location) {
  return (source.from[k] ?? []).some((item) => writtenOf(item).includes(location));
}

// The step before k that last wrote a location, and the first after k that
// reads or writes it, in the same source; null where none.
export function accessesAround(source, k, location) {
  const found = { previousWrite: null, nextRead: null, nextWrite: null };
  for (let j = k - 1; j >= source.start && found.previousWrite === null; --j) if (accesses(source, j, location).wrote) found.previousWrite = j;
  for (let j = Math.max(k + 1, source.start); j <= source.end && (found.nextRead === null || found.nextWrite === null); ++j) {
    const { read, wrote } = accesses(source, j, location);
    if (read && found.nextRead === null) found.nextRead = j;
    if (wrote && found.nextWrite === null) found.nextWrite = j;
  }
  return found;
}

export { START_WRITERS };
