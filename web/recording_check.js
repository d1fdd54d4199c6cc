// SPDX-License-Identifier: MIT
// The recording's indices, held to the lists they index once, as each part
// loads: an index out of range would leave the view half built ("line
// -3"), or Into waiting for ever. Each refusal names the first entry at
// fault, so the page can say it.

const isIndex = (value, length) => Number.isInteger(value) && value >= 0 && value < length;
const isLine = (value, lines) => Number.isInteger(value) && value >= 1 && value <= lines;
const isRange = (range, length) =>
  Array.isArray(range) && range.length === 2 && isIndex(range[0], length) && Number.isInteger(range[1]) && range[0] < range[1] && range[1] <= length;

// Revision 3's links: each written location with what it was made from.
const NAMES = new Set(["AL", "AH", "BL", "BH", "CL", "CH", "DL", "DH", "SI", "DI", "BP", "SP", "CS", "DS", "ES", "SS", "IP", "CF", "PF", "AF", "ZF", "SF", "TF", "IF", "DF", "OF"]);
const MEMORY_END = 0x110000;
const isLocation = (value) => NAMES.has(value) || (Number.isInteger(value) && value >= 0 && value < MEMORY_END);
const STARTS = new Set(["image", "loader", "bios"]);

class Checked {
  constructor(file, data) {
    this.file = file;
    if (data === null || typeof data !== "object") this.refuse("it holds no object");
  }

  refuse(what) {
    throw new Error(`${this.file} is damaged: ${what}`);
  }

  lists(data, names) {
    for (const name of names) if (!Array.isArray(data[name])) this.refuse(`it has no list ${name}`);
    data.sources.forEach((source, i) => {
      if (!Array.isArray(source?.lines)) this.refuse(`sources[${i}] has no lines`);
    });
  }

  index(value, list, what, listName) {
    if (!isIndex(value, list.length)) this.refuse(`${what} is ${JSON.stringify(value)}, not an index of its ${list.length} ${listName}`);
  }

  // A code entry's registers and flags read and written, where it has them.
  access(entry, what) {
    for (const list of ["reads", "writes"]) {
      if (entry[list] === undefined) continue;
      if (!Array.isArray(entry[list])) this.refuse(`${what}.${list} is not a list`);
      const bad = entry[list].find((name) => !NAMES.has(name));
      if (bad !== undefined) this.refuse(`${what}.${list} holds ${JSON.stringify(bad)}, not a register or flag`);
    }
  }

  // A step's "from": each item [written, value inputs, address inputs];
  // writer(raw, what) refuses a writer that is not an earlier step.
  from(from, what, writer) {
    if (from === undefined) return;
    if (!Array.isArray(from)) this.refuse(`${what} is not a list`);
    from.forEach((item, i) => {
      const at = `${what}[${i}]`;
      if (!Array.isArray(item) || item.length !== 3) this.refuse(`${at} is not [written, value inputs, address inputs]`);
      const written = Array.isArray(item[0]) ? item[0] : [item[0]];
      if (!written.length || !written.every(isLocation)) this.refuse(`${at} writes ${JSON.stringify(item[0])}, not a location`);
      for (const [list, name] of [[item[1], "value"], [item[2], "address"]]) {
        if (!Array.isArray(list)) this.refuse(`${at}'s ${name} inputs are not a list`);
        list.forEach((input, j) => {
          const where = `${at}'s ${name} input ${j}`;
          if (!Array.isArray(input) || input.length !== 2) this.refuse(`${where} is ${JSON.stringify(input)}, not an input`);
          if (input[0] === "=") {
            writer(input[1], where);
          } else if (input[0] === "imm" || input[0] === "port") {
            if (!Number.isInteger(input[1]) || input[1] < 0 || input[1] > 0xffff) this.refuse(`${where} is ${JSON.stringify(input)}, not a 16-bit number`);
          } else if (!isLocation(input[0])) {
            this.refuse(`${where} reads ${JSON.stringify(input[0])}, not a location`);
          } else if (!STARTS.has(input[1])) {
            writer(input[1], where);
          }
        });
      }
    });
  }

  // A source and line, or neither (nullable): a line of that source's.
  place(entry, what, sources, nullable) {
    if (nullable && entry.source === null) {
      if (entry.line !== null && entry.line !== undefined) this.refuse(`${what}.line is ${JSON.stringify(entry.line)} in no source`);
      return;
    }
    this.index(entry.source, sources, `${what}.source`, "sources");
    if (nullable && entry.line === null) return;
    const { path, lines } = sources[entry.source];
    if (!isLine(entry.line, lines.length)) this.refuse(`${what}.line is ${JSON.stringify(entry.line)}, not a line of ${path} (1 to ${lines.length})`);
    if (entry.line_end !== undefined && !isLine(entry.line_end, lines.length)) {
      this.refuse(`${what}.line_end is ${JSON.stringify(entry.line_end)}, not a line of ${path} (1 to ${lines.length})`);
    }
    if (entry.line_end !== undefined && entry.line_end < entry.line) this.refuse(`${what}.line_end is before its line`);
  }
}

// A run's recording (trace.json), the program's part, before the view is
// built from it.
export function checkRecording(data, file = "trace.json") {
  const check = new Checked(file, data);
  check.lists(data, ["sources", "routines", "code", "calls", "steps"]);
  const { sources, routines, code, calls, steps } = data;
  // The links are read only from the revision that has them.
  const linked = data.format === 2 && data.revision >= 3;
  code.forEach((entry, i) => {
    check.index(entry?.routine, routines, `code[${i}].routine`, "routines");
    check.place(entry, `code[${i}]`, sources, false);
    if (linked) check.access(entry, `code[${i}]`);
  });
  (data.data ?? []).forEach((item, i) => check.place(item ?? {}, `data[${i}]`, sources, true));
  calls.forEach((call, i) => {
    if (!isLine(call?.step, steps.length)) check.refuse(`calls[${i}].step is ${JSON.stringify(call?.step)}, not a step of its ${steps.length}`);
  });
  steps.forEach((step, i) => {
    check.index(step?.code, code, `steps[${i}].code`, "instructions");
    if (step.call !== undefined) check.index(step.call, calls, `steps[${i}].call`, "calls");
    if (step.bios_steps !== undefined) {
      if (!data.bios_part) check.refuse(`steps[${i}] has BIOS steps, and there is no BIOS part`);
      if (!isRange(step.bios_steps, Number.MAX_SAFE_INTEGER)) check.refuse(`steps[${i}].bios_steps is ${JSON.stringify(step.bios_steps)}, not a range [first, end]`);
    }
  });
  if (!linked) return;
  steps.forEach((step, i) => {
    // A writer is a step before this one, a BIOS step of a call, or the
    // CPU's entry into a call, [n, "entry"], of an INT step with an entry.
    const stepWriter = (writer, where) => {
      if (Array.isArray(writer) && writer.length === 2 && writer[1] === "entry") {
        if (!isLine(writer[0], i + 1) || !steps[writer[0] - 1]?.entry) check.refuse(`${where} names the entry of step ${writer[0]}, which has none`);
      } else if (Number.isInteger(writer)) {
        if (writer < 1 || writer > i) check.refuse(`${where} names step ${writer} as its writer, not a step before step ${i + 1}`);
      } else if (!Array.isArray(writer) || writer.length !== 2 || !isLine(writer[0], i + 1) || !Number.isInteger(writer[1]) || writer[1] < 0) {
        check.refuse(`${where} names ${JSON.stringify(writer)} as its writer, not a step, a BIOS step [n, k] or a start`);
      } else {
        const range = steps[writer[0] - 1]?.bios_steps;
        if (!Array.isArray(range) || writer[1] < range[0] || writer[1] >= range[1]) check.refuse(`${where} names BIOS step ${writer[1]} of step ${writer[0]}, which is not a BIOS step of that step's call`);
      }
    };
    check.from(step.from, `steps[${i}].from`, stepWriter);
    check.from(step.entry, `steps[${i}].entry`, stepWriter);
  });
}

// The BIOS part, once loaded, against the program's part: its calls' and
// steps' indices, and a call in it for every range the program's steps
// name (biosSteps: program step -> [first, end]), in the program's part
// named programFile.
export function checkBiosPart(file, part, programCalls, biosSteps, programFile = "trace.json") {
  const check = new Checked(file, part);
  check.lists(part, ["sources", "code", "calls", "steps"]);
  const { sources, code, calls, steps } = part;
  code.forEach((entry, i) => {
    check.place(entry ?? {}, `code[${i}]`, sources, true);
    if (part.revision >= 3) check.access(entry, `code[${i}]`);
  });
  const programSteps = Math.max(0, ...[...biosSteps.keys()]);
  const linked = part.revision >= 3;
  steps.forEach((step, i) => {
    if (!Array.isArray(step)) check.refuse(`steps[${i}] is not a list`);
    check.index(step[0], code, `steps[${i}]'s code`, "instructions");
    if (!linked) return;
    // A BIOS step's writer is a BIOS step before it, or a program step.
    check.from(step[5]?.from, `steps[${i}]'s from`, (writer, where) => {
      const entry = Array.isArray(writer) && writer.length === 2 && writer[1] === "entry" && Number.isInteger(writer[0]);
      const bios = Array.isArray(writer) && writer.length === 2 && Number.isInteger(writer[1]);
      if (entry ? writer[0] < 1 || writer[0] > programSteps : bios ? writer[1] < 0 || writer[1] >= i : !Number.isInteger(writer) || writer < 1 || writer > programSteps) {
        check.refuse(`${where} names ${JSON.stringify(writer)} as its writer, not a program step or a BIOS step before this one`);
      }
    });
  });
  const ranges = new Set();
  calls.forEach((call, i) => {
    check.index(call?.call, programCalls, `calls[${i}].call`, "program's calls");
    if (!isRange(call.steps, steps.length)) check.refuse(`calls[${i}].steps is ${JSON.stringify(call.steps)}, not a range of its ${steps.length} steps`);
    const [first, end] = call.steps;
    for (const nested of call.nested ?? []) {
      if (!Array.isArray(nested) || nested.length !== 3 || !isRange(nested.slice(0, 2), end) || nested[0] < first || !Number.isInteger(nested[2])) {
        check.refuse(`calls[${i}].nested holds ${JSON.stringify(nested)}, not a range inside the call's steps ${first} to ${end}`);
      }
    }
    ranges.add(`${first},${end}`);
  });
  for (const [step, [first, end]] of biosSteps) {
    if (!ranges.has(`${first},${end}`)) check.refuse(`it has no call at steps ${first} to ${end}, which step ${step} of ${programFile} names`);
  }
}
