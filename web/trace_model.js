// SPDX-License-Identifier: MIT
// The recorded run (trace.json, which the recorder writes at build time)
// made ready for stepping: the registers after every step, the stack and
// the teletype's screen at any step, and where each control leads. Nothing
// here touches the page, so the view only draws what this computes.

export const REGISTERS = ["AX", "BX", "CX", "DX", "SI", "DI", "BP", "SP", "IP", "CS", "DS", "ES", "SS", "FLAGS"];
const SP = REGISTERS.indexOf("SP");

// The 8086's flags by bit, as DEBUG names them.
export const FLAGS = [
  ["OF", 11],
  ["DF", 10],
  ["IF", 9],
  ["TF", 8],
  ["SF", 7],
  ["ZF", 6],
  ["AF", 4],
  ["PF", 2],
  ["CF", 0],
];

const TELETYPE = 0x0e;
const BEL = 7;
const BS = 8;
const LF = 10;
const CR = 13;

export class Trace {
  constructor(data) {
    // Format 2 adds memory reads, writes and INT frames to format 1's steps.
    if (data.format !== 2) throw new Error(`trace.json has format ${data.format}, not 2`);
    this.data = data;
    this.code = data.code;
    this.steps = data.steps;
    this.calls = data.calls;
    this.routines = data.routines;
    this.sources = data.sources;
    this.total = data.steps.length;
    // Row N holds the registers after step N; row 0 those before step 1.
    const width = REGISTERS.length;
    this.registers = new Uint16Array((this.total + 1) * width);
    REGISTERS.forEach((name, i) => {
      this.registers[i] = data.initial[name];
    });
    for (let n = 1; n <= this.total; ++n) {
      this.registers.copyWithin(n * width, (n - 1) * width, n * width);
      for (const [name, value] of Object.entries(data.steps[n - 1].set)) {
        this.registers[n * width + REGISTERS.indexOf(name)] = value;
      }
    }
    // The program's stack ends where its SP stood highest once it ran.
    this.stackTop = 0;
    for (let n = 1; n <= this.total; ++n) this.stackTop = Math.max(this.stackTop, this.register(n, SP));
    this.stacks = this.#stacks();
  }

  register(step, index) {
    return this.registers[step * REGISTERS.length + index];
  }

  // The instruction that step N (1-based) ran.
  instruction(step) {
    return this.code[this.steps[step - 1].code];
  }

  routineAt(ip) {
    return this.routines.findIndex((routine) => ip >= routine.start && ip < routine.end);
  }

  isCall(step) {
    return step >= 1 && step <= this.total && /^call\b/i.test(this.instruction(step).asm);
  }

  // The words from SP up to the stack's top after every step, each with the
  // step that pushed it; a call's word is the address it returns to.
  #stacks() {
    const memory = new Map();
    const stacks = [[]];
    for (let n = 1; n <= this.total; ++n) {
      for (const [address, value] of this.steps[n - 1].push ?? []) memory.set(address, { value, step: n });
      const words = [];
      for (let address = this.register(n, SP); address + 2 <= this.stackTop; address += 2) {
        const word = memory.get(address);
        if (word) {
          const returnsInto = this.isCall(word.step) ? this.routineAt(word.value) : -1;
          words.push({ address, value: word.value, step: word.step, returnsInto });
        } else {
          words.push({ address, value: null, step: 0, returnsInto: -1 });
        }
      }
      stacks.push(words);
    }
    return stacks;
  }

  // The routines step N's instruction ran in, outermost first: by the stack
  // before it, so that a call counts in its caller and a ret in its routine.
  chain(step) {
    const names = this.stacks[step - 1]
      .filter((word) => word.returnsInto >= 0)
      .reverse()
      .map((word) => this.routines[word.returnsInto].name);
    names.push(this.routines[this.instruction(step).routine].name);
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
  // lands on the caller's next instruction, the one after the return.
  next(step) {
    return Math.min(step + 1, this.total);
  }

  back(step) {
    return Math.max(step - 1, 1);
  }

  over(step) {
    if (!this.isCall(step + 1)) return this.next(step);
    return this.next(this.#returnTo(step + 1, this.register(step, SP)));
  }

  // Null where no call is left to return from.
  out(step) {
    const frame = this.stacks[step].find((word) => word.returnsInto >= 0);
    if (!frame) return null;
    return this.next(this.#returnTo(step, frame.address + 2));
  }

  nextCall(step) {
    for (let n = step + 1; n <= this.total; ++n) {
      if (this.steps[n - 1].call !== undefined) return n;
    }
    return this.total;
  }

  // The call step N made, if it made one.
  call(step) {
    const index = this.steps[step - 1].call;
    return index === undefined ? null : this.calls[index];
  }

  // The teletype's screen after step N: rows of character codes and the
  // cursor, rebuilt from every teletype call up to it.
  screen(step) {
    const { rows, cols, start } = this.data.screen;
    const cells = Array.from({ length: rows }, () => new Array(cols).fill(0x20));
    let [row, col] = start;
    const down = () => {
      if (row + 1 < rows) {
        ++row;
      } else {
        cells.shift();
        cells.push(new Array(cols).fill(0x20));
      }
    };
    for (const call of this.calls) {
      if (call.step > step) break;
      if (call.int !== 0x10 || call.ax >> 8 !== TELETYPE) continue;
      const code = call.char ?? call.ax & 0xff;
      if (code === BEL) continue;
      if (code === BS) {
        if (col > 0) --col;
      } else if (code === LF) {
        down();
      } else if (code === CR) {
        col = 0;
      } else {
        cells[row][col] = code;
        if (++col === cols) {
          col = 0;
          down();
        }
      }
    }
    return { cells, cursor: [row, col] };
  }
}
