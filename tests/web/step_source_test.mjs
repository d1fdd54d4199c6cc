// SPDX-License-Identifier: MIT
// The step view's model, without a browser: the program's run and one BIOS
// call answer the same questions (registers, instruction, memory, the
// stack with each word's kind, the screen and its cursor), on the small
// and long recordings made here and on the site's own, whose BIOS part
// holds every call's steps.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { BiosCall, ENTRY, INDEX, Trace, flow, intNumber, mnemonic, portRead, portWrite, repetitions, stepFacts } from "../../web/trace_model.js";
import { longRecording, smallRecording } from "./step_view_fixtures.mjs";

const SITE = process.env.ALPHAMSG_SITE;
const read = (file) => JSON.parse(fs.readFileSync(path.join(SITE, file), "utf8"));
const site = new Trace(read("trace.json"));
const part = site.biosPart ? read(site.biosPart.file) : null;
const biosOnly = { skip: part ? false : "the site was built without the BIOS part" };
const callSteps = [...site.biosSteps.keys()];

// A fixed shuffle (a linear congruential generator), so that runs compare.
function shuffled(items) {
  const out = [...items];
  let seed = 1;
  for (let i = out.length - 1; i > 0; --i) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    const j = seed % (i + 1);
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

test("the program's run and a BIOS call answer the same questions", () => {
  const sources = [
    ["the small recording", new Trace(smallRecording())],
    ["the site's recording", site],
    ...(part ? [["the site's first BIOS call", new BiosCall(site, part, callSteps[0])]] : []),
  ];
  for (const [name, source] of sources) {
    const { start, end } = source;
    assert.ok(end >= start, name);
    for (const k of [start, end]) {
      assert.equal(typeof source.register(k - 1, INDEX.SP), "number", name);
      assert.equal(typeof source.instruction(k).asm, "string", name);
      assert.equal(source.instruction(k), (source.part ?? source).code[source.codeIndex(k)], name);
      assert.ok(Array.isArray(source.writesOf(k)) && Array.isArray(source.readsOf(k)), name);
      const { sp, words } = source.stack(k, 8);
      assert.equal(sp, source.register(k, INDEX.SP), name);
      for (const word of words) assert.ok(["written", "found", "unwritten", "caller", "frame", "pushed"].includes(word.kind), `${name}: ${word.kind}`);
      const { cells, cols, cursor } = source.screen(k);
      assert.equal(cells.length, cols * site.data.screen.rows, name);
      assert.equal(cursor.length, 2, name);
    }
    assert.match(source.noun, /step$/, name);
  }
});

test("the stack says who wrote each word, and an INT's frame below SP", () => {
  const trace = new Trace(smallRecording());
  const words = (step) => trace.stack(step).words.map(({ address, value, kind, by }) => [address, value, kind, by]);
  // push bp at step 2, the local at step 5; at step 8 the INT's frame.
  assert.deepEqual(words(2), [[0x1fe, 0, "written", 2]]);
  assert.deepEqual(words(5), [[0x1fc, 0x4241, "written", 5], [0x1fe, 0, "written", 2]]);
  const { frame } = trace.stack(8);
  assert.deepEqual(frame.map(({ address, value, kind, name }) => [address, value, kind, name]), [
    [0x1fa, 0xf206, "frame", "FLAGS"],
    [0x1f8, 0x1000, "frame", "CS"],
    [0x1f6, 0x115, "frame", "IP"],
  ]);
  assert.deepEqual(trace.stack(7).frame, []);
});

test("inside the BIOS, the INT's frame is the words it pushed, at every call's entry and first step", biosOnly, () => {
  for (const step of callSteps) {
    const call = new BiosCall(site, part, step);
    const interrupt = site.interrupt(step);
    const pushed = interrupt.frame;
    for (const k of [ENTRY, 0]) {
      const frame = call.stack(k).words.filter((word) => word.kind === "frame");
      assert.deepEqual(
        frame.map(({ address, value }) => [address, value]),
        [...pushed].reverse(),
        `step ${step}, BIOS step ${k}`,
      );
      assert.deepEqual(frame.map((word) => word.name), ["IP", "CS", "FLAGS"], `step ${step}`);
    }
    // The entry: SP at the frame, CS:IP the vector's target, IF and TF
    // clear, the rest the program's before the INT, which is the state
    // before the entry; its writes are the frame, its reads the vector.
    const at = (i) => call.register(ENTRY, i);
    assert.deepEqual([at(INDEX.SP), at(INDEX.CS), at(INDEX.IP), at(INDEX.FLAGS)], [pushed[2][0], ...interrupt.target, pushed[0][1] & ~0x300], `step ${step}`);
    assert.equal(call.stack(ENTRY).sp, pushed[2][0]);
    for (let i = 0; i < 14; ++i) {
      assert.equal(call.register(ENTRY - 1, i), site.register(step - 1, i), `step ${step}`);
      if (![INDEX.SP, INDEX.CS, INDEX.IP, INDEX.FLAGS].includes(i)) assert.equal(at(i), site.register(step - 1, i), `step ${step}`);
    }
    const ss = site.register(step - 1, INDEX.SS) * 16;
    const frameBytes = pushed.flatMap(([offset, value]) => [[ss + offset, value & 0xff], [ss + offset + 1, value >> 8]]);
    assert.deepEqual(call.writesOf(ENTRY).map(([address, value]) => [address, value]), frameBytes, `step ${step}`);
    assert.deepEqual(call.readsOf(ENTRY).map(([address]) => address), [0, 1, 2, 3].map((i) => interrupt.vector + i), `step ${step}`);
  }
});

test("inside the BIOS, the stack tells the BIOS's pushes from the caller's words", biosOnly, () => {
  const call = new BiosCall(site, part, callSteps[1]);
  const kinds = new Set();
  for (let k = call.start; k <= call.end; ++k) {
    const { words } = call.stack(k);
    for (const word of words) {
      kinds.add(word.kind);
      if (word.kind === "pushed") assert.ok(word.by >= 0 && word.by <= k, `BIOS step ${k}: ${word.by}`);
      if (word.kind === "caller") assert.ok(word.address >= call.callerSp);
      if (word.kind === "frame") assert.ok(word.address >= call.callerSp - 6 && word.address < call.callerSp);
    }
  }
  assert.deepEqual([...kinds].sort(), ["caller", "frame", "pushed"]);
});

test("inside the BIOS, the screen and cursor at a call's last step are the teletype's after it", biosOnly, () => {
  let compared = 0;
  for (const n of callSteps) {
    const call = new BiosCall(site, part, n);
    const inside = call.screen(call.end);
    const after = site.screen(n);
    assert.deepEqual([...inside.cells], [...after.cells], `step ${n}`);
    assert.deepEqual(inside.cursor, after.cursor, `step ${n}`);
    // Before the call's first step, the screen is the one before the INT.
    const before = site.screen(n - 1);
    assert.deepEqual(call.screen(-1).cursor, before.cursor, `step ${n}`);
    ++compared;
  }
  assert.equal(compared, callSteps.length);
});

test("a run started below earlier lines shows them from step 1 on, and one from the top a blank screen", () => {
  const recording = smallRecording();
  const blank = new Trace(smallRecording()).screen(0);
  assert.ok(blank.cells.every((cell) => cell === 0x20));
  recording.screen = { rows: 25, cols: 80, start: [2, 5], text: ["C:\\>CD GAMES", "", "C:\\GAMES>ALPHAMSG"] };
  const trace = new Trace(recording);
  for (const step of [0, 1, trace.end]) {
    const { cells, cols, cursor } = trace.screen(step);
    const row = (r) => String.fromCharCode(...cells.slice(r * cols, (r + 1) * cols)).trimEnd();
    assert.deepEqual([row(0), row(1), row(2), row(24)], ["C:\\>CD GAMES", "", "C:\\GAMES>ALPHAMSG", ""], `step ${step}`);
    assert.deepEqual(cursor, [2, 5], `step ${step}`);
  }
});

// What a step shows of memory, drawn in order once and then by jumps.
function seeksAlike(name, source, snapshot) {
  const positions = Array.from({ length: source.end - source.start + 1 }, (_, i) => source.start + i);
  const inOrder = positions.map((k) => snapshot(source, k));
  for (const k of shuffled(positions)) assert.deepEqual(snapshot(source, k), inOrder[k - source.start], `${name}: step ${k}`);
  for (const k of [...positions].reverse()) assert.deepEqual(snapshot(source, k), inOrder[k - source.start], `${name}: back to step ${k}`);
}

test("memory seeks forward and back to the same bytes", () => {
  const stackWords = (source, k) => source.stack(k, 4).words.map(({ address, value, kind, by }) => [address, value, kind, by]);
  seeksAlike("the small recording", new Trace(smallRecording()), stackWords);
  seeksAlike("a long recording", new Trace(longRecording(20000)), stackWords);
  if (part) {
    const call = new BiosCall(site, part, callSteps.at(-1));
    const video = (source, k) => [stackWords(source, k), source.byte(k, 0x450), source.byte(k, 0x451), [...source.screen(k).cells.slice(0, 160)]];
    seeksAlike("the site's last BIOS call", call, video);
  }
});

test("an instruction's mnemonic, flow and INT number: the recording's fields, else its disassembly", () => {
  const cases = [
    // [entry, mnemonic, flow, INT number]
    [{ asm: "int 0x10" }, "int", "int", 0x10],
    [{ asm: "int3" }, "int3", "int", 3],
    [{ asm: "into" }, "into", "int", 4],
    [{ asm: "iret" }, "iret", "iret", null],
    [{ asm: "call 0x1f2" }, "call", "call", null],
    [{ asm: "lcall 0xf000:0x1234" }, "lcall", "call", null],
    [{ asm: "retf" }, "retf", "ret", null],
    [{ asm: "ret" }, "ret", "ret", null],
    [{ asm: "jmp 0x120" }, "jmp", "jmp", null],
    [{ asm: "jne 0x120" }, "jne", "jcc", null],
    [{ asm: "loop 0x104" }, "loop", "jcc", null],
    [{ asm: "jcxz 0x104" }, "jcxz", "jcc", null],
    [{ asm: "lodsb al, byte ptr [si]" }, "lodsb", "none", null],
    [{ asm: "rep movsw word ptr es:[di], word ptr [si]" }, "rep", "none", null],
    // Where the recording names them, its fields win over the text.
    [{ asm: "int 0x10", mnemonic: "int", flow: "int", int_number: 0x21 }, "int", "int", 0x21],
    [{ asm: "rep movsw", mnemonic: "rep movsw", flow: "none" }, "rep movsw", "none", null],
    [{ asm: "nop", mnemonic: "call", flow: "call" }, "call", "call", null],
  ];
  for (const [entry, name, kind, number] of cases) {
    assert.deepEqual([mnemonic(entry), flow(entry), intNumber(entry)], [name, kind, number], entry.asm);
  }
});

test("a conditional jump says whether it was taken; the recording's facts win", () => {
  const trace = new Trace(longRecording(2000));
  let loops = 0;
  for (let n = trace.start; n <= trace.end; ++n) {
    const { taken } = stepFacts(trace, n);
    if (flow(trace.instruction(n)) !== "jcc") {
      assert.equal(taken, null, `step ${n}`);
      continue;
    }
    ++loops;
    assert.equal(taken, trace.register(n, INDEX.CX) !== 0, `step ${n}`);
  }
  assert.ok(loops > 0);
  const recorded = longRecording(2000);
  const at = recorded.steps.findIndex((step) => recorded.code[step.code].asm.startsWith("loop"));
  Object.assign(recorded.steps[at], { taken: false, ea: [[0x10120, 1]] });
  const facts = stepFacts(new Trace(recorded), at + 1);
  assert.deepEqual(facts, { taken: false, ea: [[0x10120, 1]], port: null });
});

test("an OUT's port: its own byte, DX as it ran, or the port the recording gives", () => {
  const source = (bytes, dx, recordedFacts = new Map()) => ({
    instruction: () => ({ bytes, asm: "out" }),
    register: (k, i) => (i === INDEX.DX ? dx : 0x1234),
    recordedFacts,
  });
  assert.deepEqual(portWrite(source("E661", 0x3d4), 0), { port: 0x61, fromDx: false, word: false, value: 0x34 });
  assert.deepEqual(portWrite(source("EE", 0x3d4), 0), { port: 0x3d4, fromDx: true, word: false, value: 0x34 });
  assert.deepEqual(portWrite(source("EF", 0x3d4), 0, 0x3d5), { port: 0x3d5, fromDx: true, word: true, value: 0x1234 });
  assert.equal(portWrite(source("90", 0x3d4), 0), null);
});

// Where the site's recording carries its own fields (revision 2), the
// reading of an older recording agrees with them, so both show alike.
const ownFields = { skip: site.data.revision >= 2 ? false : "the site's recording has no fields of revision 2 yet" };
test("a recording without the new fields is read as the recorder classifies", ownFields, () => {
  const entries = [...site.code, ...(part?.code ?? [])];
  for (const entry of entries) {
    const bare = { asm: entry.asm, bytes: entry.bytes };
    assert.equal(flow(bare), entry.flow, entry.asm);
    assert.equal(intNumber(bare), entry.int_number ?? null, entry.asm);
    assert.equal(mnemonic(bare), entry.mnemonic.split(" ")[0], entry.asm);
  }
  const bare = new Trace({ ...site.data, steps: read("trace.json").steps.map(({ taken, ea, port, ...step }) => step) });
  let jumps = 0;
  for (let n = site.start; n <= site.end; ++n) {
    const { taken } = stepFacts(site, n);
    if (taken === null) continue;
    ++jumps;
    assert.equal(stepFacts(bare, n).taken, taken, `step ${n}`);
  }
  assert.ok(jumps > 0);
});

// A rep movsb of three bytes: a step per repetition and a last one that
// finds CX at 0, then the instruction after it.
function repRecording() {
  const recording = smallRecording();
  const at = (ip, bytes, asm, line) => ({ ip, bytes, asm, mnemonic: asm.split(" ").slice(0, asm.startsWith("rep") ? 2 : 1).join(" "), line, routine: 0, source: 0 });
  recording.code = [at(0x100, "B90300", "mov cx, 3", 2), at(0x103, "F3A4", "rep movsb byte ptr es:[di], byte ptr [si]", 3), at(0x105, "CD20", "int 0x20", 10)];
  const steps = [[0, { CX: 3, IP: 0x103 }], [1, { CX: 2 }], [1, { CX: 1 }], [1, { CX: 0 }], [1, { IP: 0x105 }], [2, { IP: 0x107 }, { call: 0 }]];
  recording.steps = steps.map(([code, set, extra]) => ({ code, set, ...extra }));
  recording.calls = [{ ...recording.calls[0], step: steps.length }];
  return recording;
}

test("each repetition of a rep is a step; Over runs the rest whole, as DEBUG's p does", () => {
  const trace = new Trace(repRecording());
  // Step, the steps running the same rep, and where Over from it lands.
  const cases = [
    [1, null, 5],
    [2, [2, 5], 5],
    [3, [2, 5], 5],
    [5, [2, 5], 6],
    [6, null, 6],
  ];
  for (const [step, range, over] of cases) {
    assert.deepEqual(repetitions(trace, step), range, `step ${step}`);
    assert.equal(trace.over(step), over, `Over from step ${step}`);
  }
});

test("an IN's port: its own byte, DX as it ran, or the port the recording gives; its value, the register after it", () => {
  const source = (bytes) => ({
    instruction: () => ({ bytes, asm: "in" }),
    register: (k, i) => (i === INDEX.DX ? 0x3da : k === 0 ? 0x1209 : 0x1234),
  });
  assert.deepEqual(portRead(source("E460"), 0), { port: 0x60, fromDx: false, word: false, value: 0x09 });
  assert.deepEqual(portRead(source("EC"), 0), { port: 0x3da, fromDx: true, word: false, value: 0x09 });
  assert.deepEqual(portRead(source("ED"), 0, 0x3d5), { port: 0x3d5, fromDx: true, word: true, value: 0x1209 });
  assert.equal(portRead(source("EE"), 0), null);
});

// From the last row each LF's BIOS call moves the screen by rep movsw:
// Over at the step before one lands where CX has run out.
const lastRun = (() => {
  const files = /<script type="application\/json" id="steps-runs">(.*?)<\/script>/s.exec(fs.readFileSync(path.join(SITE, "index.html"), "utf8"))?.[1];
  const name = files ? JSON.parse(files).last : undefined;
  if (!name) return null;
  const trace = new Trace(read(name), name);
  return { trace, part: read(trace.biosPart.file) };
})();
test("inside a scrolling LF, Over before each rep movsw lands on its last step, CX 0", { skip: lastRun ? false : "the site carries the run from the top alone" }, () => {
  const { trace, part: scrollPart } = lastRun;
  const scrolls = trace.teletype.filter((call) => call.scrolled);
  assert.ok(scrolls.length > 0);
  for (const { step } of scrolls) {
    const call = new BiosCall(trace, scrollPart, step);
    let reps = 0;
    for (let k = 0; k + 1 < call.length; ++k) {
      if (!/^rep movsw/.test(call.instruction(k + 1).asm) || /^rep movsw/.test(call.instruction(k).asm)) continue;
      ++reps;
      const [first, last] = repetitions(call, k + 1);
      assert.equal(first, k + 1);
      assert.equal(call.over(k), last, `step ${step}, BIOS step ${k + 1}`);
      assert.equal(call.register(last, INDEX.CX), 0);
      assert.equal(call.register(last - 1, INDEX.CX), 0, "the last step finds CX at 0");
    }
    assert.ok(reps > 0, `step ${step} moves no words`);
  }
});

// Each step's cycles said by their parts, as the recording gives them: the
// numbers said add up to the step's cycles at every step of the program
// and of every BIOS call; a recording without parts says nothing of them.
const withParts = { skip: site.data.revision >= 3 ? false : "the site's recording has no cycles' parts yet" };
test("a step's cycles are said by their parts, exactly", withParts, async () => {
  const { cyclesSentence } = await import("../../web/step/texts.js");
  const said = (source, k) => {
    const text = cyclesSentence(source, k);
    const [, total, parts = ""] = /^This step took ([\d,]+) cycles? of an 8088(?:, all of them its base figure|: (.*))\.$/.exec(text) ?? [];
    assert.ok(total, text);
    const numbers = [...parts.matchAll(/(?:^| \+ )(\d+) /g)].map(([, n]) => Number(n));
    return { total: Number(total.replaceAll(",", "")), sum: numbers.reduce((a, b) => a + b, 0) || Number(total.replaceAll(",", "")), text };
  };
  const steps = read("trace.json").steps;
  for (let n = site.start; n <= site.end; ++n) {
    const { total, sum, text } = said(site, n);
    assert.equal(total, steps[n - 1].cycles, `step ${n}: ${text}`);
    assert.equal(sum, total, `step ${n}: ${text}`);
  }
  const teletype = site.calls.find((call) => call.int === 0x10 && call.ax >> 8 === 0x0e);
  assert.equal(cyclesSentence(site, teletype.step), "This step took 71 cycles of an 8088: 51 base + 20 for the 8-bit bus's second bytes of 5 words.");
  const push = steps.findIndex((step, i) => site.instruction(i + 1).asm === "push si") + 1;
  assert.equal(cyclesSentence(site, push), "This step took 15 cycles of an 8088: 11 base + 4 for the 8-bit bus's second byte.");
  if (part) {
    let ea = 0;
    for (const step of callSteps) {
      const call = new BiosCall(site, part, step);
      for (let k = call.start; k <= call.end; ++k) {
        const { total, sum, text } = said(call, k);
        assert.equal(total, part.steps[call.call.steps[0] + k][1], `BIOS step ${k} of step ${step}: ${text}`);
        assert.equal(sum, total, text);
        ea += / EA/.test(text) ? 1 : 0;
      }
    }
    assert.ok(ea > 0);
  }
  const bare = new Trace({ ...site.data, revision: 2, steps: steps.map(({ split, ...step }) => step) });
  assert.equal(cyclesSentence(bare, teletype.step), null);
});

// A repeated string instruction's first step says its set-up before its
// repetition, and a later step its repetition alone.
test("a repeated string instruction's steps say its set-up once", async () => {
  const { cyclesSentence } = await import("../../web/step/texts.js");
  const source = {
    cycleParts: new Map([
      [1, { bus: 8, setup: 9, repeats: 17 }],
      [2, { bus: 8, repeats: 17 }],
      [3, {}],
    ]),
    register: (k, i) => (i === INDEX.CX ? 10 - k : 0),
  };
  assert.equal(cyclesSentence(source, 1), "This step took 34 cycles of an 8088: 9 for the REP's set-up + 17 for this repetition + 8 for the 8-bit bus's second bytes of 2 words.");
  assert.equal(cyclesSentence(source, 2), "This step took 25 cycles of an 8088: 17 for this repetition + 8 for the 8-bit bus's second bytes of 2 words.");
  assert.match(cyclesSentence(source, 3), /^This step took no cycles of its own/);
  assert.equal(cyclesSentence(source, 4), null);
});
