// SPDX-License-Identifier: MIT
// What the step view says in words: each mnemonic, each BIOS and DOS
// service the image calls, a call's effect and the run's time.
import { BEL, BS, CR, INDEX, LF, TELETYPE, mnemonic } from "../trace_model.js";
import { count, hex } from "./format.js";

// Said where Intel leaves AF undefined: the recording holds what the
// emulated CPU left there, which another 8086 need not.
const AF_UNDEFINED = "Intel leaves AF undefined: the view shows what the emulated CPU left in it, the emulator's choice, which an 8088 need not share.";

// What each mnemonic the image or the BIOS may use does, in a line.
const MNEMONICS = {
  mov: "mov copies its second operand into its first (a register or memory); no flag changes.",
  push: "push lowers SP by 2 and stores the word at SS:SP.",
  pop: "pop loads the word at SS:SP into its operand and raises SP by 2.",
  call: "call pushes the address of the instruction after it (the return address) and jumps to the routine.",
  ret: "ret pops the return address into IP, going back to the instruction after the call.",
  int: "int n pushes FLAGS, CS and IP, clears IF and TF, and jumps to the handler whose address is the vector at 0000:(4·n).",
  iret: "iret pops IP, CS and FLAGS: the way back from an interrupt handler.",
  cmc: "cmc complements the carry flag (CF): a set CF is cleared, a clear one set; no other flag changes.",
  in: "in reads a byte into AL (or a word into AX) from the I/O port it names, DX or a number; no flag changes.",
  out: "out sends AL (or AX) to the I/O port it names, DX or a number; no flag changes.",
  cld: "cld clears the direction flag (DF), so string instructions walk memory upwards.",
  std: "std sets the direction flag (DF), so string instructions walk memory downwards.",
  cli: "cli clears the interrupt flag (IF): the CPU takes no hardware interrupt until sti.",
  sti: "sti sets the interrupt flag (IF): the CPU takes hardware interrupts again.",
  xor: `xor sets each bit of its first operand where the two operands differ; xor of a register with itself makes it 0. Clears OF and CF, sets SF, ZF and PF by the result; ${AF_UNDEFINED}`,
  or: `or sets each bit of its first operand that is set in either operand. Clears OF and CF, sets SF, ZF and PF by the result; ${AF_UNDEFINED}`,
  and: `and keeps each bit of its first operand that is set in both operands. Clears OF and CF, sets SF, ZF and PF by the result; ${AF_UNDEFINED}`,
  test: `test ands its operands only to set the flags, as and does (SF, ZF and PF by the result, OF and CF cleared; ${AF_UNDEFINED.slice(0, -1)}); neither operand changes. test al, al sets ZF when AL is 0.`,
  not: "not inverts every bit of its operand; no flag changes.",
  neg: "neg subtracts its operand from 0, setting the flags as sub does.",
  inc: "inc adds 1 to its operand; sets OF, SF, ZF, AF and PF, leaves CF alone.",
  dec: "dec subtracts 1 from its operand; sets OF, SF, ZF, AF and PF, leaves CF alone.",
  add: "add adds its second operand to its first and sets OF, SF, ZF, AF, PF and CF by the sum.",
  adc: "adc adds its second operand and CF to its first, setting the flags as add does.",
  sub: "sub subtracts its second operand from its first and sets the flags by the difference.",
  sbb: "sbb subtracts its second operand and CF from its first, setting the flags as sub does.",
  cmp: "cmp subtracts its second operand from its first only to set the flags, as sub would; neither operand changes.",
  shl: `shl shifts its operand left by its count, 0s coming in at the bottom: CF takes the last bit shifted out of the top, SF, ZF and PF are set by the result, OF by a shift of 1 (Intel leaves it undefined for other counts); ${AF_UNDEFINED} A count of 0 changes no flag.`,
  shr: `shr shifts its operand right by its count, 0s coming in at the top: CF takes the last bit shifted out of the bottom, SF, ZF and PF are set by the result, OF by a shift of 1 (Intel leaves it undefined for other counts); ${AF_UNDEFINED} A count of 0 changes no flag.`,
  mul: "mul multiplies AL by a byte operand into AX (or AX by a word operand into DX:AX), unsigned; it sets CF and OF when the upper half (AH or DX) is not 0 and clears them when it is. Intel leaves SF, ZF, AF and PF undefined: the view shows what the emulated CPU left in them, the emulator's choice, which an 8088 need not share.",
  xchg: "xchg swaps its two operands.",
  lea: "lea loads the address its memory operand names, not the memory there.",
  cbw: "cbw copies AL's sign bit into every bit of AH.",
  lodsb: "lodsb loads the byte at DS:SI into AL, then moves SI by 1 (up when DF is clear).",
  lodsw: "lodsw loads the word at DS:SI into AX, then moves SI by 2 (up when DF is clear).",
  stosb: "stosb stores AL at ES:DI, then moves DI by 1 (up when DF is clear).",
  movsb: "movsb copies the byte at DS:SI to ES:DI, then moves both by 1 (up when DF is clear).",
  jmp: "jmp jumps: the next instruction is the one it names.",
  je: "je (jz) jumps when ZF is set: the last compare found its operands equal, or the result was 0.",
  jz: "jz (je) jumps when ZF is set: the last result was 0.",
  jne: "jne (jnz) jumps when ZF is clear: the last compare found its operands different, or the result was not 0.",
  jnz: "jnz (jne) jumps when ZF is clear: the last result was not 0.",
  jb: "jb (jc) jumps when CF is set: below, unsigned.",
  jae: "jae (jnc) jumps when CF is clear: above or equal, unsigned.",
  jbe: "jbe jumps when CF or ZF is set: below or equal, unsigned.",
  ja: "ja jumps when CF and ZF are both clear: above, unsigned.",
  jl: "jl jumps when SF differs from OF: less, signed.",
  jge: "jge jumps when SF equals OF: greater or equal, signed.",
  jle: "jle jumps when ZF is set or SF differs from OF: less or equal, signed.",
  jg: "jg jumps when ZF is clear and SF equals OF: greater, signed.",
  js: "js jumps when SF is set: the last result was negative.",
  jns: "jns jumps when SF is clear: the last result was not negative.",
  jcxz: "jcxz jumps when CX is 0; no flag is read.",
  loop: "loop subtracts 1 from CX and jumps while CX is not 0; no flag changes.",
  nop: "nop does nothing but take its time.",
  hlt: "hlt stops the CPU until an interrupt comes.",
  pushf: "pushf pushes FLAGS as this processor reads them.",
  popf: "popf pops a word into FLAGS.",
};

// An instruction's mnemonic explained; a prefix such as rep is said by
// the instruction it repeats.
export function explainMnemonic(entry) {
  const name = mnemonic(entry).split(" ")[0];
  const text = MNEMONICS[name];
  return text ?? `${name}: no explanation of this instruction here.`;
}

// The BIOS and DOS functions the image calls, by interrupt and AH.
export function explainService(number, ah) {
  if (number === 0x10 && ah === TELETYPE) {
    return "INT 10h, function 0Eh (AH=0Eh), the BIOS teletype: shows the character in AL at the cursor and moves the cursor on, as a teletype would; BEL (07h) sounds the speaker, BS (08h) moves the cursor back a column, LF (0Ah) moves it down a row (the screen scrolls up on the last row), CR (0Dh) moves it to column 0; those four write no character. BL is the colour in graphics modes. BH names the page on later BIOSes; the IBM PC's, and the open 8088 BIOS, write to the page shown and never read BH.";
  }
  if (number === 0x10 && ah === 0x20) {
    return "INT 10h, function 20h (AH=20h), CLRSCR's one request: the IBM PC BIOS defines no function 20h, and a BIOS that does not know a function returns at once without changing the screen.";
  }
  if (number === 0x10) return `INT 10h, the BIOS video service, function ${hex(ah, 2)}h.`;
  if (number === 0x21 && ah === 0x4c) {
    return "INT 21h, function 4Ch (AH=4Ch), DOS's end of a program: DOS ends the program with AL as its return code and never returns to it.";
  }
  if (number === 0x21) return `INT 21h, DOS, function ${hex(ah, 2)}h.`;
  if (number === 0x20) return "INT 20h, DOS's older end of a program (from DOS 1 on, with CS on the program's PSP): DOS ends the program and never returns to it.";
  return `INT ${hex(number, 2)}h.`;
}

// What a teletype call did: a character is written; a control code writes
// nothing and moves the cursor.
export function callText(call) {
  const registers = `AX=${hex(call.ax)}h BX=${hex(call.bx)}h CX=${hex(call.cx)}h DX=${hex(call.dx)}h`;
  const name = `INT ${hex(call.int, 2)}h ${registers}`;
  if (call.char !== undefined) {
    const c = call.char;
    const cursor = call.cursor ? `row ${call.cursor[0]}, column ${call.cursor[1]}` : "";
    if (c === LF) {
      return call.scrolled
        ? `${name}: the teletype takes LF (0Ah): it writes no character; the cursor was on the last row, so the screen scrolls up a row and the cursor stays at ${cursor}`
        : `${name}: the teletype takes LF (0Ah): it writes no character and moves the cursor down a row, to ${cursor}`;
    }
    if (c === CR) return `${name}: the teletype takes CR (0Dh): it writes no character and moves the cursor to column 0, to ${cursor}`;
    if (c === BEL) return `${name}: the teletype takes BEL (07h): it sounds the speaker and writes no character; the cursor stays at ${cursor}`;
    if (c === BS) return `${name}: the teletype takes BS (08h): it erases nothing and moves the cursor back a column (not past column 0), to ${cursor}`;
    const shown = c >= 0x20 && c < 0x7f ? `“${String.fromCharCode(c)}”` : `${hex(c, 2)}h`;
    return `${name}: the teletype writes ${shown} at row ${call.row}, column ${call.col}` + (call.scrolled ? ", then scrolls the screen up a row" : "");
  }
  if (call.ended) return `${name}: DOS ends the program with return code ${call.code}`;
  const service = call.int === 0x10 ? "the BIOS video service" : call.int === 0x21 ? "DOS" : "a service";
  return `${name}: ${service}, function ${hex(call.ax >> 8, 2)}h`;
}

// The line that says where the run is, for a screen reader as it moves:
// program step `step`, or BIOS step k of `call` inside it.
export function nowText(trace, call, { step, bios: k }) {
  if (k === null) {
    const entry = trace.instruction(step);
    const next = step < trace.total ? trace.instruction(step + 1) : null;
    const made = trace.call(step);
    return (
      `Step ${count(step)} of ${count(trace.total)} ran ${entry.asm}, in ${trace.chain(step).join(" > ")}` +
      (made ? `; ${callText(made)}` : "") +
      (next ? `. Next: ${next.asm}` : ". The run ends here")
    );
  }
  const inside = `In the BIOS, inside step ${count(step)}'s INT 10h`;
  if (call.isEntry(k)) {
    const at = `${hex(call.register(k, INDEX.CS))}:${hex(call.register(k, INDEX.IP))}`;
    return `${inside}: the handler's entry at ${at}, before BIOS step 1 of ${count(call.length)}. Next: ${call.instruction(0).asm}`;
  }
  const entry = call.instruction(k);
  const next = k + 1 < call.length ? call.instruction(k + 1) : null;
  const where = [entry.routine, entry.label !== entry.routine ? entry.label : null].filter(Boolean).join(", ");
  return (
    `${inside}: BIOS step ${count(k + 1)} of ${count(call.length)} ran ${entry.asm} at ${hex(entry.cs)}:${hex(entry.ip)}` +
    (where ? `, in ${where}` : "") +
    (call.depth[k] > 1 ? ` (depth ${call.depth[k]})` : "") +
    (next ? `. Next: ${next.asm}` : ". Its IRET returns to the program: U shows the INT done, → runs the program on")
  );
}

// When the panels' values stand: after step k of the source, or at the
// handler's entry, before a BIOS call's first step.
export const when = (source, k) => (source.isEntry(k) ? "at the handler's entry" : `after this ${source.noun}`);

// Said where a control or the slider leaves the BIOS for the program.
export const leftBios = (step) => `Left the BIOS's steps for the program's: step ${count(step)}.`;

// A step's cycles by their parts, each said as the recording gives it, in
// the order they are said.
const PARTS = {
  base: (n) => `${n} base`,
  setup: (n) => `${n} for the REP's set-up`,
  repeats: (n, times) => `${n} for ${times === 1 ? "this repetition" : `its ${times} repetitions`}`,
  ea: (n) => `${n} EA`,
  bus: (n) => (n === 4 ? "4 for the 8-bit bus's second byte" : `${n} for the 8-bit bus's second bytes of ${n / 4} words`),
  jump: (n) => `${n} for the jump taken`,
  prefix: (n) => `${n} for the prefix`,
};

// "This step took 17 cycles of an 8088: 8 base + 5 EA + 4 for the 8-bit
// bus's second byte." Nothing where the recording gives no parts.
export function cyclesSentence(source, k) {
  const parts = source.cycleParts?.get(k);
  if (!parts) return null;
  const times = (source.register(k - 1, INDEX.CX) - source.register(k, INDEX.CX)) & 0xffff;
  const said = Object.entries(PARTS).filter(([name]) => parts[name]).map(([name, say]) => say(parts[name], times));
  const total = Object.values(parts).reduce((sum, n) => sum + n, 0);
  if (total === 0) return "This step took no cycles of its own: it left a repeated string instruction whose earlier steps hold its time.";
  const base = said.length === 1 && parts.base ? ", all of them its base figure" : `: ${said.join(" + ")}`;
  return `This step took ${count(total)} cycle${total === 1 ? "" : "s"} of an 8088${base}.`;
}

// The run's time: the sum the recording gives, and what it leaves out.
export function timeText(trace, cycles, where = "") {
  if (cycles === null || !trace.clock) return "This recording gives no 8088 cycles, so no time on an IBM PC.";
  const mhz = (trace.clock.crystal_hz / trace.clock.divisor / 1e6).toFixed(2);
  const seconds = trace.seconds(cycles);
  const time = seconds < 1e-3 ? `${Math.round(seconds * 1e6)} µs` : `${(seconds * 1e3).toFixed(1)} ms`;
  // What the cycles leave out is said once, above.
  const head = `At ${mhz} MHz: ${time} so far (${count(cycles)} cycles of an 8088`;
  if (!trace.clock.bios_counted) {
    return `${head}, of the program's own instructions). The ${trace.data.bios} model BIOS runs no PC code, so the time inside its calls is not counted: a real PC's run takes longer.`;
  }
  return `${head}: the program's instructions and the BIOS's inside each call${where}).`;
}

// The small print above the controls: what was recorded, the keys, and
// what the cycles leave out.
export function aboutText(trace) {
  const { image } = trace.data;
  return (
    `Recorded from this page's ${image.file} (${count(image.bytes)} bytes, sha256 ${image.sha256}) ` +
    `on an emulated ${trace.data.cpu} with the ${trace.data.bios} BIOS: ` +
    `${count(trace.total)} instructions, ${count(trace.calls.length)} BIOS and DOS calls. ` +
    "Keys, with the focus here: ← → step, O over, U out, C next call, Home, End; in the source and instruction lists ↑ ↓ move, Enter runs to a line, F9 sets a breakpoint, where a run stops once that line or instruction has run. " +
    "Each step shows the instruction it ran (marked “ran”) and the one that runs next (“next”); registers, stack and memory are as they stand after it." +
    // Intel's figures per instruction, as the recording counts them.
    (trace.clock ? " Its time counts each instruction's 8088 cycles by Intel's timings, without the prefetch queue, wait states or DMA refresh, which a real PC adds." : "")
  );
}

// A breakpoint set (stopping `times` in the run) or cleared.
export function breakpointSaid(what, kind, on, times) {
  if (!on) return `Breakpoint at ${what} cleared.`;
  return `Breakpoint at ${what}: it stops each time ${kind === "line" ? "the line" : "it"} runs, ${count(times)} time${times === 1 ? "" : "s"} in this run.`;
}

// The one line of help beside the controls.
export function helpText(trace) {
  return `With the focus here: ← → step${trace.biosPart ? ", I into the BIOS" : ""}, O over, U out, C next call; F9 on a line or an instruction sets a breakpoint.`;
}

// What Into can do with this recording.
export function biosAboutText(trace) {
  if (trace.biosPart) {
    return (
      "At an INT 10h step, Into (I) steps into the open 8088 BIOS's own code for that call (GPL-3.0-or-later, its source video.inc): its instructions, registers and stack step by step; → and ← step within it, U returns to the caller. " +
      `Its recording (${trace.biosPart.file}, ${count(trace.biosPart.bytes)} bytes) loads the first time you step in.`
    );
  }
  if (trace.data.bios === "real") return "This recording ran the real BIOS but names no BIOS part, so its calls cannot be stepped into.";
  return `This site was built without the open 8088 BIOS, so the run was recorded on the emulator's ${trace.data.bios} model BIOS, which answers each INT 10h in C++ with no PC code to step into: there is no Into.`;
}
