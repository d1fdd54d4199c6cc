// SPDX-License-Identifier: MIT
// The recording's indices, held to the lists they index once, as each part
// loads: an index out of range would leave the view half built ("line
// -3"), or Into waiting for ever. Each refusal names the first entry at
// fault, so the page can say it.

const isIndex = (value, length) => Number.isInteger(value) && value >= 0 && value < length;
const isLine = (value, lines) => Number.isInteger(value) && value >= 1 && value <= lines;
const isRange = (range, length) =>
  Array.isArray(range) && range.length === 2 && isIndex(range[0], length) && Number.isInteger(range[1]) && range[0] < range[1] && range[1] <= length;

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
  code.forEach((entry, i) => {
    check.index(entry?.routine, routines, `code[${i}].routine`, "routines");
    check.place(entry, `code[${i}]`, sources, false);
  });
  (data.data ?? []).forEach((item, i) => check.place(item ?? {}, `data[${i}]`, sources, true));
  calls.forEach((call, i) => {
    if (!isLine(call?.step, steps.length)) check.refuse(`calls[${i}].step is ${JSON.stringify(call?.step)}, not a step of its ${steps.length}`);
  });
  steps.forEach((step, i) => {
    check.index(step?.code, code, `steps[${i}].code`, "instructions");
    if (step.call !== undefined) check.index(step.call, calls, `steps[${i}].call`, "calls");
    if (step.bios_steps === undefined) return;
    if (!data.bios_part) check.refuse(`steps[${i}] has BIOS steps, and there is no BIOS part`);
    if (!isRange(step.bios_steps, Number.MAX_SAFE_INTEGER)) check.refuse(`steps[${i}].bios_steps is ${JSON.stringify(step.bios_steps)}, not a range [first, end]`);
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
  code.forEach((entry, i) => check.place(entry ?? {}, `code[${i}]`, sources, true));
  steps.forEach((step, i) => {
    if (!Array.isArray(step)) check.refuse(`steps[${i}] is not a list`);
    check.index(step[0], code, `steps[${i}]'s code`, "instructions");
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
