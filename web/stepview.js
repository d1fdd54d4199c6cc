// SPDX-License-Identifier: MIT
// The step view: the recorded run of ALPHAMSG.COM, one instruction at a
// time, beside the C++ line that made it, the registers, the stack, the
// memory and the teletype's screen. It draws the recording; it emulates
// nothing.
import hljs from "./highlight/core.min.js";
import cpp from "./highlight/cpp.min.js";
import x86asm from "./highlight/x86asm.min.js";
import { CP437 } from "./cp437.js";
import { checkBiosPart, checkRecording } from "./recording_check.js";
import { BEL, BS, BiosCall, CR, FLAGS, INDEX, LF, REGISTERS, TELETYPE, Trace } from "./trace_model.js";

hljs.registerLanguage("cpp", cpp);
hljs.registerLanguage("x86asm", x86asm);

const hex = (value, digits = 4) => value.toString(16).toUpperCase().padStart(digits, "0");
// One formatter for every count: toLocaleString makes one each call.
const COUNT = new Intl.NumberFormat("en-US");
const count = (n) => COUNT.format(n);
const STACK_WORDS = 24;

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === "text") node.textContent = value;
    else if (name === "html") node.innerHTML = value;
    else node.setAttribute(name, value);
  }
  node.append(...children);
  return node;
}

// Text set only where it changes, and into the text node already there:
// a new node is a new layout object, and its whole line is laid out
// again, where a changed one is mended in place.
function setText(node, text) {
  const only = node.firstChild;
  if (only && only === node.lastChild && only.nodeType === Node.TEXT_NODE) {
    if (only.data !== text) only.data = text;
  } else if (node.textContent !== text) {
    node.textContent = text;
  }
}

// Set only where it changes, as setText: a button set to what it was is
// still restyled.
function disable(button, off) {
  if (button.disabled !== off) button.disabled = off;
}

const hidden = (text) => element("span", { class: "steps-sr", text });

// highlight.js colours a whole file; its spans can cross line ends, so each
// line closes what is open at its end and the next one opens it again.
function highlightedLines(text, language) {
  const html = hljs.highlight(text, { language, ignoreIllegals: true }).value;
  const lines = [];
  const open = [];
  let line = "";
  for (const piece of html.split(/(<span[^>]*>|<\/span>|\n)/)) {
    if (piece === "\n") {
      lines.push(line + "</span>".repeat(open.length));
      line = open.join("");
    } else {
      if (piece.startsWith("<span")) open.push(piece);
      else if (piece === "</span>") open.pop();
      line += piece;
    }
  }
  lines.push(line);
  return lines;
}

// A long list (the BIOS's listing has some 1,500 lines) in blocks of rows:
// a mark moved lays out its block again, not every row of the list.
const BLOCK_ROWS = 64;
function longList(attributes, items) {
  const list = element("div", { ...attributes, role: "list" });
  for (let i = 0; i < items.length; i += BLOCK_ROWS) {
    list.append(element("div", { class: "steps-block" }, ...items.slice(i, i + BLOCK_ROWS)));
  }
  return list;
}

// Keeps a marked row in sight inside its own scrolling box, never moving
// the page.
function reveal(box, row) {
  const top = row.offsetTop;
  const bottom = top + row.offsetHeight;
  if (top < box.scrollTop || bottom > box.scrollTop + box.clientHeight) {
    box.scrollTop = Math.max(0, top - (box.clientHeight - row.offsetHeight) / 2);
  }
}

// The "ran" and "next" marks on a list's rows. Each step names the rows it
// marks, and only those whose mark differs from the step shown are
// touched: a row restyled costs the page a layout.
class RowMarks {
  constructor() {
    this.labels = new Map();
  }

  // marks: [row, "ran" or "next"] pairs; a missing row is skipped.
  show(marks) {
    const wanted = new Map();
    for (const [row, kind] of marks) {
      if (!row) continue;
      const had = wanted.get(row);
      wanted.set(row, had && had !== kind ? `${had}, ${kind}` : kind);
    }
    for (const row of this.labels.keys()) if (!wanted.has(row)) paintMark(row, "");
    for (const [row, label] of wanted) if (this.labels.get(row) !== label) paintMark(row, label);
    this.labels = wanted;
  }

  clear() {
    this.show([]);
  }
}

// kinds: "read", "written", both, or "" for none.
function paintByte(cell, kinds) {
  for (const node of [cell.h, cell.c]) {
    node.classList.toggle("read", kinds.includes("read"));
    node.classList.toggle("written", kinds.includes("written"));
  }
  if (kinds) cell.h.title = kinds.replace(" ", " and ");
  else cell.h.removeAttribute("title");
}

function paintMark(row, label) {
  const ran = label.includes("ran");
  row.classList.toggle("ran", ran);
  row.classList.toggle("next", label.includes("next"));
  if (ran) row.setAttribute("aria-current", "step");
  else row.removeAttribute("aria-current");
  setText(row.querySelector(".steps-mark"), label);
}

// A byte as a character where it is one: printable ASCII, or the line
// feed and carriage return, the program's own control codes.
const CONTROL_NAMES = { [LF]: "LF", [CR]: "CR" };
function charOf(byte) {
  if (byte >= 0x20 && byte < 0x7f) return `'${String.fromCharCode(byte)}'`;
  return CONTROL_NAMES[byte] ?? "";
}

// Said where Intel leaves AF undefined: the recording holds what the
// emulated CPU left there, which another 8086 need not.
const AF_UNDEFINED = "Intel leaves AF undefined: the view shows what this run's CPU left in it.";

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
  mul: "mul multiplies AL by a byte operand into AX (or AX by a word operand into DX:AX), unsigned; it sets CF and OF when the upper half (AH or DX) is not 0 and clears them when it is. Intel leaves SF, ZF, AF and PF undefined: the view shows what this run's CPU left in them.",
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

function mnemonicOf(asm) {
  return asm.trim().split(/\s+/)[0].toLowerCase();
}

function explainMnemonic(asm) {
  const text = MNEMONICS[mnemonicOf(asm)];
  return text ?? `${mnemonicOf(asm)}: no explanation of this instruction here.`;
}

// The BIOS and DOS functions the image calls, by interrupt and AH.
function explainService(number, ah) {
  if (number === 0x10 && ah === TELETYPE) {
    return "INT 10h, function 0Eh (AH=0Eh), the BIOS teletype: shows the character in AL at the cursor and moves the cursor on, as a teletype would; BEL (07h) sounds the speaker, BS (08h) moves the cursor back a column, LF (0Ah) moves it down a row (the screen scrolls up on the last row), CR (0Dh) moves it to column 0; those four write nothing. BL is the colour in graphics modes. BH names the page on later BIOSes; the IBM PC's, and the open 8088 BIOS, write to the page shown and never read BH.";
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
function callText(call) {
  const registers = `AX=${hex(call.ax)}h BX=${hex(call.bx)}h CX=${hex(call.cx)}h DX=${hex(call.dx)}h`;
  const name = `INT ${hex(call.int, 2)}h ${registers}`;
  if (call.char !== undefined) {
    const c = call.char;
    const cursor = call.cursor ? `row ${call.cursor[0]}, column ${call.cursor[1]}` : "";
    if (c === LF) {
      return call.scrolled
        ? `${name}: the teletype takes LF (0Ah): it writes nothing; the cursor was on the last row, so the screen scrolls up a row and the cursor stays at ${cursor}`
        : `${name}: the teletype takes LF (0Ah): it writes nothing and moves the cursor down a row, to ${cursor}`;
    }
    if (c === CR) return `${name}: the teletype takes CR (0Dh): it writes nothing and moves the cursor to column 0, to ${cursor}`;
    if (c === BEL) return `${name}: the teletype takes BEL (07h): it sounds the speaker and writes nothing; the cursor stays at ${cursor}`;
    if (c === BS) return `${name}: the teletype takes BS (08h): it erases nothing and moves the cursor back a column (not past column 0), to ${cursor}`;
    const shown = c >= 0x20 && c < 0x7f ? `“${String.fromCharCode(c)}”` : `${hex(c, 2)}h`;
    return `${name}: the teletype writes ${shown} at row ${call.row}, column ${call.col}` + (call.scrolled ? ", then scrolls the screen up a row" : "");
  }
  if (call.ended) return `${name}: DOS ends the program with return code ${call.code}`;
  const service = call.int === 0x10 ? "the BIOS video service" : call.int === 0x21 ? "DOS" : "a service";
  return `${name}: ${service}, function ${hex(call.ax >> 8, 2)}h`;
}

// How many bytes a step's reads or writes are said one by one.
const SAID_BYTES = 24;

const CONTROLS = [
  { id: "first", label: "First", keys: "Home", title: "Go to step 1 (Home)" },
  { id: "back", label: "Back", keys: "ArrowLeft B", title: "Step back (← or B)" },
  { id: "next", label: "Step", keys: "ArrowRight S", title: "Step one instruction (→ or S)" },
  { id: "into", label: "Into", keys: "I", title: "Step into the BIOS's own code of this INT 10h (I)", bios: true },
  { id: "over", label: "Over", keys: "O", title: "Step over a call, stopping at a breakpoint (O)" },
  { id: "out", label: "Out", keys: "U", title: "Step out of this routine, or out of the BIOS to its caller, stopping at a breakpoint (U)" },
  { id: "call", label: "Next call", keys: "C", title: "Run to the next BIOS or DOS call, stopping at a breakpoint (C)" },
  { id: "end", label: "End", keys: "End", title: "Run to the end, stopping at a breakpoint (End)" },
];
const KEYS = {
  Home: "first",
  ArrowLeft: "back",
  b: "back",
  ArrowRight: "next",
  s: "next",
  i: "into",
  o: "over",
  u: "out",
  c: "call",
  End: "end",
};
// Said where a control or the slider leaves the BIOS for the program.
const leftBios = (step) => `Left the BIOS's steps for the program's: step ${count(step)}.`;

// The last row of a stack cut short.
const moreWords = (more, top) => ["steps-why", "", "", false, `and ${count(more)} more words up to ${hex(top)}`];

// The controls that run on and stop at a breakpoint.
const STOPPING = new Set(["over", "out", "call", "end"]);

// A link's #step=N, or #step=N&bios=K for BIOS step K inside step N's
// INT 10h: the step, the BIOS step or null, and why they are not the ones
// asked for when they are not; null for a hash that names no step.
export function readHash(hash, total) {
  const match = /^#step=(.*?)(?:&bios=(.*))?$/s.exec(hash);
  if (!match) return null;
  const decoded = (text) => {
    try {
      return decodeURIComponent(text);
    } catch {
      // A stray % is shown as it was typed.
      return text;
    }
  };
  const asked = decoded(match[1]);
  if (!/^\d+$/.test(asked) || Number(asked) === 0) {
    return { step: 1, bios: null, note: `“#step=${asked}” names no step (a step is a whole number from 1 to ${count(total)}): showing step 1.` };
  }
  const n = Number(asked);
  if (n > total) return { step: total, bios: null, note: `The run has ${count(total)} steps, not ${asked}: showing the last.` };
  if (match[2] === undefined) return { step: n, bios: null, note: "" };
  const bios = decoded(match[2]);
  if (!/^\d+$/.test(bios) || Number(bios) === 0) {
    return { step: n, bios: null, note: `“bios=${bios}” names no BIOS step (a whole number from 1): showing step ${count(n)}.` };
  }
  return { step: n, bios: Number(bios), note: "" };
}

class StepView {
  constructor(root, trace) {
    this.root = root;
    this.trace = trace;
    this.step = 0;
    this.codeBreaks = new Set();
    this.lineBreaks = new Set();
    // The steps a breakpoint stops at, by step number.
    this.breakSteps = new Uint8Array(trace.total + 1);
    this.rowMarks = new RowMarks();
    this.build();
  }

  // Where a control leads from this step, and whether a breakpoint stopped it.
  destination(control) {
    const { trace, step } = this;
    let to;
    switch (control) {
      case "first":
        return { to: 1 };
      case "back":
        return { to: trace.back(step) };
      case "next":
        return { to: trace.next(step) };
      case "over":
        to = trace.over(step);
        break;
      case "out":
        to = trace.out(step);
        break;
      case "call":
        to = trace.nextCall(step);
        break;
      default:
        to = trace.total;
    }
    if (to === null) return { to };
    // Over steps over the call it runs first, whatever marks the call.
    const from = control === "over" && to > step + 1 ? step + 1 : step;
    const stop = trace.firstStep(from, to - 1, (n) => this.breakSteps[n]);
    return stop === null ? { to } : { to: stop, note: `Stopped at a breakpoint: step ${count(stop)}.` };
  }

  // A control with nowhere to go (Out in the outermost routine) stays and
  // says why.
  use(control) {
    if (control === "into") {
      this.into();
      return;
    }
    if (this.bios) {
      // Step, Back and Over move within the BIOS's steps of the call, and
      // Out goes to its INT's step; the rest step the program's steps.
      const { length } = this.bios;
      if (control === "next" && this.biosAt + 1 < length) return this.goBios(this.biosAt + 1);
      if (control === "back") {
        if (this.biosAt > 0) return this.goBios(this.biosAt - 1);
        return this.say("This is the call's first BIOS step: U goes back to the program's INT.");
      }
      // Out stops where the call's IRET has returned, as Out of a routine
      // stops on its ret: the INT's own step, done; Step runs on from there.
      if (control === "out") {
        this.go(this.step, `Out of the BIOS: its IRET has returned, so step ${count(this.step)}'s INT ${hex(0x10, 2)}h is done, and the program's next instruction runs next.`);
        return;
      }
      // Over steps over a call or INT inside the BIOS, by its SP.
      const over = control === "over" ? this.bios.over(this.biosAt) : null;
      if (over !== null) return this.goBios(over, over > this.biosAt + 1 ? `Over: the BIOS's ${this.bios.instruction(this.biosAt + 1).asm} ran and returned, BIOS step ${count(over + 1)}.` : "");
      if (control === "next" || control === "over") {
        const step = this.step;
        this.go(this.trace.next(step), "The BIOS returned with IRET: back in the program.");
        return;
      }
    }
    const left = Boolean(this.bios);
    this.leaveBios();
    const { to, note } = this.destination(control);
    if (to !== null) this.go(to, note || (left ? leftBios(to) : ""));
    else if (control === "out") {
      // The routine running now: after a ret, the one it returned into.
      const { trace, step } = this;
      const now = step < trace.total ? trace.routines[trace.instruction(step + 1).routine].name : trace.chain(step).at(-1);
      this.say(`Out: ${now} is the outermost routine, so no call is open to return from.`);
    }
  }

  // Runs on to the next step that hit(step) picks.
  runTo(hit, what) {
    const to = this.trace.firstStep(this.step, this.trace.total, hit);
    if (to === null) this.say(`${what} does not run after step ${count(this.step)}.`);
    else this.go(to, `Ran to ${what}: step ${count(to)}.`);
  }

  // A note set again is said again; none is set only once.
  say(note) {
    if (note || this.note.firstChild) this.note.textContent = note;
  }

  // Whether step n enters a line, as a debugger stops at a line: it runs
  // an instruction made from the line, and the step before ran none, or
  // jumped back within it (a loop on one line). A line of several
  // instructions is entered once each time it runs, not at each of them.
  entersLine(n, source, line) {
    const { trace } = this;
    const on = (step) => {
      const entry = trace.instruction(step);
      const [from, to] = trace.lines(entry);
      return entry.source === source && line >= from && line <= to;
    };
    return on(n) && (n === 1 || !on(n - 1) || trace.instruction(n).ip <= trace.instruction(n - 1).ip);
  }

  toggleBreak(kind, key, button, what) {
    const set = kind === "code" ? this.codeBreaks : this.lineBreaks;
    if (set.has(key)) set.delete(key);
    else set.add(key);
    button.setAttribute("aria-pressed", String(set.has(key)));
    button.closest("li").classList.toggle("break", set.has(key));
    const { trace } = this;
    const lineOf = (name) => name.split(":").map(Number);
    const lines = [...this.lineBreaks].map(lineOf);
    // This breakpoint's own stops, counted on the same pass, for the note.
    const [source, line] = kind === "line" ? lineOf(key) : [];
    const mine = (n) => (kind === "line" ? this.entersLine(n, source, line) : trace.codeOf[n] === key);
    let times = 0;
    for (let n = 1; n <= trace.total; ++n) {
      const hit = set.has(key) && mine(n);
      times += hit;
      const on = hit || this.codeBreaks.has(trace.codeOf[n]) || lines.some(([s, l]) => this.entersLine(n, s, l));
      this.breakSteps[n] = on ? 1 : 0;
    }
    this.drawMarks();
    // Said as well as shown: the focus stays on the row, whose name is its
    // text, so the note is what a screen reader hears.
    if (!set.has(key)) {
      this.say(`Breakpoint at ${what} cleared.`);
      return;
    }
    this.say(`Breakpoint at ${what}: it stops each time ${kind === "line" ? "the line" : "it"} runs, ${count(times)} time${times === 1 ? "" : "s"} in this run.`);
  }

  // The slider's marks: the steps that run a line or instruction with a
  // breakpoint.
  drawMarks() {
    const { trace } = this;
    const canvas = this.marks;
    const width = Math.max(1, Math.round(canvas.clientWidth * devicePixelRatio));
    canvas.width = width;
    canvas.height = 1;
    const g = canvas.getContext("2d");
    g.clearRect(0, 0, width, 1);
    g.fillStyle = "#a3140b";
    let steps = 0;
    for (let n = 1; n <= trace.total; ++n) {
      if (!this.breakSteps[n]) continue;
      ++steps;
      const x = trace.total === 1 ? 0 : Math.round(((n - 1) / (trace.total - 1)) * (width - 1));
      g.fillRect(Math.max(0, x - 1), 0, 2, 1);
    }
    const breaks = this.codeBreaks.size + this.lineBreaks.size;
    this.marksText.textContent =
      breaks === 0
        ? "No breakpoints: F9 on a line or an instruction sets one."
        : `${breaks} breakpoint${breaks === 1 ? "" : "s"}, stopping at ${count(steps)} step${steps === 1 ? "" : "s"} (marked under the slider).`;
  }

  // A list of rows whose buttons take one Tab stop: ↑ and ↓ move between
  // them, Enter runs to the row, F9 toggles its breakpoint.
  rovingList(list) {
    list.addEventListener("keydown", (event) => {
      const go = event.target.closest(".steps-go");
      if (!go) return;
      const all = [...list.querySelectorAll(".steps-go")];
      const at = all.indexOf(go);
      let to = -1;
      if (event.key === "ArrowDown") to = Math.min(all.length - 1, at + 1);
      else if (event.key === "ArrowUp") to = Math.max(0, at - 1);
      else if (event.key === "PageDown") to = Math.min(all.length - 1, at + 10);
      else if (event.key === "PageUp") to = Math.max(0, at - 10);
      else if (event.key === "F9") {
        event.preventDefault();
        event.stopPropagation();
        go.parentElement.querySelector(".steps-bp").click();
        return;
      } else return;
      event.preventDefault();
      event.stopPropagation();
      go.tabIndex = -1;
      all[to].tabIndex = 0;
      all[to].focus();
    });
    list.addEventListener("focusin", (event) => {
      const go = event.target.closest(".steps-go");
      if (!go) return;
      for (const other of list.querySelectorAll('.steps-go[tabindex="0"]')) if (other !== go) other.tabIndex = -1;
      go.tabIndex = 0;
    });
  }

  // A row with a breakpoint toggle and a button that runs to it.
  runRow(classes, label, content, hit, what, kind, key) {
    const row = element("li", { class: classes });
    const bp = element("button", {
      type: "button",
      class: "steps-bp",
      tabindex: "-1",
      "aria-pressed": "false",
      "aria-label": `Breakpoint at ${what} (F9)`,
      title: `Breakpoint at ${what} (F9)`,
    });
    bp.addEventListener("click", () => this.toggleBreak(kind, key, bp, what));
    const go = element(
      "button",
      { type: "button", class: "steps-go", tabindex: "-1", "aria-keyshortcuts": "Enter F9", title: `Run to the next time ${what} runs (Enter); F9 toggles its breakpoint` },
      ...content,
    );
    go.addEventListener("click", () => this.runTo(hit, what));
    const mark = element("span", { class: "steps-mark" });
    row.append(bp, go, mark);
    row.dataset.label = label;
    return row;
  }

  build() {
    const { trace } = this;
    const { image } = trace.data;
    const calls = trace.calls.length;
    const about = element("p", {
      class: "steps-about",
      text:
        `Recorded from this page's ${image.file} (${count(image.bytes)} bytes, sha256 ${image.sha256}) ` +
        `on an emulated ${trace.data.cpu} with the ${trace.data.bios} BIOS: ` +
        `${count(trace.total)} instructions, ${count(calls)} BIOS and DOS calls. ` +
        "Keys, with the focus here: ← → step, O over, U out, C next call, Home, End; in the source and instruction lists ↑ ↓ move, Enter runs to a line, F9 sets a breakpoint, where a run stops once that line or instruction has run. " +
        "Each step shows the instruction it ran (marked “ran”) and the one that runs next (“next”); registers, stack and memory are as they stand after it." +
        // Intel's figures per instruction, as the recording counts them.
        (trace.clock ? " Its time counts each instruction's 8088 cycles by Intel's timings, without the prefetch queue, wait states or DMA refresh, which a real PC adds." : ""),
    });
    const biosAbout = element("p", {
      class: "steps-about steps-bios-about",
      text: trace.biosPart
        ? "At an INT 10h step, Into (I) steps into the open 8088 BIOS's own code for that call (GPL-3.0-or-later, its source video.inc): its instructions, registers and stack step by step; → and ← step within it, U returns to the caller. " +
          `Its recording (${trace.biosPart.file}, ${count(trace.biosPart.bytes)} bytes) loads the first time you step in.`
        : trace.data.bios === "real"
          ? "This recording ran the real BIOS but names no BIOS part, so its calls cannot be stepped into."
          : `This site was built without the open 8088 BIOS, so the run was recorded on the emulator's ${trace.data.bios} model BIOS, which answers each INT 10h in C++ with no PC code to step into: there is no Into.`,
    });

    const buttons = element("div", { class: "steps-buttons", role: "group", "aria-label": "Step controls" });
    this.buttons = {};
    for (const { id, label, keys, title, bios } of CONTROLS) {
      if (bios && !trace.biosPart) continue;
      const button = element("button", { type: "button", "data-control": id, title, "aria-keyshortcuts": keys, text: label });
      button.addEventListener("click", () => this.use(id));
      buttons.append(button);
      this.buttons[id] = button;
    }
    this.slider = element("input", {
      type: "range",
      min: "1",
      max: String(trace.total),
      value: "1",
      id: "step-slider",
      "aria-label": "Step number",
    });
    this.slider.addEventListener("input", () => {
      const left = Boolean(this.bios);
      const to = Number(this.slider.value);
      this.go(to, left ? leftBios(to) : "");
    });
    this.marks = element("canvas", { class: "steps-marks", "aria-hidden": "true" });
    this.marksText = element("span", { class: "steps-marks-text" });
    const routines = element("div", { class: "steps-routines", role: "group", "aria-label": "Run to a routine" }, element("span", { text: "Run to:" }));
    trace.routines.forEach((routine) => {
      const entries = trace.code.map((entry, c) => (entry.ip === routine.start ? c : -1)).filter((c) => c >= 0);
      const button = element("button", { type: "button", class: "steps-routine-go", title: `Run to the next time ${routine.name} begins`, text: routine.name });
      button.addEventListener("click", () => this.runTo((n) => entries.includes(trace.codeOf[n]), `the start of ${routine.name}`));
      routines.append(button);
    });
    this.now = element("p", { class: "steps-now", id: "step-now", "aria-live": "polite", "aria-atomic": "true" });
    this.time = element("p", { class: "steps-time", id: "step-time" });
    this.note = element("p", { class: "steps-note", role: "status" });

    // Each source line that made code gets a colour of its own, the same on
    // its instructions.
    const colours = new Map();
    const keyOf = (source, line) => `${source}:${line}`;
    const colourOf = (key) => {
      if (!colours.has(key)) colours.set(key, `hsl(${Math.round((colours.size * 137.508) % 360)} 80% 93%)`);
      return colours.get(key);
    };
    trace.code.forEach((entry) => colourOf(keyOf(entry.source, entry.line)));
    // What each INT asks for, by the AH its calls were made with; INT 20h,
    // which this run may never reach, needs none.
    const asked = new Map();
    for (const call of trace.calls) {
      const c = trace.codeOf[call.step];
      if (!asked.has(c)) asked.set(c, new Set());
      asked.get(c).add(call.ax >> 8);
    }
    const servicesAt = (c) => {
      const number = Number.parseInt(/^int\s+0x([0-9a-f]+)/i.exec(trace.code[c].asm)?.[1] ?? "", 16);
      if (Number.isNaN(number)) return [];
      if (number === 0x20) return [explainService(0x20, 0)];
      return [...(asked.get(c) ?? [])].map((ah) => explainService(number, ah));
    };

    this.code = trace.code.map((entry, c) => {
      const what = `${hex(entry.ip)} ${entry.asm}`;
      const row = this.runRow(
        "steps-row",
        what,
        [
          element("span", { class: "steps-addr", text: hex(entry.ip) }),
          element("span", { class: "steps-bytes", text: entry.bytes }),
          element("code", { class: "steps-asm", html: hljs.highlight(entry.asm, { language: "x86asm" }).value }),
        ],
        (n) => trace.codeOf[n] === c,
        what,
        "code",
        c,
      );
      row.style.setProperty("--mark", colourOf(keyOf(entry.source, entry.line)));
      row.querySelector(".steps-go").dataset.explain = [explainMnemonic(entry.asm), ...servicesAt(c)].join(" ");
      return row;
    });
    const codeList = element("ol", { class: "steps-list", "aria-label": "The image's instructions" });
    let routine = -1;
    trace.code.forEach((entry, i) => {
      if (entry.routine !== routine) {
        routine = entry.routine;
        codeList.append(element("li", { class: "steps-routine", text: trace.routines[routine].name }));
      }
      codeList.append(this.code[i]);
    });
    this.code.find(Boolean)?.querySelector(".steps-go").setAttribute("tabindex", "0");
    this.rovingList(codeList);
    this.codeList = codeList;
    this.codeBox = element("div", { class: "steps-scroll" }, codeList);
    this.codeTitle = element("h3", { text: "Instructions" });

    // Which lines made code: a line within an instruction's range.
    const made = new Set();
    for (const entry of trace.code) {
      const [from, to] = trace.lines(entry);
      for (let line = from; line <= to; ++line) made.add(keyOf(entry.source, line));
    }
    this.sourceLines = trace.sources.map((source, s) => {
      const language = /\.asm$/i.test(source.path) ? "x86asm" : "cpp";
      return highlightedLines(source.lines.join("\n"), language).map((html, i) => {
        const line = i + 1;
        const key = keyOf(s, line);
        const content = [element("span", { class: "steps-line", text: String(line) }), element("code", { html })];
        if (!made.has(key)) {
          const row = element("li", { class: "steps-row steps-nocode" }, element("span", { class: "steps-bp-space" }), element("span", { class: "steps-text" }, ...content));
          return row;
        }
        const row = this.runRow("steps-row", `line ${line}`, content, (n) => this.entersLine(n, s, line), `${source.path} line ${line}`, "line", key);
        if (colours.has(key)) row.style.setProperty("--mark", colours.get(key));
        return row;
      });
    });
    // Every file laid out once, one over the other: a step in another file
    // only shows its box, with no layout to redo.
    this.sourceBoxes = trace.sources.map((source, s) => {
      const list = element("ol", { class: "steps-list steps-source", "aria-label": `Source: ${source.path}` }, ...this.sourceLines[s]);
      this.rovingList(list);
      list.querySelector(".steps-go")?.setAttribute("tabindex", "0");
      return element("div", { class: "steps-scroll steps-source-box" }, list);
    });
    this.sourceBox = element("div", { class: "steps-sources" }, ...this.sourceBoxes);
    this.sourceName = element("h3", {});

    // Registers as they stand after the step: hex, decimal, and for AX..DX
    // the byte halves, with a character where a byte is one.
    this.registerCaption = element("caption", {});
    this.registerCells = REGISTERS.map((name) => ({
      hex: element("td", { "data-register": name }),
      dec: element("td", { class: "steps-dec" }),
      halves: element("td", { class: "steps-halves" }),
      row: null,
    }));
    const registerRows = REGISTERS.map((name, i) => {
      const row = element("tr", {}, element("th", { scope: "row", text: name }), this.registerCells[i].hex, this.registerCells[i].dec, this.registerCells[i].halves);
      this.registerCells[i].row = row;
      return row;
    });
    const registerHead = element(
      "thead",
      {},
      element("tr", {}, ...["Name", "Hex", "Decimal", "Bytes"].map((text) => element("th", { scope: "col", text }))),
    );
    this.flagCells = FLAGS.map(([name]) => element("li", { class: "steps-flag", "data-flag": name, tabindex: "0" }));
    this.debugFlags = element("p", { class: "steps-debug-flags" });
    const registers = element(
      "div",
      { class: "steps-panel steps-registers-panel" },
      element("table", { class: "steps-registers" }, this.registerCaption, registerHead, element("tbody", {}, ...registerRows)),
      element("ul", { class: "steps-flags", "aria-label": "Flags after this step, each named in full on hover and focus" }, ...this.flagCells),
      this.debugFlags,
      element("p", { class: "steps-legend", text: "* changed by this step" }),
    );

    this.stackTitle = element("h3", { id: "steps-stack-title" });
    this.stackList = element("ol", { class: "steps-stack", "aria-labelledby": "steps-stack-title" });
    this.explain = element("p", { class: "steps-explain", id: "steps-explain" });
    this.explainTitle = element("h3", { text: "What it does" });
    this.callLine = element("p", { class: "steps-call" });
    this.screenRows = Array.from({ length: trace.data.screen.rows }, () => element("div", { class: "steps-screen-row" }));
    this.screenText = this.screenRows.map(() => null);
    const screen = element("div", { class: "steps-screen", role: "group", "aria-label": "The teletype's screen after this step" }, ...this.screenRows);
    const screenPanel = element("div", { class: "steps-panel steps-screen-panel" }, element("h3", { text: "Screen" }), this.callLine, screen);

    this.buildMemory();

    this.root.replaceChildren(
      this.root.querySelector("h2"),
      about,
      biosAbout,
      element(
        "div",
        { class: "steps-bar" },
        element("div", { class: "steps-controls" }, buttons, element("div", { class: "steps-slide" }, this.slider, this.marks)),
        this.now,
        this.time,
        this.note,
      ),
      element("div", { class: "steps-controls" }, routines, this.marksText),
      element(
        "div",
        { class: "steps-grid" },
        element("div", { class: "steps-panel steps-source-panel" }, this.sourceName, this.sourceBox),
        element("div", { class: "steps-panel steps-code-panel" }, this.codeTitle, this.codeBox),
        registers,
        element("div", { class: "steps-panel steps-explain-panel" }, this.explainTitle, this.explain),
        element("div", { class: "steps-panel steps-stack-panel" }, this.stackTitle, this.stackList),
        this.memoryPanel,
        screenPanel,
      ),
    );
    // The dump and the screen scale their type to their panel's width,
    // given here rather than by a container query: inside a query's
    // container every step's change laid the page out twice, and the width
    // changes only with the window's.
    const widths = new ResizeObserver((entries) => {
      for (const { target, contentRect } of entries) target.style.setProperty("--panel-width", `${contentRect.width}px`);
    });
    widths.observe(this.memoryPanel);
    widths.observe(screenPanel);

    this.root.addEventListener("keydown", (event) => {
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      // On the slider too, so that every key means the same everywhere.
      const control = KEYS[event.key.length === 1 ? event.key.toLowerCase() : event.key];
      if (!control) return;
      event.preventDefault();
      this.use(control);
    });
    // Hover and focus explain what is under them; otherwise the step's own
    // instruction is explained.
    const explainFrom = (event) => {
      const target = event.target.closest?.("[data-explain]");
      if (target && this.root.contains(target)) {
        this.explainTitle.textContent = "What it does";
        this.explain.textContent = target.dataset.explain;
      }
    };
    this.root.addEventListener("mouseover", explainFrom);
    this.root.addEventListener("focusin", explainFrom);
    this.root.addEventListener("mouseleave", () => this.explainStep());
    this.root.addEventListener("focusout", (event) => {
      if (!event.relatedTarget?.closest?.("[data-explain]")) this.explainStep();
    });
    addEventListener("hashchange", () => this.follow(location.hash));
    addEventListener("resize", () => this.drawMarks());
    this.drawMarks();
  }

  // The image's bytes as DEBUG's d shows them: 16 a row, hex then
  // characters, the bytes this step read or wrote marked.
  buildMemory() {
    const { trace } = this;
    const { base, length, partial } = trace.image;
    this.segment = trace.register(0, INDEX.CS);
    const first = base & ~15;
    const end = base + length;
    this.memoryCells = new Map();
    const rows = [];
    for (let line = first; line < end; line += 16) {
      const hexes = [];
      const chars = [];
      for (let a = line; a < line + 16; ++a) {
        const inside = a >= base && a < end;
        const h = element("span", { class: "steps-mb" });
        const c = element("span", { class: "steps-mc" });
        if (inside) this.memoryCells.set(a, { h, c, value: -2 });
        else {
          h.textContent = "  ";
          c.textContent = " ";
        }
        hexes.push(h, a % 16 === 7 ? element("span", { class: "steps-mdash", text: a + 1 < end && a >= base ? "-" : " " }) : " ");
        chars.push(c);
      }
      const names = trace.dataItems
        .filter((item) => {
          const start = this.segment * 16 + item.start;
          return start >= line && start < line + 16;
        })
        .map((item) => item.name)
        .join(" ");
      rows.push(
        element(
          "div",
          { class: "steps-mrow" },
          element("span", { class: "steps-addr", text: `${hex(this.segment)}:${hex((line - this.segment * 16) & 0xffff)}` }),
          "  ",
          ...hexes,
          " ",
          element("span", { class: "steps-mchars" }, ...chars),
          element("span", { class: "steps-mname", text: names }),
        ),
      );
    }
    this.memoryTitle = element("h3", { id: "steps-memory-title" });
    this.memoryWords = element("p", { class: "steps-memory-words" });
    const data = trace.dataItems.map((item) => {
      const source = trace.sources[item.source];
      return element("li", {
        text: `${item.name}: ${hex(this.segment)}:${hex(item.start)} to ${hex(item.end - 1)}` + (source ? `, ${source.path} line ${item.line}` : ""),
      });
    });
    this.memoryPanel = element(
      "div",
      { class: "steps-panel steps-memory-panel" },
      this.memoryTitle,
      element(
        "div",
        // It scrolls at a phone's width: the keyboard can scroll it too.
        { class: "steps-memory", role: "group", "aria-labelledby": "steps-memory-title", tabindex: "0" },
        ...rows,
      ),
      this.memoryWords,
      data.length ? element("ul", { class: "steps-data", "aria-label": "The image's data" }, ...data) : "",
      partial
        ? element("p", { class: "steps-legend", text: "This recording keeps only the code's bytes: the rest shows ?? (unknown)." })
        : "",
    );
    this.memoryMarked = new Map();
  }

  explainStep() {
    const { trace, step } = this;
    if (!step) return;
    const entry = trace.instruction(step);
    const sentences = [explainMnemonic(entry.asm)];
    const interrupt = trace.interrupt(step);
    if (interrupt) {
      const ah = trace.register(step - 1, 0) >> 8;
      const [flags, cs, ip] = interrupt.frame;
      const pushes =
        `FLAGS ${hex(flags[1])}h at SS:${hex(flags[0])}, CS ${hex(cs[1])}h at SS:${hex(cs[0])} and IP ${hex(ip[1])}h at SS:${hex(ip[0])}`;
      const ended = trace.call(step)?.ended;
      if (interrupt.target) {
        sentences.push(
          `This step: the CPU read the vector at 0000:${hex(interrupt.vector)}, ${hex(interrupt.target[0])}:${hex(interrupt.target[1])}; ` +
            `pushed ${pushes}; cleared IF and TF and jumped there.`,
        );
      } else if (!interrupt.recorded) {
        // An older recording keeps no INT of its own: what the CPU pushes
        // follows from the registers, but not what the vector held.
        sentences.push(
          `The CPU reads the vector at 0000:${hex(interrupt.vector)}, pushes ${pushes}, clears IF and TF and jumps to the handler there. ` +
            "This recording, of an older format, keeps neither the vector's value nor the words pushed: those named here follow from the registers before the step.",
        );
      } else {
        // The emulated PC's own BIOS and DOS answer in place of a handler:
        // say what a real PC does, and that this run did not.
        sentences.push(
          `On a real PC the CPU reads the vector at 0000:${hex(interrupt.vector)}, pushes ${pushes}, clears IF and TF and jumps to the handler. ` +
            `Here that vector holds 0000:0000: the emulated PC's own ${interrupt.number === 0x10 ? "BIOS" : "DOS"} answers the call itself and pushes nothing` +
            (ended ? "." : `, and the next step starts at IP ${hex(ip[1])}h with SP as an IRET leaves it.`),
        );
      }
      sentences.push(explainService(interrupt.number, ah));
      if (ended) {
        sentences.push(`DOS did not return: IP shows where the call would have returned (${hex(ip[1])}h), which never runs.`);
      } else if (interrupt.target) {
        sentences.push("The handler returned with IRET, which popped IP, CS and FLAGS: the registers show the state after its return.");
      }
    }
    // A routine that ends where the next begins runs into it: no call is
    // made, so the next one's ret returns from the call open here, where
    // one is (the entry, which nothing called, falls into START).
    const next = step < trace.total ? trace.instruction(step + 1) : null;
    if (next && next.routine !== entry.routine && next.ip === trace.routines[next.routine].start &&
        !/^(call|jmp|ret|int|iret)/.test(entry.asm)) {
      const from = trace.routines[entry.routine].name;
      const into = trace.routines[next.routine].name;
      const open = trace.frameAfter[step] >= 0;
      sentences.push(`${from} falls into ${into}, which begins right after it, without a call` + (open ? `: ${into}'s ret returns to ${from}'s caller.` : "."));
    }
    setText(this.explainTitle, "What this step did");
    setText(this.explain, sentences.filter(Boolean).join(" "));
  }

  // Follows a link's #step=N (and &bios=K): the view comes into sight with
  // the focus, so its keys work at once.
  async follow(hash, first = false) {
    const { trace } = this;
    const asked = readHash(hash, trace.total);
    if (!asked) {
      if (first) this.go(1);
      return;
    }
    // A link into the call already entered moves inside it; any other
    // leaves the BIOS for its step.
    const inCall = this.bios && this.step === asked.step && asked.bios !== null;
    if (!inCall && (first || this.bios || asked.step !== this.step)) this.go(asked.step);
    this.say(asked.note);
    this.root.scrollIntoView({ block: "start" });
    this.slider.focus({ preventScroll: true });
    let normal = `#step=${asked.step}`;
    if (asked.bios !== null) {
      if (!trace.biosSteps.has(asked.step)) {
        this.say(`Step ${count(asked.step)} makes no call the BIOS's steps were recorded for, so it has no BIOS step ${count(asked.bios)}: showing step ${count(asked.step)}.`);
      } else {
        if (!this.bios) await this.into();
        // A step taken while the BIOS's part loaded wins over the link.
        if (!this.bios || this.step !== asked.step) return;
        const k = Math.min(asked.bios, this.bios.length) - 1;
        this.goBios(k, asked.bios > this.bios.length ? `This call has ${count(this.bios.length)} BIOS steps, not ${count(asked.bios)}: showing the last.` : "");
        normal = `#step=${asked.step}&bios=${k + 1}`;
      }
    }
    if (location.hash !== normal) history.replaceState(null, "", normal);
  }

  // Draws step n. Only what changed from the step shown is touched.
  go(n, note = "") {
    this.intoAsked = null;
    this.leaveBios();
    const { trace } = this;
    const step = Math.min(Math.max(1, Math.trunc(n) || 1), trace.total);
    const before = this.step;
    this.step = step;
    this.say(note);
    const entry = trace.instruction(step);
    const next = step < trace.total ? trace.instruction(step + 1) : null;

    // The marks: the instruction and lines the step ran, and those that
    // run next.
    const marks = [];
    const mark = (row, kind) => marks.push([row, kind]);
    const lineRows = (e) => {
      const [from, to] = trace.lines(e);
      const rows = [];
      for (let line = from; line <= to; ++line) rows.push(this.sourceLines[e.source][line - 1]);
      return rows;
    };
    const row = this.code[trace.codeOf[step]];
    mark(row, "ran");
    if (next) mark(this.code[trace.codeOf[step + 1]], "next");
    this.showSourceBox(this.sourceBoxes[entry.source]);
    const ranLines = lineRows(entry);
    ranLines.forEach((r) => mark(r, "ran"));
    if (next && next.source === entry.source) lineRows(next).forEach((r) => mark(r, "next"));
    this.rowMarks.show(marks);
    // The file shown is the one that ran; where the next instruction is in
    // another (after a ret or a call), its place is said beside it.
    const place = (e) => {
      const [from, to] = trace.lines(e);
      return `${trace.sources[e.source].path}, ${from === to ? `line ${from}` : `lines ${from} to ${to}`}`;
    };
    setText(this.sourceName, place(entry) + (next && next.source !== entry.source ? `; next: ${place(next)}` : ""));

    this.drawRegisters(step);
    this.drawStack(step);
    this.drawMemory(step);

    const call = trace.call(step);
    setText(this.callLine, call ? callText(call) : "\u00a0");
    this.drawScreen(step);
    this.explainStep();

    this.slider.value = String(step);
    setText(
      this.now,
      `Step ${count(step)} of ${count(trace.total)} ran ${entry.asm}, in ${trace.chain(step).join(" > ")}` +
      (call ? `; ${callText(call)}` : "") +
      (next ? `. Next: ${next.asm}` : ". The run ends here"),
    );
    const { buttons } = this;
    for (const name of ["first", "back"]) disable(buttons[name], step === 1);
    for (const name of ["next", "end", "call", "over"]) disable(buttons[name], step === trace.total);
    disable(buttons.out, trace.out(step) === null);
    if (buttons.into) disable(buttons.into, !trace.biosSteps.has(step));
    setText(this.time, this.timeText(trace.cyclesAt(step)));
    // A button that has just been disabled drops the focus, and with it the
    // keys: the slider takes it.
    if (document.activeElement?.disabled && this.root.contains(document.activeElement)) this.slider.focus();
    this.root.dataset.step = String(step);
    delete this.root.dataset.bios;
    // A page opened without a link keeps its address until the learner
    // moves, so a reload still opens on the PC.
    if (before || location.hash) this.linkLater();
    reveal(this.codeBox, row);
    reveal(this.sourceBoxes[entry.source], ranLines[0]);
  }

  // The link follows the step shown, inside the BIOS too, once the stepping
  // pauses: a history entry costs a step more than all it draws.
  linkLater() {
    clearTimeout(this.hashTimer);
    this.hashTimer = setTimeout(() => {
      const hash = this.bios ? `#step=${this.step}&bios=${this.biosAt + 1}` : `#step=${this.step}`;
      if (location.hash !== hash) history.replaceState(null, "", hash);
    }, 150);
  }

  // The run's time: the sum the recording gives, and what it leaves out.
  timeText(cycles, where = "") {
    const { trace } = this;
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

  // Into: the BIOS's part loads the first time, checked against the
  // program's part by its sha256 where the browser has a digest, else by
  // its size.
  loadBios() {
    const part = this.trace.biosPart;
    this.biosPart ??= (async () => {
      const response = await fetch(part.file);
      if (!response.ok) throw new Error(`${part.file} is missing (HTTP ${response.status})`);
      const bytes = await response.arrayBuffer();
      if (bytes.byteLength !== part.bytes) throw new Error(`${part.file} has ${count(bytes.byteLength)} bytes, not the ${count(part.bytes)} that trace.json names`);
      let checked = "its size";
      if (globalThis.crypto?.subtle) {
        const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
        const sha256 = Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
        if (sha256 !== part.sha256) throw new Error(`${part.file}'s sha256 is ${sha256}, not the ${part.sha256} that trace.json names`);
        checked = "its sha256";
      }
      const data = JSON.parse(new TextDecoder().decode(bytes));
      if (data.part !== "bios" || data.program?.sha256 !== this.trace.data.image.sha256) throw new Error(`${part.file} is not the BIOS part of this run`);
      checkBiosPart(part.file, data, this.trace.calls, this.trace.biosSteps);
      return { data, checked };
    })();
    this.biosPart.catch(() => {
      this.biosPart = null;
    });
    return this.biosPart;
  }

  async into() {
    const { trace, step } = this;
    if (this.bios || !trace.biosSteps.has(step)) {
      if (!this.bios) this.say(trace.biosPart ? "Into steps into the BIOS at an INT 10h step." : "No BIOS part in this recording: nothing to step into.");
      return;
    }
    // Any step taken while the part loads cancels this Into: coming back
    // to the same step does not step in unasked.
    const asked = {};
    this.intoAsked = asked;
    if (!this.biosLoaded) this.say("Loading the BIOS's steps…");
    let part;
    try {
      part = await this.loadBios();
    } catch (error) {
      if (this.intoAsked === asked) this.say(`The BIOS's steps could not load: ${error.message}`);
      return;
    }
    this.biosLoaded = true;
    if (this.intoAsked !== asked || this.step !== step || this.bios) return;
    // A part that passed its checks and still cannot be shown is said,
    // the program's step shown again: no Into is left waiting.
    try {
      this.buildBios(part.data);
      this.bios = new BiosCall(trace, part.data, step);
      // The program's marks go while the BIOS's code is shown.
      this.rowMarks.clear();
      this.showSourceBox(this.biosSourceBox);
      this.showCodeList(this.biosCodeList, this.codeList);
      setText(this.codeTitle, "The BIOS's instructions (in the order they first ran)");
      this.goBios(0, `Into the BIOS: INT 10h at step ${count(step)} enters it at ${hex(this.bios.instruction(0).cs)}:${hex(this.bios.instruction(0).ip)} (its part checked by ${part.checked}).`);
    } catch (error) {
      this.go(step, `The BIOS's steps could not be shown: ${error.message}`);
    }
  }

  // One file's box is shown; the others stay laid out beneath it, with
  // their contents skipped: no key, screen reader or search reaches them.
  showSourceBox(box) {
    if (this.shownBox === box) return;
    const was = this.shownBox;
    const active = document.activeElement;
    was?.classList.remove("shown");
    box.classList.add("shown");
    this.shownBox = box;
    if (was) this.handFocus(active, was, box);
  }

  // A box just hidden that held the focus (active, as it was before) hands
  // it on, to the list shown in its place or else the slider: focus left in
  // a hidden box falls to the page, and the keys with it.
  handFocus(active, from, to) {
    if (!active || !from.contains(active)) return;
    const roving = to.matches('[tabindex="0"]') ? to : to.querySelector('[tabindex="0"]');
    roving?.focus({ preventScroll: true });
    // A list not laid out yet cannot take it.
    if (document.activeElement !== roving) this.slider.focus({ preventScroll: true });
  }

  // The program's or the BIOS's instructions in the code box, the focus
  // handed on where the other held it.
  showCodeList(shown, hidden) {
    const active = document.activeElement;
    hidden.hidden = true;
    shown.hidden = false;
    this.handFocus(active, hidden, shown);
  }

  leaveBios() {
    if (!this.bios) return;
    this.bios = null;
    this.biosMarks.clear();
    this.showSourceBox(this.sourceBoxes[this.trace.instruction(this.step).source]);
    this.showCodeList(this.codeList, this.biosCodeList);
    setText(this.codeTitle, "Instructions");
    // Every panel is drawn afresh by the program's step that follows.
    for (const cell of this.memoryCells.values()) cell.value = -2;
    this.screenText.fill(null);
  }

  // The BIOS's source and instructions, laid out once.
  buildBios(part) {
    if (this.biosCodeRows) return;
    this.biosPartData = part;
    this.biosSourceRows = part.sources.map((source) =>
      highlightedLines(source.lines.map((line) => line ?? "").join("\n"), "x86asm").map((html, i) =>
        element(
          "div",
          { role: "listitem", class: `steps-row steps-nocode${source.lines[i] === null ? " steps-unlisted" : ""}` },
          element("span", { class: "steps-bp-space" }),
          element("span", { class: "steps-text" }, element("span", { class: "steps-line", text: String(i + 1) }), element("code", { html })),
          element("span", { class: "steps-mark" }),
        ),
      ),
    );
    this.biosSourceLists = part.sources.map((source, s) =>
      // Focusable, so that the keys scroll it: its rows have no buttons.
      longList({ class: "steps-list steps-source", tabindex: "0", "aria-label": `The BIOS's source: ${source.path}` }, this.biosSourceRows[s]),
    );
    this.biosSourceBox = element("div", { class: "steps-scroll steps-source-box" }, ...this.biosSourceLists);
    this.sourceBox.append(this.biosSourceBox);
    this.biosCodeRows = part.code.map((entry) =>
      element(
        "div",
        // What the mnemonic does on hover, as the program's rows say it.
        { role: "listitem", class: "steps-row steps-nocode", "data-explain": explainMnemonic(entry.asm) },
        element("span", { class: "steps-bp-space" }),
        element(
          "span",
          { class: "steps-text" },
          element("span", { class: "steps-addr", text: `${hex(entry.cs)}:${hex(entry.ip)}` }),
          element("span", { class: "steps-bytes", text: entry.bytes }),
          element("code", { class: "steps-asm", html: hljs.highlight(entry.asm, { language: "x86asm" }).value }),
        ),
        element("span", { class: "steps-mark" }),
      ),
    );
    const codeItems = [];
    let routine = null;
    part.code.forEach((entry, c) => {
      if (entry.routine !== routine) {
        routine = entry.routine;
        codeItems.push(element("div", { role: "listitem", class: "steps-routine", text: routine ?? "(outside the listing)" }));
      }
      codeItems.push(this.biosCodeRows[c]);
    });
    this.biosCodeList = longList({ class: "steps-list", tabindex: "0", "aria-label": "The BIOS's instructions", hidden: "" }, codeItems);
    this.codeBox.append(this.biosCodeList);
    this.biosMarks = new RowMarks();
  }

  // A linear address as segment:offset: the BIOS's data area, video
  // memory and the stack by their own segments.
  biosAddress(address, ss) {
    if (address >= 0xb8000 && address < 0xc0000) return `B800:${hex(address - 0xb8000)} (video memory)`;
    if (address >= 0x400 && address < 0x500) return `0040:${hex(address - 0x400)} (BIOS data area)`;
    if (address < 0x400) return `0000:${hex(address)} (vector table)`;
    if (address >= 0xf0000) return `F000:${hex(address - 0xf0000)} (the BIOS's ROM)`;
    if (address >= ss && address < ss + 0x10000) return `SS:${hex(address - ss)}`;
    return `${hex(address >> 4)}:${hex(address & 15)}`;
  }

  // Draws BIOS step k of the call entered.
  goBios(k, note = "") {
    const { trace, bios } = this;
    const step = this.step;
    this.biosAt = k;
    this.say(note);
    const entry = bios.instruction(k);
    const last = k + 1 === bios.length;
    const next = last ? null : bios.instruction(k + 1);
    const marks = [];
    const mark = (row, kind) => marks.push([row, kind]);
    const codeRow = this.biosCodeRows[bios.codeOf[k]];
    mark(codeRow, "ran");
    if (next) mark(this.biosCodeRows[bios.codeOf[k + 1]], "next");
    const sourceRow = entry.source === null ? null : this.biosSourceRows[entry.source][entry.line - 1];
    mark(sourceRow, "ran");
    if (next && next.source === entry.source && next.source !== null) mark(this.biosSourceRows[next.source][next.line - 1], "next");
    this.biosMarks.show(marks);
    const active = document.activeElement;
    this.biosSourceLists.forEach((list, s) => {
      if (list.hidden !== (s !== entry.source)) list.hidden = s !== entry.source;
    });
    // Outside the listing no list is shown, and the slider takes the focus.
    const shownList = this.biosSourceLists[entry.source] ?? this.slider;
    for (const list of this.biosSourceLists) if (list !== shownList) this.handFocus(active, list, shownList);
    const path = entry.source === null ? "outside the BIOS's listing" : this.biosPartData.sources[entry.source].path;
    setText(this.sourceName, `The BIOS's ${path}${entry.line ? `, line ${entry.line}` : ""} (${entry.label ?? "no label"})`);

    this.drawRegisters(k, bios);
    setText(this.registerCaption, "Registers after this BIOS step");

    // The stack from SP up to the caller's SP: what the BIOS pushed, the
    // INT's frame, then the program's words.
    const ss = bios.register(k, INDEX.SS) * 16;
    const sp = bios.register(k, INDEX.SP);
    const caller = trace.register(step - 1, INDEX.SP);
    const written = new Set(bios.writesOf(k).map(([address]) => address));
    const frame = (caller - sp) >> 1;
    const rows = [];
    let address = sp;
    for (; address + 2 <= trace.stackTop && rows.length < STACK_WORDS; address += 2) {
      const low = bios.byte(k, ss + address);
      const high = bios.byte(k, ss + address + 1);
      const value = low === null || high === null ? null : low | (high << 8);
      const changed = written.has(ss + address) || written.has(ss + address + 1);
      const by = Math.max(bios.wroteBy(k, ss + address), bios.wroteBy(k, ss + address + 1));
      let why;
      if (address >= caller) why = address === caller ? "the program's stack, from its SP before the INT" : "the program's stack";
      else if (address >= caller - 6) why = `${["IP", "CS", "FLAGS"][(address - (caller - 6)) >> 1]} pushed by the program's INT 10h (step ${count(step)})`;
      else why = by >= 0 ? `pushed by the BIOS: ${bios.instruction(by).asm}, BIOS step ${count(by + 1)}` : "below the caller's SP, not written in this call";
      rows.push([changed ? "changed" : "", hex(address), value === null ? "????" : hex(value), changed, why]);
    }
    const more = address + 2 <= trace.stackTop ? (trace.stackTop - address) >> 1 : 0;
    if (more) rows.push(moreWords(more, trace.stackTop));
    setText(this.stackTitle, `Stack after this BIOS step, from SP (${hex(sp)}) up: ${Math.max(0, frame) * 2} bytes below the caller's SP`);
    this.showStack(rows);

    // Memory: the image's bytes as the call leaves them, and what this
    // step read and wrote wherever it was.
    trace.seek(step - 1);
    this.showMemoryMarks();
    for (const [address, cell] of this.memoryCells) {
      const byte = bios.byte(k, address);
      const value = byte === null ? -1 : byte;
      if (value === cell.value) continue;
      cell.value = value;
      setText(cell.h, value < 0 ? "??" : hex(value, 2));
      setText(cell.c, value < 0 ? "?" : value >= 0x20 && value < 0x7f ? String.fromCharCode(value) : ".");
    }
    const said = (list) => list.map(([address, value]) => `${this.biosAddress(address, ss)} ${hex(value, 2)}${charOf(value) ? ` ${charOf(value)}` : ""}`);
    const reads = said(bios.readsOf(k));
    const writes = said(bios.writesOf(k));
    setText(this.memoryTitle, "Memory after this BIOS step: the image's bytes");
    setText(
      this.memoryWords,
      (reads.length ? `Read by this BIOS step: ${reads.join(", ")}. ` : "This BIOS step read no memory. ") +
        (writes.length ? `Written by it: ${writes.join(", ")}.` : "It wrote none."),
    );

    // The screen: the program's before the INT, with the video memory the
    // call has written so far; the cursor where the BIOS's data area keeps
    // it (0040:0050, column then row, page 0).
    const { cells, cols, cursor } = trace.screen(step - 1);
    const shownCells = cells.slice();
    for (let i = 0; i < shownCells.length; ++i) {
      const byte = bios.overlay.has(0xb8000 + 2 * i) ? bios.byte(k, 0xb8000 + 2 * i) : null;
      if (byte !== null) shownCells[i] = byte;
    }
    const column = bios.byte(k, 0x450);
    const row = bios.byte(k, 0x451);
    this.drawCells(shownCells, cols, column === null || row === null ? cursor : [row, column]);
    const call = trace.call(step);
    setText(this.callLine, `Inside the BIOS: ${callText(call)}`);

    // What it does, with the values an OUT sends: the registers as the
    // step ran, which the recording holds; it records no port I/O itself.
    const sentences = [explainMnemonic(entry.asm)];
    const port = /^out\s+(dx|0x[0-9a-f]+|\d+),\s*(al|ax)$/i.exec(entry.asm);
    if (port) {
      const dx = port[1].toLowerCase() === "dx" ? bios.register(k - 1, 3) : Number(port[1]);
      const ax = bios.register(k - 1, 0);
      const value = port[2].toLowerCase() === "al" ? hex(ax & 0xff, 2) : hex(ax);
      const name = { 0x3d4: "the CGA's CRTC index register", 0x3d5: "the CGA's CRTC data register", 0x3d8: "the CGA's mode register", 0x3d9: "the CGA's colour register" }[dx];
      sentences.push(`This step sent ${value}h to port ${hex(dx, 3)}h${name ? `, ${name}` : ""} (the values in ${port[2].toUpperCase()} and ${port[1].toUpperCase()} as it ran; the recording keeps no port I/O of its own).`);
    }
    if (bios.depth[k] > 1) sentences.push(`This step runs inside an INT the BIOS made itself (depth ${bios.depth[k]}).`);
    setText(this.explainTitle, "What this BIOS step did");
    setText(this.explain, sentences.filter(Boolean).join(" "));

    const where = [entry.routine, entry.label !== entry.routine ? entry.label : null].filter(Boolean).join(", ");
    setText(
      this.now,
      `In the BIOS, inside step ${count(step)}'s INT 10h: BIOS step ${count(k + 1)} of ${count(bios.length)} ran ${entry.asm} at ${hex(entry.cs)}:${hex(entry.ip)}` +
      (where ? `, in ${where}` : "") +
      (bios.depth[k] > 1 ? ` (depth ${bios.depth[k]})` : "") +
      (next ? `. Next: ${next.asm}` : ". Its IRET returns to the program: U shows the INT done, → runs the program on"),
    );
    setText(this.time, this.timeText(bios.cyclesAt(k), ", up to this BIOS step"));
    disable(this.buttons.back, k === 0);
    for (const name of ["first", "next", "out"]) disable(this.buttons[name], false);
    if (this.buttons.into) disable(this.buttons.into, true);
    if (document.activeElement?.disabled && this.root.contains(document.activeElement)) this.slider.focus();
    this.root.dataset.bios = String(k);
    this.linkLater();
    reveal(this.codeBox, codeRow);
    if (sourceRow) reveal(this.biosSourceBox, sourceRow);
  }

  // A value with its visible star and its words for "changed": nodes made
  // once, their texts set each step.
  changedMark(cell, said) {
    const value = document.createTextNode("");
    const star = element("span", { "aria-hidden": "true" });
    const words = hidden("");
    cell.append(value, star, words);
    return (text, changed) => {
      if (value.data !== text) value.data = text;
      const s = changed ? "*" : "";
      setText(star, s);
      const w = changed ? said : "";
      setText(words, w);
    };
  }

  drawRegisters(step, source = this.trace) {
    const trace = source;
    setText(this.registerCaption, "Registers after this step");
    REGISTERS.forEach((name, i) => {
      const value = trace.register(step, i);
      const changed = value !== trace.register(step - 1, i);
      const cells = this.registerCells[i];
      cells.set ??= this.changedMark(cells.hex, " changed");
      const key = value * 2 + (changed ? 1 : 0);
      if (cells.key === key) return;
      cells.key = key;
      cells.set(hex(value), changed);
      setText(cells.dec, String(value));
      if (i < 4) {
        const half = name[0];
        const said = (b) => `${hex(b, 2)}${charOf(b) ? ` ${charOf(b)}` : ""}`;
        setText(cells.halves, `${half}H ${said(value >> 8)} · ${half}L ${said(value & 0xff)}`);
      }
      cells.row.classList.toggle("changed", changed);
    });
    const flags = trace.register(step, INDEX.FLAGS);
    const flagsBefore = trace.register(step - 1, INDEX.FLAGS);
    const debug = [];
    FLAGS.forEach(([name, bit, full, set, clear], i) => {
      const on = (flags >> bit) & 1;
      const cell = this.flagCells[i];
      const changed = on !== ((flagsBefore >> bit) & 1);
      if (set) debug.push(on ? set : clear);
      const key = on * 2 + (changed ? 1 : 0);
      if (cell.key === key) return;
      cell.key = key;
      cell.set ??= this.changedMark(cell, "");
      const said = `${full} flag (${name}): ${on ? "set" : "clear"}${set ? `, DEBUG shows ${on ? set : clear}` : ""}${changed ? "; changed by this step" : ""}`;
      cell.set(on ? name : name.toLowerCase(), changed);
      setText(cell.lastChild, `: ${said}`);
      cell.title = said;
      cell.dataset.explain = said;
      cell.classList.toggle("changed", changed);
    });
    setText(this.debugFlags, `As DEBUG shows them: ${debug.join(" ")}`);
  }

  // The stack's rows, made once and filled each step.
  stackRow(i) {
    this.stackRows ??= [];
    if (!this.stackRows[i]) {
      const li = element("li", {});
      const address = element("span", { class: "steps-addr" });
      const word = element("span", { class: "steps-word" });
      const why = element("span", { class: "steps-why" });
      li.append(address, word, why);
      this.stackRows[i] = { li, address, set: this.changedMark(word, " written by this step"), why, shown: false };
    }
    return this.stackRows[i];
  }

  drawStack(step) {
    const { trace } = this;
    const bp = trace.register(step, INDEX.BP);
    const { words, more } = trace.stack(step, STACK_WORDS);
    const interrupt = trace.interrupt(step);
    const sp = hex(trace.register(step, INDEX.SP));
    setText(this.stackTitle, interrupt ? `Stack after this step, from SP (${sp}) up, and below it the INT's frame` : `Stack after this step, from SP (${sp}) up`);
    const written = new Set(trace.writesOf(step).map(([address]) => address));
    const ss = trace.register(step, INDEX.SS) * 16;
    const rows = [];
    if (interrupt) {
      // The words the INT pushes lie below SP once the handler has returned;
      // where the emulated PC answered in place of a handler, no frame was
      // written, and the rows say so.
      const names = ["FLAGS", "CS", "IP"];
      const real = Boolean(interrupt.target);
      for (let i = interrupt.frame.length - 1; i >= 0; --i) {
        const [address, value] = interrupt.frame[i];
        const why = real
          ? `${names[i]} pushed by this INT ${hex(interrupt.number, 2)}h for its handler, popped by its IRET`
          : interrupt.recorded
            ? `${names[i]} that INT ${hex(interrupt.number, 2)}h pushes below SP on a real PC (not written in this run)`
            : `${names[i]} that INT ${hex(interrupt.number, 2)}h pushes below SP (this recording does not keep whether it was written)`;
        const wrote = written.has(ss + address) || written.has(ss + address + 1);
        rows.push(["steps-frame", hex(address), hex(value), wrote, why]);
      }
    }
    for (const word of words) {
      const changed = written.has(ss + word.address) || written.has(ss + word.address + 1);
      let what =
        word.returnsInto >= 0
          ? `return into ${trace.routines[word.returnsInto].name} (${trace.instruction(word.step).asm}, step ${count(word.step)})`
          : word.step
            ? `${trace.instruction(word.step).asm}, step ${count(word.step)}`
            : word.value === null
              ? "not written in this run"
              : "as the program found it";
      const offset = word.address - bp;
      if (Math.abs(offset) <= 32 && bp !== 0) what = `[BP${offset === 0 ? "" : offset > 0 ? `+${offset}` : offset}] ${what}`;
      rows.push([changed ? "changed" : "", hex(word.address), word.value === null ? "????" : hex(word.value), changed, what]);
    }
    if (more) rows.push(moreWords(more, trace.stackTop));
    this.showStack(rows);
  }

  showStack(rows) {
    if (rows.length === 0) rows.push(["steps-why", "", "", false, "empty"]);
    rows.forEach(([kind, address, value, changed, why], i) => {
      const row = this.stackRow(i);
      if (row.li.className !== kind) row.li.className = kind;
      setText(row.address, address);
      row.set(value, changed);
      setText(row.why, why);
      // Rows 0 to i-1 are in the list: this one goes after them.
      if (!row.shown) {
        this.stackList.append(row.li);
        row.shown = true;
      }
    });
    for (let i = rows.length; i < (this.stackRows?.length ?? 0); ++i) {
      const row = this.stackRows[i];
      if (row.shown) {
        row.li.remove();
        row.shown = false;
      }
    }
  }

  // The dump's read and written marks, moved by what differs from the
  // step shown. marks: cell → "read", "written" or both.
  showMemoryMarks(marks = new Map()) {
    for (const cell of this.memoryMarked.keys()) if (!marks.has(cell)) paintByte(cell, "");
    for (const [cell, kinds] of marks) if (this.memoryMarked.get(cell) !== kinds) paintByte(cell, kinds);
    this.memoryMarked = marks;
  }

  drawMemory(step) {
    const { trace } = this;
    trace.seek(step);
    setText(this.memoryTitle, "Memory after this step: the image's bytes");
    const marks = new Map();
    for (const [address, cell] of this.memoryCells) {
      const value = trace.known[address] ? trace.memory[address] : -1;
      if (value === cell.value) continue;
      cell.value = value;
      setText(cell.h, value < 0 ? "??" : hex(value, 2));
      setText(cell.c, value < 0 ? "?" : value >= 0x20 && value < 0x7f ? String.fromCharCode(value) : ".");
    }
    // Each byte marked where the dump shows it, and said in words: the
    // first few, since a BIOS call that scrolls writes thousands.
    const said = (list, kind) => {
      let marked = false;
      const words = list.map(([address, value], i) => {
        const cell = this.memoryCells.get(address);
        if (cell) {
          const had = marks.get(cell);
          marks.set(cell, had && had !== kind ? `${had} ${kind}` : kind);
          marked = true;
        }
        if (i >= SAID_BYTES) return null;
        return `${this.place(address)} ${hex(value, 2)}${charOf(value) ? ` ${charOf(value)}` : ""}`;
      });
      const shown = words.filter(Boolean);
      const more = list.length > shown.length ? ` and ${count(list.length - shown.length)} bytes more` : "";
      return { text: shown.join(", ") + more, marked, any: list.length > 0 };
    };
    const reads = said(trace.readsOf(step), "read");
    // The screen's and the BIOS data area's bytes first: a call's stack
    // bytes would hide the one write that shows its character.
    const rank = ([address]) => (address >= 0xb8000 && address < 0xc0000 ? 0 : address >= 0x400 && address < 0x500 ? 1 : 2);
    const writes = said(trace.writesOf(step).sort((a, b) => rank(a) - rank(b)), "written");
    this.showMemoryMarks(marks);
    // An INT step's writes are all its call left written; its reads are the
    // CPU's own, the vector: what a handler read is in its own steps.
    const interrupt = trace.interrupt(step);
    const reader = interrupt ? "the INT itself" : "this step";
    const elsewhere = trace.biosSteps.has(step) ? " (the BIOS's own reads are in its steps: Into)" : interrupt?.target ? " (not what its handler read)" : "";
    const writer = interrupt ? "this step and the call it made" : "this step";
    setText(
      this.memoryWords,
      (reads.any ? `Read by ${reader}${reads.marked ? " (boxed)" : ""}: ${reads.text}${elsewhere}. ` : `${interrupt ? "The INT itself" : "This step"} read no memory the recording names${elsewhere}. `) +
        (writes.any ? `Written by ${writer}${writes.marked ? " (underlined)" : ""}: ${writes.text}.` : "It wrote none."),
    );
  }

  // A linear address as segment:offset: in the program's segment by it, the
  // BIOS's data area and the colour text page by theirs, else by its 64 KB.
  place(address) {
    const base = this.segment * 16;
    if (address >= base && address < base + 0x10000) return `${hex(this.segment)}:${hex(address - base)}`;
    if (address >= 0x400 && address < 0x500) return `0040:${hex(address - 0x400)}`;
    if (address >= 0xb8000 && address < 0xc0000) return `B800:${hex(address - 0xb8000)}`;
    return `${hex((address >> 4) & 0xf000)}:${hex(address & 0xffff)}`;
  }

  drawScreen(step) {
    const { cells, cols, cursor } = this.trace.screen(step);
    this.drawCells(cells, cols, cursor);
  }

  drawCells(cells, cols, cursor) {
    this.screenRows.forEach((node, r) => {
      let text = "";
      for (let c = 0; c < cols; ++c) text += CP437[cells[r * cols + c]];
      const key = r === cursor[0] ? `${text}\n${cursor[1]}` : text;
      if (this.screenText[r] === key) return;
      this.screenText[r] = key;
      if (r === cursor[0]) {
        const at = cursor[1];
        node.replaceChildren(text.slice(0, at), element("span", { class: "steps-cursor", text: text[at] ?? " " }), text.slice(at + 1));
      } else {
        setText(node, text);
      }
    });
  }
}

// Loads the recording into root (the page's step view section).
export async function startStepView(root) {
  const response = await fetch("trace.json");
  if (!response.ok) throw new Error(`trace.json is missing (HTTP ${response.status})`);
  const data = await response.json();
  checkRecording(data);
  const view = new StepView(root, new Trace(data));
  // Ready once it shows what the link names, a BIOS step too.
  await view.follow(location.hash, true);
  return view;
}
