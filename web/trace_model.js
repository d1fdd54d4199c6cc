// SPDX-License-Identifier: MIT
// The recorded run (trace.json, which the recorder writes at build time)
// made ready for stepping: the registers after every step, memory, the
// stack and the teletype's screen at any step, and where each control
// leads. Nothing here touches the page, so the view only draws what this
// computes. What a step shows is built when it is shown: a long run that
// moves SP far keeps only flat arrays of what each step changed.

export const REGISTERS = ["AX", "BX", "CX", "DX", "SI", "DI", "BP", "SP", "IP", "CS", "DS", "ES", "SS", "FLAGS"];
const AX = REGISTERS.indexOf("AX");
const DX = REGISTERS.indexOf("DX");
const SP = REGISTERS.indexOf("SP");
const BP = REGISTERS.indexOf("BP");
const IP = REGISTERS.indexOf("IP");
const CS = REGISTERS.indexOf("CS");
const SS = REGISTERS.indexOf("SS");
const FL = REGISTERS.indexOf("FLAGS");

// The 8086's flags by bit, with their names in full and as DEBUG shows
// them (set, clear); DEBUG shows no trap flag.
export const FLAGS = [
  ["OF", 11, "Overflow", "OV", "NV"],
  ["DF", 10, "Direction", "DN", "UP"],
  ["IF", 9, "Interrupt enable", "EI", "DI"],
  ["TF", 8, "Trap", null, null],
  ["SF", 7, "Sign", "NG", "PL"],
  ["ZF", 6, "Zero", "ZR", "NZ"],
  ["AF", 4, "Auxiliary carry", "AC", "NA"],
  ["PF", 2, "Parity", "PE", "PO"],
  ["CF", 0, "Carry", "CY", "NC"],
];

export const TELETYPE = 0x0e;
export const BEL = 7;
export const BS = 8;
export const LF = 10;
export const CR = 13;

// A recording of format 1 holds FLAGS as the emulator kept them. Bits 12
// to 15 are what a processor reads differently: an 8086 or 80186 reads
// them as ones, an 80286 in real mode as zeros; a 386 as kept.
function flagsAsRead(cpu, flags) {
  if (/^(8086|8088|186|80186)$/.test(cpu)) return flags | 0xf000;
  if (/^(286|80286)$/.test(cpu)) return flags & 0x0fff;
  return flags;
}

function hexBytes(text) {
  const bytes = new Uint8Array(text.length / 2);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(text.slice(2 * i, 2 * i + 2), 16);
  return bytes;
}

// What a recording says of an instruction, from its own fields where it
// has them (revision 2 on); a recording of revision 1 names only its
// disassembly, read here and nowhere else.
const FLOWS = [
  [/^l?call\b/i, "call"],
  [/^(?:ret|retf|retn)\b/i, "ret"],
  [/^iret/i, "iret"],
  [/^int[o3]?\b/i, "int"],
  [/^l?jmp\b/i, "jmp"],
  [/^(?:j\w+|loop\w*)\b/i, "jcc"],
];

export function mnemonic(entry) {
  return entry.mnemonic ?? entry.asm.trim().split(/\s+/)[0].toLowerCase();
}

export function flow(entry) {
  if (entry.flow) return entry.flow;
  return FLOWS.find(([pattern]) => pattern.test(entry.asm))?.[1] ?? "none";
}

// The number an INT raises, null for any other instruction.
export function intNumber(entry) {
  if (entry.int_number !== undefined) return entry.int_number;
  if (flow(entry) !== "int") return null;
  if (/^int3\b/i.test(entry.asm)) return 3;
  if (/^into\b/i.test(entry.asm)) return 4;
  const match = /^int\s+(0x[0-9a-f]+|[0-9a-f]+h|\d+)$/i.exec(entry.asm);
  if (!match) return null;
  const text = match[1];
  return /h$/i.test(text) ? parseInt(text, 16) : Number(text);
}

// An OUT's port and the value it sent, by its opcode (E6/E7 name the port,
// EE/EF take it from DX) and the registers as step k of `source` ran; the
// port a recording gives for the step wins over DX. Null for any other
// instruction.
export function portWrite(source, k, recorded) {
  const entry = source.instruction(k);
  const opcode = parseInt(entry.bytes.slice(0, 2), 16);
  if (![0xe6, 0xe7, 0xee, 0xef].includes(opcode)) return null;
  const fromDx = opcode >= 0xee;
  const port = fromDx ? (recorded ?? source.register(k - 1, DX)) : (entry.port ?? parseInt(entry.bytes.slice(2, 4), 16));
  const ax = source.register(k - 1, AX);
  const word = (opcode & 1) === 1;
  return { port, fromDx, word, value: word ? ax : ax & 0xff };
}

// An IN's port and the value it read, by its opcode (E4/E5 name the port,
// EC/ED take it from DX): the value is AL (or AX) after step k of
// `source`, the port DX before it unless the recording gives one. Null
// for any other instruction.
export function portRead(source, k, recorded) {
  const entry = source.instruction(k);
  const opcode = parseInt(entry.bytes.slice(0, 2), 16);
  if (![0xe4, 0xe5, 0xec, 0xed].includes(opcode)) return null;
  const fromDx = opcode >= 0xec;
  const port = fromDx ? (recorded ?? source.register(k - 1, DX)) : parseInt(entry.bytes.slice(2, 4), 16);
  const ax = source.register(k, AX);
  const word = (opcode & 1) === 1;
  return { port, fromDx, word, value: word ? ax : ax & 0xff };
}

// A string instruction with a repeat prefix (rep movsw) runs as a step
// per repetition, and one more that finds CX at 0 and ends it.
const repeats = (entry) => /^rep/.test(mnemonic(entry));

// The steps of `source` that run the one repeated instruction that step k
// runs, one after another: [first, last]; null where step k runs none.
export function repetitions(source, k) {
  if (source.isEntry(k) || !repeats(source.instruction(k))) return null;
  const code = source.codeIndex(k);
  let first = k;
  let last = k;
  while (first > source.start && source.codeIndex(first - 1) === code) --first;
  while (last < source.end && source.codeIndex(last + 1) === code) ++last;
  return [first, last];
}

// Where Over lands past a repeated instruction that runs next from step
// k: its last repetition, as DEBUG's p runs a rep whole; null where none
// runs next.
function overRepetitions(source, k) {
  if (k + 1 > source.end) return null;
  return repetitions(source, k + 1)?.[1] ?? null;
}

// What step k of `source` did beyond its registers and bytes: whether a
// conditional jump was taken (where the recording does not say, by
// whether the next IP is the instruction after it), the memory operands'
// addresses as [linear address, bytes], and the port an IN or OUT took
// from DX; null where unknown or none.
export function stepFacts(source, k) {
  const recorded = source.recordedFacts.get(k) ?? {};
  const entry = source.instruction(k);
  let taken = recorded.taken ?? null;
  if (taken === null && flow(entry) === "jcc" && k < source.end) {
    taken = source.register(k, IP) !== ((entry.ip + entry.bytes.length / 2) & 0xffff);
  }
  return { taken, ea: recorded.ea ?? null, port: recorded.port ?? null };
}

// The names of a step's cycles' parts, in the order the recording lists
// them.
const CYCLE_PARTS = ["base", "ea", "bus", "jump", "setup", "repeats", "prefix"];

// A step's cycles by their parts, by name: the recording leaves them out
// where the cycles are the base alone.
function partsOf(recorded, cycles) {
  const parts = {};
  (recorded ?? [cycles]).forEach((n, i) => {
    if (n) parts[CYCLE_PARTS[i] ?? `part ${i}`] = n;
  });
  return parts;
}

// Every step's writes, byte by byte, and the way memory moves between any
// two of its steps: step n's (1-based) are entries start[n-1] to start[n].
// An old byte is -1 where the recording does not know it.
class WriteLog {
  constructor(steps, bytes) {
    this.start = new Uint32Array(steps + 1);
    this.address = new Uint32Array(bytes);
    this.value = new Uint8Array(bytes);
    this.old = new Int16Array(bytes);
    this.length = 0;
  }

  // The writes of step n begin here.
  open(n) {
    this.start[n - 1] = this.length;
  }

  add(address, value, old) {
    const i = this.length++;
    this.address[i] = address;
    this.value[i] = value;
    this.old[i] = old;
  }

  // The last step closed: who wrote each byte before each write (0: none).
  close(steps) {
    this.start[steps] = this.length;
    this.writerBefore = new Uint32Array(this.length);
    const last = new Map();
    for (let n = 1; n <= steps; ++n) {
      for (let i = this.start[n - 1]; i < this.start[n]; ++i) {
        this.writerBefore[i] = last.get(this.address[i]) ?? 0;
        last.set(this.address[i], n);
      }
    }
  }

  // [linear address, byte, old byte or null] for step n's writes.
  writesOf(n) {
    const out = [];
    for (let i = this.start[n - 1]; i < this.start[n]; ++i) {
      out.push([this.address[i], this.value[i], this.old[i] < 0 ? null : this.old[i]]);
    }
    return out;
  }

  // Moves memory from after step `from` to after step `to`: put(address,
  // byte, writer) redoes a write, and is called with old bytes (-1 for
  // unknown) and the writer before to undo one. Returns `to`.
  seek(from, to, put) {
    for (let n = from + 1; n <= to; ++n) {
      for (let i = this.start[n - 1]; i < this.start[n]; ++i) put(this.address[i], this.value[i], n);
    }
    for (let n = from; n > to; --n) {
      for (let i = this.start[n] - 1; i >= this.start[n - 1]; --i) put(this.address[i], this.old[i], this.writerBefore[i]);
    }
    return to;
  }
}

const MEMORY_BYTES = 0x110000; // 1 MB and the HMA's 64 KB a segment reaches
const CHECKPOINT_CALLS = 64;

export class Trace {
  // file: the recording's name on the site, for what the view says of it.
  constructor(data, file = "trace.json") {
    if (data.format !== 1 && data.format !== 2) throw new Error(`${file} has format ${data.format}, not 1 or 2`);
    this.file = file;
    this.format = data.format;
    this.code = data.code;
    this.calls = data.calls;
    this.routines = data.routines;
    this.sources = data.sources;
    this.dataItems = data.data ?? [];
    this.cpu = String(data.cpu);
    const steps = data.steps;
    this.total = steps.length;
    const total = this.total;
    // The first and last step, by the names a BIOS call uses too.
    this.start = 1;
    this.end = total;
    this.noun = "step";
    // What the view reads of the rest, without the steps, which go once
    // their contents are in the arrays below.
    this.data = { ...data, steps: undefined };

    this.codeOf = new Uint32Array(total + 1);
    const width = REGISTERS.length;
    // Row N holds the registers after step N; row 0 those before step 1.
    this.registers = new Uint16Array((total + 1) * width);
    REGISTERS.forEach((name, i) => {
      this.registers[i] = data.initial[name];
    });
    const index = Object.fromEntries(REGISTERS.map((name, i) => [name, i]));
    // Each step's writes and reads, byte by byte: step N's are from
    // start[N-1] to start[N]. A write's old byte is -1 where the recording
    // does not know it.
    let writes = 0;
    let reads = 0;
    for (const step of steps) {
      for (const [, bytes] of step.w ?? []) writes += bytes.length / 2;
      if (!step.w) writes += 2 * (step.push?.length ?? 0);
      for (const [, bytes] of step.r ?? []) reads += bytes.length / 2;
    }
    this.log = new WriteLog(total, writes);
    this.readStart = new Uint32Array(total + 1);
    this.readAddress = new Uint32Array(reads);
    this.readValue = new Uint8Array(reads);
    this.ints = new Map();
    // A step's taken, ea and port where the recording gives them.
    this.recordedFacts = new Map();
    // A step's cycles by their parts, from revision 3 on: see partsOf.
    this.cycleParts = new Map();
    const partsRecorded = (data.revision ?? 0) >= 3;
    // The INT 10h steps the real BIOS answered: their range of the BIOS part.
    this.biosSteps = new Map();
    this.biosPart = data.bios_part ?? null;
    // Where each step's written values came from (revision 3), by step.
    this.from = new Array(total + 1);

    this.memory = new Uint8Array(MEMORY_BYTES);
    this.known = new Uint8Array(MEMORY_BYTES);
    if (data.memory) {
      const bytes = hexBytes(data.memory.bytes);
      this.memory.set(bytes, data.memory.base);
      this.known.fill(1, data.memory.base, data.memory.base + bytes.length);
      this.image = { base: data.memory.base, length: bytes.length };
    } else {
      // Format 1 keeps no memory: the code's own bytes are all it says.
      const base = data.initial.CS * 16;
      let end = 0;
      for (const entry of data.code) {
        const bytes = hexBytes(entry.bytes);
        this.memory.set(bytes, base + entry.ip);
        this.known.fill(1, base + entry.ip, base + entry.ip + bytes.length);
        end = Math.max(end, entry.ip + bytes.length);
      }
      this.image = { base: base + 0x100, length: Math.max(0, end - 0x100), partial: true };
    }
    // The memory as it stands before step 1, for writes of format 1 whose
    // old bytes the recording never gave.
    const shadow = new Map();
    const byteAt = (address) => (shadow.has(address) ? shadow.get(address) : this.known[address] ? this.memory[address] : -1);

    const log = this.log;
    let r = 0;
    for (let n = 1; n <= total; ++n) {
      const step = steps[n - 1];
      this.codeOf[n] = step.code;
      this.registers.copyWithin(n * width, (n - 1) * width, n * width);
      for (const [name, value] of Object.entries(step.set)) this.registers[n * width + index[name]] = value;
      log.open(n);
      const add = (address, value, old) => {
        log.add(address, value, old);
        shadow.set(address, value);
      };
      if (step.w) {
        for (const [address, bytes, old] of step.w) {
          const values = hexBytes(bytes);
          const olds = hexBytes(old);
          values.forEach((value, i) => add(address + i, value, olds[i]));
        }
      } else {
        const ss = this.registers[(n - 1) * width + SS] * 16;
        for (const [offset, value] of step.push ?? []) {
          const at = ss + offset;
          add(at, value & 0xff, byteAt(at));
          add(at + 1, value >> 8, byteAt(at + 1));
        }
      }
      this.readStart[n - 1] = r;
      for (const [address, bytes] of step.r ?? []) {
        hexBytes(bytes).forEach((value, i) => {
          this.readAddress[r] = address + i;
          this.readValue[r] = value;
          ++r;
        });
      }
      if (step.int) this.ints.set(n, step.int);
      if (step.taken !== undefined || step.ea || step.port !== undefined) this.recordedFacts.set(n, step);
      if (partsRecorded && typeof step.cycles === "number") this.cycleParts.set(n, partsOf(step.split, step.cycles));
      if (step.bios_steps) this.biosSteps.set(n, step.bios_steps);
      if (step.from) this.from[n] = step.from;
      // What the CPU's entry into a real BIOS's call wrote, by its INT step.
      if (step.entry) (this.entry ??= new Map()).set(n, step.entry);
    }
    log.close(total);
    this.readStart[total] = r;
    // A byte's first write names what it held before step 1, where the
    // image does not: memory is then the same reached from either side.
    for (let i = 0; i < log.length; ++i) {
      const address = log.address[i];
      if (!this.known[address] && log.old[i] >= 0 && !log.writerBefore[i]) {
        this.memory[address] = log.old[i];
        this.known[address] = 1;
      }
    }
    if (this.format === 1) {
      for (let n = 0; n <= total; ++n) {
        this.registers[n * width + FL] = flagsAsRead(this.cpu, this.registers[n * width + FL]);
      }
    }

    // Who last wrote each byte, as memory stands at step `at`.
    this.writer = new Uint32Array(MEMORY_BYTES);
    this.at = 0;

    // The program's stack ends where its SP stood highest once it ran.
    this.stackTop = 0;
    for (let n = 1; n <= total; ++n) this.stackTop = Math.max(this.stackTop, this.register(n, SP));

    // The calls not yet returned from at each step, as a chain of frames:
    // frame f is the call made at frameStep[f], whose return address lies at
    // frameAddress[f]; frameParent[f] the one it was made in, -1 outermost.
    const frameStep = [];
    const frameAddress = [];
    const frameParent = [];
    this.frameAfter = new Int32Array(total + 1).fill(-1);
    let top = -1;
    for (let n = 1; n <= total; ++n) {
      const sp = this.register(n, SP);
      while (top >= 0 && frameAddress[top] < sp) top = frameParent[top];
      if (this.isCall(n)) {
        frameStep.push(n);
        frameAddress.push(sp);
        frameParent.push(top);
        top = frameStep.length - 1;
      }
      this.frameAfter[n] = top;
    }
    this.frameStep = Int32Array.from(frameStep);
    this.frameAddress = Int32Array.from(frameAddress);
    this.frameParent = Int32Array.from(frameParent);

    // The teletype calls and the screen after each: rebuilt from the last
    // checkpoint, never from the start.
    this.teletype = this.calls.filter((call) => call.int === 0x10 && call.ax >> 8 === TELETYPE);
    this.callSteps = Uint32Array.from(this.calls, (call) => call.step);
    this.callOfStep = new Map(this.calls.map((call, i) => [call.step, i]));
    this.checkpoints = [];
    this.screenState = this.#blankScreen();

    // The run's 8088 cycles at the end of each step: the steps' own and,
    // where the BIOS's are counted, each finished call's. Null where the
    // recording gives no cycles for some step (format 1, format 2 before
    // revision 1).
    this.clock = data.clock ?? null;
    const sums = new Float64Array(total + 1);
    let timed = this.clock !== null;
    for (let n = 1; n <= total && timed; ++n) {
      const step = steps[n - 1];
      if (typeof step.cycles !== "number") timed = false;
      let add = step.cycles;
      if (this.clock.bios_counted && step.call !== undefined) {
        const cost = this.calls[step.call].bios?.cycles;
        // A call the real BIOS did not answer (DOS's) costs nothing here.
        if (typeof cost === "number") add += cost;
      }
      sums[n] = sums[n - 1] + add;
    }
    this.cyclesSum = timed ? sums : null;
  }

  // The run's cycles at the end of step N (0 before step 1), null where
  // the recording does not time its steps.
  cyclesAt(step) {
    return this.cyclesSum ? this.cyclesSum[step] : null;
  }

  // Cycles as seconds on the recorded clock (the crystal over its divisor).
  seconds(cycles) {
    return (cycles * this.clock.divisor) / this.clock.crystal_hz;
  }

  register(step, index) {
    return this.registers[step * REGISTERS.length + index];
  }

  // The instruction that step N (1-based) ran.
  instruction(step) {
    return this.code[this.codeOf[step]];
  }

  // The lines an instruction came from: line to line_end.
  lines(entry) {
    return [entry.line, entry.line_end ?? entry.line];
  }

  routineAt(ip) {
    return this.routines.findIndex((routine) => ip >= routine.start && ip < routine.end);
  }

  // The program's run has no entry position: its steps are all shown.
  isEntry() {
    return false;
  }

  isCall(step) {
    return step >= 1 && step <= this.total && flow(this.instruction(step)) === "call";
  }

  // The number the INT at code index c raises, null if it is no INT.
  intNumberAt(c) {
    return intNumber(this.code[c]);
  }

  // The index in code of the instruction step N ran.
  codeIndex(step) {
    return this.codeOf[step];
  }

  // Whether step N is an INT whose call the BIOS part holds the steps of.
  entersBios(step) {
    return this.biosSteps.has(step);
  }

  // Whether a call is still open after step N, one that a ret returns from.
  inCall(step) {
    return this.frameAfter[step] >= 0;
  }

  // The interrupt an INT step raised: its vector's address, the words it
  // pushed and the handler it reached where the recording has them. For a
  // recording of format 1 the pushed words follow from the registers: the
  // FLAGS, CS and IP before it, the IP past the INT.
  interrupt(step) {
    const entry = this.instruction(step);
    const number = intNumber(entry);
    if (number === null) return null;
    const recorded = this.ints.get(step);
    if (recorded) return { number, vector: recorded.vector, target: recorded.target, frame: recorded.frame, recorded: true };
    const sp = this.register(step - 1, SP);
    const frame = [
      [(sp - 2) & 0xffff, this.register(step - 1, FL)],
      [(sp - 4) & 0xffff, this.register(step - 1, CS)],
      [(sp - 6) & 0xffff, (entry.ip + entry.bytes.length / 2) & 0xffff],
    ];
    return { number, vector: 4 * number, target: null, frame, recorded: false };
  }

  // Memory as it stands after step N: writes done or undone from where it
  // stood.
  seek(step) {
    if (this.at === step) return;
    const { memory, known, writer } = this;
    this.at = this.log.seek(this.at, step, (address, value, by) => {
      memory[address] = value < 0 ? 0 : value;
      known[address] = value < 0 ? 0 : 1;
      writer[address] = by;
    });
  }

  // The byte at a linear address after step N, null where unknown.
  byte(step, address) {
    this.seek(step);
    return this.known[address] ? this.memory[address] : null;
  }

  // What step N wrote and read: [linear address, byte] (and the old byte,
  // or null, for writes).
  writesOf(step) {
    return this.log.writesOf(step);
  }

  readsOf(step) {
    const out = [];
    for (let i = this.readStart[step - 1]; i < this.readStart[step]; ++i) out.push([this.readAddress[i], this.readValue[i]]);
    return out;
  }

  // The words from SP up to the stack's top after step N, at most `limit`
  // of them: each "written" by the step `by`, "found" as the program found
  // it, or "unwritten"; a call's word names the routine it returns into.
  // `more` counts the words left out; at an INT step, `frame` holds the
  // words it pushed below SP, each with its name.
  stack(step, limit = Infinity) {
    this.seek(step);
    const ss = this.register(step, SS) * 16;
    const sp = this.register(step, SP);
    const words = [];
    let address = sp;
    for (; address + 2 <= this.stackTop && words.length < limit; address += 2) {
      const low = ss + address;
      const known = this.known[low] && this.known[low + 1];
      const value = known ? this.memory[low] | (this.memory[low + 1] << 8) : null;
      const by = Math.max(this.writer[low], this.writer[low + 1]);
      const returnsInto = by && this.isCall(by) && value !== null ? this.routineAt(value) : -1;
      const kind = by ? "written" : value === null ? "unwritten" : "found";
      words.push({ address, value, kind, by, returnsInto });
    }
    const more = address + 2 <= this.stackTop ? (this.stackTop - address) >> 1 : 0;
    const interrupt = this.interrupt(step);
    const names = ["FLAGS", "CS", "IP"];
    const frame = interrupt ? interrupt.frame.map(([at, value], i) => ({ address: at, value, kind: "frame", name: names[i] })) : [];
    return { sp, words, more, top: this.stackTop, frame, interrupt };
  }

  // The routines step N's instruction ran in, outermost first: by the calls
  // open before it, so that a call counts in its caller and a ret in its
  // routine. A called routine that has run on into the next without a call
  // (NEWLINE into OUTCHAR) is named with the one it ran into.
  chain(step) {
    const frames = [];
    for (let f = this.frameAfter[step - 1]; f >= 0; f = this.frameParent[f]) frames.unshift(f);
    const name = (routine) => (routine >= 0 ? this.routines[routine].name : "?");
    // The routine a call was made from: the one its return address is in.
    const caller = (f) => {
      const call = this.instruction(this.frameStep[f]);
      return this.routineAt(call.ip + call.bytes.length / 2);
    };
    const current = this.instruction(step).routine;
    if (frames.length === 0) return [name(current)];
    const names = [name(caller(frames[0]))];
    frames.forEach((f, i) => {
      const called = this.instruction(this.frameStep[f] + 1).routine;
      const now = i + 1 < frames.length ? caller(frames[i + 1]) : current;
      names.push(called === now ? name(now) : `${name(called)}, which ran on into ${name(now)}`);
    });
    return names;
  }

  // The first step after `from` whose SP is back at `sp` or above: the
  // step that returned from a call made with SP at `sp`.
  #returnTo(from, sp) {
    for (let n = from + 1; n <= this.total; ++n) {
      if (this.register(n, SP) >= sp) return n;
    }
    return this.total;
  }

  // Each control's destination from step N. Stepping over or out of a call
  // lands on the step that returned, so that the instruction that runs next
  // is the caller's one after the call, where DEBUG's p and GDB's finish
  // stop.
  next(step) {
    return Math.min(step + 1, this.total);
  }

  back(step) {
    return Math.max(step - 1, 1);
  }

  over(step) {
    const repeated = overRepetitions(this, step);
    if (repeated !== null) return repeated;
    if (!this.isCall(step + 1)) return this.next(step);
    return this.#returnTo(step + 1, this.register(step, SP));
  }

  // Null where no call is left to return from.
  out(step) {
    const frame = this.frameAfter[step];
    if (frame < 0) return null;
    return this.#returnTo(step, this.frameAddress[frame] + 2);
  }

  nextCall(step) {
    for (let n = step + 1; n <= this.total; ++n) {
      if (this.callOfStep.has(n)) return n;
    }
    return this.total;
  }

  // Whether step n enters a line, as a debugger stops at a line: it runs
  // an instruction made from the line, and the step before ran none, or
  // jumped back within it (a loop on one line). A line of several
  // instructions is entered once each time it runs, not at each of them.
  entersLine(n, source, line) {
    const on = (step) => {
      const entry = this.instruction(step);
      const [from, to] = this.lines(entry);
      return entry.source === source && line >= from && line <= to;
    };
    return on(n) && (n === 1 || !on(n - 1) || this.instruction(n).ip <= this.instruction(n - 1).ip);
  }

  // The first step after `from`, up to `to`, for which hit(step) holds;
  // null where none does.
  firstStep(from, to, hit) {
    for (let n = from + 1; n <= to; ++n) if (hit(n)) return n;
    return null;
  }

  // The call step N made, if it made one.
  call(step) {
    const index = this.callOfStep.get(step);
    return index === undefined ? null : this.calls[index];
  }

  // The screen before step 1: blank, or the earlier lines the run starts
  // below (screen.text, a string per row from the top).
  #blankScreen() {
    const { rows, cols, start, text = [] } = this.data.screen;
    const cells = new Uint8Array(rows * cols).fill(0x20);
    text.slice(0, rows).forEach((line, row) => {
      for (let col = 0; col < Math.min(line.length, cols); ++col) cells[row * cols + col] = line.charCodeAt(col) & 0xff;
    });
    return { done: 0, cells, row: start[0], col: start[1] };
  }

  #teletype(state, call) {
    const { rows, cols } = this.data.screen;
    const down = () => {
      if (state.row + 1 < rows) {
        ++state.row;
      } else {
        state.cells.copyWithin(0, cols);
        state.cells.fill(0x20, (rows - 1) * cols);
      }
    };
    const code = call.char ?? call.ax & 0xff;
    if (code === BEL) return;
    if (code === BS) {
      if (state.col > 0) --state.col;
    } else if (code === LF) {
      down();
    } else if (code === CR) {
      state.col = 0;
    } else {
      state.cells[state.row * cols + state.col] = code;
      if (++state.col === cols) {
        state.col = 0;
        down();
      }
    }
  }

  // The teletype's screen after step N: character codes row by row and the
  // cursor.
  screen(step) {
    let lo = 0;
    let hi = this.teletype.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.teletype[mid].step <= step) lo = mid + 1;
      else hi = mid;
    }
    const want = lo;
    let state = this.screenState;
    if (state.done > want) {
      const c = this.checkpoints[Math.floor(want / CHECKPOINT_CALLS)];
      state = c ? { ...c, cells: c.cells.slice() } : this.#blankScreen();
    }
    while (state.done < want) {
      if (state.done % CHECKPOINT_CALLS === 0 && !this.checkpoints[state.done / CHECKPOINT_CALLS]) {
        this.checkpoints[state.done / CHECKPOINT_CALLS] = { ...state, cells: state.cells.slice() };
      }
      this.#teletype(state, this.teletype[state.done]);
      ++state.done;
    }
    this.screenState = state;
    return { cells: state.cells, cols: this.data.screen.cols, cursor: [state.row, state.col] };
  }
}

// The position inside a BIOS call before its first step: the state the
// INT entered the handler with.
export const ENTRY = -1;

// One call of the real BIOS, from the BIOS part: the registers after
// each of its steps, the memory as it stands (the program's before the INT,
// the INT's frame as it pushed it, and the call's writes so far), the
// depth of the BIOS's own INTs and the run's time. Step k counts from 0,
// the call's first BIOS step; ENTRY is the handler's entry before it,
// whose change from the program's state is the INT's own: its frame
// pushed, its vector read. It answers the questions Trace answers, by the
// same names, so that a panel draws either.
export class BiosCall {
  constructor(trace, part, step) {
    const [first, end] = trace.biosSteps.get(step);
    const call = part.calls.find((c) => c.steps[0] === first && c.steps[1] === end);
    if (!call) throw new Error(`the BIOS part has no call at its steps ${first} to ${end}`);
    this.trace = trace;
    this.part = part;
    this.step = step;
    this.call = call;
    this.first = first;
    this.length = end - first;
    this.start = 0;
    this.end = this.length - 1;
    this.noun = "BIOS step";
    const width = REGISTERS.length;
    const length = this.length;
    // Row 0: before the first BIOS step; row k + 1: after step k.
    this.registers = new Uint16Array((length + 1) * width);
    for (let i = 0; i < width; ++i) this.registers[i] = trace.register(step - 1, i);
    for (const [name, value] of Object.entries(call.entry)) this.registers[REGISTERS.indexOf(name)] = value;
    const steps = part.steps.slice(first, end);
    this.codeOf = new Uint32Array(length);
    this.cyclesSum = new Float64Array(length + 1);
    let writes = 0;
    for (const [, , , , w] of steps) for (const [, bytes] of w ?? []) writes += bytes.length / 2;
    this.log = new WriteLog(length, writes);
    this.reads = [];
    this.recordedFacts = new Map();
    this.cycleParts = new Map();
    this.from = new Array(length);
    const partsRecorded = (part.revision ?? 0) >= 3;
    steps.forEach(([code, cycles, set, r, w, facts], k) => {
      if (facts) this.recordedFacts.set(k, facts);
      if (partsRecorded && typeof cycles === "number") this.cycleParts.set(k, partsOf(facts?.split, cycles));
      if (facts?.from) this.from[k] = facts.from;
      this.codeOf[k] = code;
      this.cyclesSum[k + 1] = this.cyclesSum[k] + (cycles ?? 0);
      const row = (k + 1) * width;
      this.registers.copyWithin(row, k * width, (k + 1) * width);
      for (const [name, value] of Object.entries(set)) this.registers[row + REGISTERS.indexOf(name)] = value;
      if (k + 1 < length) {
        const next = part.code[steps[k + 1][0]];
        this.registers[row + CS] = next.cs;
        this.registers[row + IP] = next.ip;
      }
      this.log.open(k + 1);
      for (const [address, bytes, old] of w ?? []) {
        const olds = hexBytes(old);
        hexBytes(bytes).forEach((value, i) => this.log.add(address + i, value, olds[i]));
      }
      this.reads.push((r ?? []).flatMap(([address, bytes]) => [...hexBytes(bytes)].map((value, i) => [address + i, value])));
    });
    this.log.close(length);
    // What the call's first write of a byte found there, for a byte the
    // program's part does not know.
    this.found = new Map();
    for (let i = 0; i < this.log.length; ++i) if (!this.log.writerBefore[i]) this.found.set(this.log.address[i], this.log.old[i]);
    // After the IRET the registers are the program's after its INT step.
    for (let i = 0; i < width; ++i) this.registers[length * width + i] = trace.register(step, i);
    this.depth = new Uint8Array(length).fill(1);
    for (const [from, to, depth] of call.nested) {
      for (let k = from - first; k < to - first; ++k) this.depth[k] = Math.max(this.depth[k], depth);
    }
    // The caller's SP before the INT, and the INT's frame below it, as the
    // INT pushed it: the program's memory before the INT step holds none of it.
    this.callerSp = trace.register(step - 1, SP);
    this.ss = trace.register(step - 1, SS) * 16;
    this.frame = new Map();
    for (const [offset, value] of trace.interrupt(step)?.frame ?? []) {
      this.frame.set(this.ss + offset, value & 0xff);
      this.frame.set(this.ss + ((offset + 1) & 0xffff), value >> 8);
    }
    // The entry's writes are the frame's bytes, over what the program's
    // memory held there before the INT.
    this.entryWrites = [...this.frame].map(([address, value]) => [address, value, trace.byte(step - 1, address)]);
    // The memory the call has written so far, over the program's.
    this.overlay = new Map();
    this.writer = new Map();
    this.at = 0;
  }

  // Before the entry, the program's registers before its INT.
  register(k, index) {
    if (k < ENTRY) return this.trace.register(this.step - 1, index);
    return this.registers[(k + 1) * REGISTERS.length + index];
  }

  isEntry(k) {
    return k === ENTRY;
  }

  // Where Over from BIOS step K lands: past a call or INT the next step
  // makes, on the step that returns from it (SP back where K left it);
  // past a repeated instruction, on its last repetition; else the next
  // step. Null at the call's last step.
  over(k) {
    if (k + 1 >= this.length) return null;
    const repeated = overRepetitions(this, k);
    if (repeated !== null) return repeated;
    if (!["call", "int"].includes(flow(this.instruction(k + 1)))) return k + 1;
    const sp = this.register(k, SP);
    for (let j = k + 2; j < this.length; ++j) if (this.register(j, SP) >= sp) return j;
    return this.length - 1;
  }

  instruction(k) {
    return this.part.code[this.codeOf[k]];
  }

  codeIndex(k) {
    return this.codeOf[k];
  }

  // The memory after BIOS step k (k = -1: before the first).
  seek(k) {
    const { overlay, writer } = this;
    this.at = this.log.seek(this.at, k + 1, (address, value, by) => {
      overlay.set(address, value);
      if (by) writer.set(address, by - 1);
      else writer.delete(address);
    });
  }

  byte(k, address) {
    this.seek(k);
    if (this.overlay.has(address)) return this.overlay.get(address);
    if (this.frame.has(address)) return this.frame.get(address);
    return this.trace.byte(this.step - 1, address) ?? this.found.get(address) ?? null;
  }

  // The BIOS step of this call that last wrote an address by step k, or -1.
  wroteBy(k, address) {
    this.seek(k);
    return this.writer.get(address) ?? -1;
  }

  // At the entry, the INT's own: its frame written, its vector read.
  writesOf(k) {
    return k === ENTRY ? this.entryWrites : this.log.writesOf(k + 1);
  }

  readsOf(k) {
    return k === ENTRY ? this.trace.readsOf(this.step) : this.reads[k];
  }

  // The words from SP up to the program's stack top after BIOS step k, at
  // most `limit`: each "pushed" by the BIOS (by: its step), the INT's
  // "frame" (name: IP, CS or FLAGS), the "caller"'s, or "unwritten" below
  // the caller's SP.
  stack(k, limit = Infinity) {
    const { ss, callerSp } = this;
    const top = this.trace.stackTop;
    const sp = this.register(k, SP);
    const words = [];
    let address = sp;
    for (; address + 2 <= top && words.length < limit; address += 2) {
      const low = this.byte(k, ss + address);
      const high = this.byte(k, ss + address + 1);
      const value = low === null || high === null ? null : low | (high << 8);
      const by = Math.max(this.wroteBy(k, ss + address), this.wroteBy(k, ss + address + 1));
      let kind = "caller";
      let name = null;
      if (address < callerSp - 6) kind = by >= 0 ? "pushed" : "unwritten";
      else if (address < callerSp) {
        kind = "frame";
        name = ["IP", "CS", "FLAGS"][(address - (callerSp - 6)) >> 1];
      }
      words.push({ address, value, kind, by, name });
    }
    const more = address + 2 <= top ? (top - address) >> 1 : 0;
    return { sp, words, more, top, below: Math.max(0, callerSp - sp) };
  }

  // The screen after BIOS step k: the program's before the INT with the
  // video memory the call has written so far; the cursor where the BIOS's
  // data area keeps it (0040:0050, column then row, page 0).
  screen(k) {
    const { cells, cols, cursor } = this.trace.screen(this.step - 1);
    const shown = cells.slice();
    this.seek(k);
    for (let i = 0; i < shown.length; ++i) {
      const address = 0xb8000 + 2 * i;
      if (this.overlay.has(address)) shown[i] = this.overlay.get(address);
    }
    const column = this.byte(k, 0x450);
    const row = this.byte(k, 0x451);
    return { cells: shown, cols, cursor: column === null || row === null ? cursor : [row, column] };
  }

  // The run's cycles at the end of BIOS step k: the time before the INT,
  // the INT's own entry and the call's steps up to k.
  cyclesAt(k) {
    const { trace, step } = this;
    if (trace.cyclesAt(step) === null) return null;
    // The INT step's sum holds its entry and the whole call.
    const entry = trace.cyclesAt(step) - trace.cyclesAt(step - 1) - this.cyclesSum[this.length];
    return trace.cyclesAt(step - 1) + entry + this.cyclesSum[k + 1];
  }
}

export const INDEX = { AX, CX: REGISTERS.indexOf("CX"), DX, SP, BP, IP, CS, SS, FLAGS: FL };
