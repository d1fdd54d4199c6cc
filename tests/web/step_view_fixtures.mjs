// SPDX-License-Identifier: MIT
// Recordings for the step view's tests, made here rather than checked in:
// a small one in format 2 whose every byte is known, a long one that moves
// SP far, and the site's own recording given format 2's memory where the
// recorder still writes format 1. Also the helpers that open the view on
// any of them.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { openPage } from "../../web/browser.mjs";

const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, "0");
// Bytes little-endian, as the recording writes them.
const word = (value) => hex(value & 0xff, 2) + hex(value >> 8, 2);
const SEGMENT = 0x1000;
const REGISTERS = ["AX", "BX", "CX", "DX", "SI", "DI", "BP", "SP", "IP", "CS", "DS", "ES", "SS", "FLAGS"];

function initial(overrides) {
  const registers = Object.fromEntries(REGISTERS.map((name) => [name, 0]));
  Object.assign(registers, { SP: 0xfffe, IP: 0x100, CS: SEGMENT, DS: SEGMENT, ES: SEGMENT, SS: SEGMENT, FLAGS: 0xf202 }, overrides);
  return registers;
}

function frame(code, routines, sources) {
  return {
    format: 2,
    image: { file: "TEST.COM", bytes: 0, sha256: "0".repeat(64) },
    cpu: "8086",
    bios: "tidy",
    load_segment: SEGMENT,
    sources,
    routines,
    code,
    calls: [],
    screen: { rows: 25, cols: 80, start: [0, 0] },
  };
}

// Keeps the registers as the steps leave them and writes each step's
// "set" with what changed.
function stepper(start) {
  const now = { ...start };
  const steps = [];
  return {
    now,
    steps,
    step(code, changes, extra = {}) {
      const set = {};
      for (const [name, value] of Object.entries(changes)) {
        if (now[name] !== value) set[name] = value;
        now[name] = value;
      }
      steps.push({ code, set, ...extra });
    },
  };
}

// A tiny program: a frame, a word moved into a local, a text's byte read
// through SI, and the end through DOS. Every byte of its image is known.
export function smallRecording() {
  const base = SEGMENT * 16 + 0x100;
  const code = [
    { ip: 0x100, bytes: "BC0002", asm: "mov sp, 0x200", line: 2 },
    { ip: 0x103, bytes: "55", asm: "push bp", line: 3 },
    { ip: 0x104, bytes: "89E5", asm: "mov bp, sp", line: 4 },
    { ip: 0x106, bytes: "83EC02", asm: "sub sp, 2", line: 5 },
    { ip: 0x109, bytes: "C746FE4142", asm: "mov word ptr [bp - 2], 0x4241", line: 6 },
    { ip: 0x10e, bytes: "BE2001", asm: "mov si, 0x120", line: 7 },
    { ip: 0x111, bytes: "8A04", asm: "mov al, byte ptr [si]", line: 8, line_end: 9 },
    { ip: 0x113, bytes: "CD20", asm: "int 0x20", line: 10 },
  ].map((entry) => ({ ...entry, routine: 0, source: 0 }));
  const image = new Uint8Array(0x23);
  for (const entry of code) {
    for (let i = 0; i < entry.bytes.length / 2; ++i) image[entry.ip - 0x100 + i] = parseInt(entry.bytes.slice(2 * i, 2 * i + 2), 16);
  }
  image.set([0x48, 0x49, 0x00], 0x20);
  const lines = ["; a test image", "mov sp, 0x200", "push bp", "mov bp, sp", "sub sp, 2", "mov word [bp-2], 0x4241", "mov si, MSG", "mov al, [si]", "; the letter in AL", "int 20h"];
  const recording = frame(code, [{ name: "TEST", start: 0x100, end: 0x115 }], [
    { path: "test/tiny.asm", lines },
    { path: "program/messages.cpp", lines: ['const char MSG[] = "HI";'] },
  ]);
  recording.image.bytes = image.length;
  recording.memory = { base, bytes: [...image].map((b) => hex(b, 2)).join("") };
  recording.data = [{ name: "MSG", start: 0x120, end: 0x123, source: 1, line: 1 }];
  const start = initial({ SP: 0xfffe });
  recording.initial = { ...start };
  const run = stepper(start);
  const ss = SEGMENT * 16;
  run.step(0, { SP: 0x200, IP: 0x103 });
  run.step(1, { SP: 0x1fe, IP: 0x104 }, { push: [[0x1fe, 0]], w: [[ss + 0x1fe, "0000", "0000"]] });
  run.step(2, { BP: 0x1fe, IP: 0x106 });
  run.step(3, { SP: 0x1fc, IP: 0x109, FLAGS: 0xf206 });
  run.step(4, { IP: 0x10e }, { w: [[ss + 0x1fc, word(0x4241), "0000"]] });
  run.step(5, { SI: 0x120, IP: 0x111 });
  run.step(6, { AX: 0x48, IP: 0x113 }, { r: [[base + 0x20, "48"]] });
  run.step(7, { IP: 0x115 }, {
    call: 0,
    int: { vector: 0x80, target: [0xf000, 0x1234], frame: [[0x1fa, 0xf206], [0x1f8, SEGMENT], [0x1f6, 0x115]] },
    w: [[ss + 0x1fa, word(0xf206), "0000"], [ss + 0x1f8, word(SEGMENT), "0000"], [ss + 0x1f6, word(0x115), "0000"]],
  });
  recording.steps = run.steps;
  recording.calls = [{ step: 8, int: 0x20, ax: 0x48, bx: 0, cx: 0, dx: 0, cursor: [0, 0], ended: true, code: 0 }];
  return recording;
}

// A run of `total` steps that pushes half its words and pops them again:
// SP walks down nearly 64 KB and back.
export function longRecording(total = 100000) {
  const loops = Math.floor((total - 4) / 4);
  const code = [
    { ip: 0x100, bytes: "FC", asm: "cld", line: 1 },
    { ip: 0x101, bytes: "B9" + word(loops), asm: `mov cx, 0x${loops.toString(16)}`, line: 2 },
    { ip: 0x104, bytes: "51", asm: "push cx", line: 3 },
    { ip: 0x105, bytes: "E2FD", asm: "loop 0x104", line: 4 },
    { ip: 0x107, bytes: "B9" + word(loops), asm: `mov cx, 0x${loops.toString(16)}`, line: 5 },
    { ip: 0x10a, bytes: "58", asm: "pop ax", line: 6 },
    { ip: 0x10b, bytes: "E2FD", asm: "loop 0x10a", line: 7 },
    { ip: 0x10d, bytes: "CD20", asm: "int 0x20", line: 8 },
  ].map((entry) => ({ ...entry, routine: 0, source: 0 }));
  const recording = frame(code, [{ name: "LONG", start: 0x100, end: 0x10f }], [
    { path: "test/long.asm", lines: ["cld", "mov cx, N", "push cx", "loop push", "mov cx, N", "pop ax", "loop pop", "int 20h"] },
  ]);
  const start = initial({});
  recording.initial = { ...start };
  const run = stepper(start);
  const ss = SEGMENT * 16;
  const stack = new Map();
  const extra = total - (4 * loops + 3);
  for (let i = 0; i < extra; ++i) run.step(0, { IP: 0x101 });
  run.step(1, { CX: loops, IP: 0x104 });
  for (let cx = loops; cx > 0; --cx) {
    const sp = run.now.SP - 2;
    const old = stack.get(sp) ?? 0;
    stack.set(sp, cx);
    run.step(2, { SP: sp, IP: 0x105 }, { push: [[sp, cx]], w: [[ss + sp, word(cx), word(old)]] });
    run.step(3, { CX: cx - 1, IP: cx - 1 ? 0x104 : 0x107 });
  }
  run.step(4, { CX: loops, IP: 0x10a });
  for (let cx = loops; cx > 0; --cx) {
    const sp = run.now.SP;
    run.step(5, { AX: stack.get(sp), SP: sp + 2, IP: 0x10b }, { pop: [[sp, stack.get(sp)]], r: [[ss + sp, word(stack.get(sp))]] });
    run.step(6, { CX: cx - 1, IP: cx - 1 ? 0x10a : 0x10d });
  }
  run.step(7, { IP: 0x10f }, { call: 0 });
  recording.steps = run.steps;
  recording.calls = [{ step: run.steps.length, int: 0x20, ax: run.now.AX, bx: 0, cx: 0, dx: 0, cursor: [0, 0], ended: true, code: 0 }];
  assert.equal(recording.steps.length, total);
  return recording;
}

// The site's recording with format 2's memory where it has none yet: the
// image's bytes, and what `mov al, byte ptr [si]` read, from DS:SI before
// it and those bytes; pushes as writes. Where the recorder writes format 2
// itself, its own recording is used as it is.
export function withMemory(trace, image) {
  if (trace.format === 2) return trace;
  const base = trace.load_segment * 16 + 0x100;
  const memory = new Map();
  image.forEach((byte, i) => memory.set(base + i, byte));
  // FLAGS as the 8086 reads them, as format 2 holds them.
  const read = (flags) => (trace.cpu === "8086" ? flags | 0xf000 : flags);
  const registers = { ...trace.initial };
  const steps = trace.steps.map((step) => {
    const entry = trace.code[step.code];
    const out = { ...step };
    if (/^mov al, byte ptr \[si\]$/.test(entry.asm)) {
      const at = registers.DS * 16 + registers.SI;
      out.r = [[at, hex(memory.get(at) ?? 0, 2)]];
    }
    if (step.push) {
      out.w = step.push.map(([offset, value]) => {
        const at = registers.SS * 16 + offset;
        const old = hex(memory.get(at) ?? 0, 2) + hex(memory.get(at + 1) ?? 0, 2);
        memory.set(at, value & 0xff);
        memory.set(at + 1, value >> 8);
        return [at, word(value), old];
      });
    }
    Object.assign(registers, step.set);
    if (step.set.FLAGS !== undefined) out.set = { ...step.set, FLAGS: read(step.set.FLAGS) };
    return out;
  });
  const initial = { ...trace.initial, FLAGS: read(trace.initial.FLAGS) };
  return { ...trace, format: 2, initial, steps, memory: { base, bytes: [...image].map((b) => hex(b, 2)).join("") } };
}

// The view opened at #step=N on the site, on `recording` (and the text of
// its BIOS part, `biosPart`) in place of its own where one is given. The emulator is kept from starting, so the view
// loads at once.
export async function openRecording(browser, url, { recording, biosPart, step, viewport = { width: 1280, height: 800 } } = {}) {
  const opened = await openPage(browser, step ? `${url}#step=${step}` : url, {
    viewport,
    mobile: viewport.width < 500,
    before: async (page) => {
      await page.addInitScript(() => delete globalThis.WebAssembly);
      if (recording) {
        const body = typeof recording === "string" ? recording : JSON.stringify(recording);
        await page.route(/\/trace\.json$/, (route) => route.fulfill({ body, contentType: "application/json" }));
      }
      if (biosPart) await page.route(/\/trace-bios\.json$/, (route) => route.fulfill({ body: biosPart, contentType: "application/json" }));
    },
  });
  await opened.page.waitForFunction(() => document.body.dataset.steps, null, { timeout: 60000 });
  assert.equal(await opened.page.evaluate(() => document.body.dataset.steps), "ready", await opened.page.textContent("#steps"));
  return opened;
}

export const stepOf = (page) => page.evaluate(() => Number(document.getElementById("steps").dataset.step));

export function readSite(site) {
  return {
    trace: JSON.parse(fs.readFileSync(path.join(site, "trace.json"), "utf8")),
    image: fs.readFileSync(path.join(site, "ALPHAMSG.COM")),
  };
}

// A teletype's one character in the recording's revision 3, with where
// each written value came from: SI set, the text's first byte read into
// AL, the INT 10h that writes it to B800:0000, then SI's dec whose ZF the
// jne reads. With `bios`, a BIOS part of three steps answers the INT (push
// ax, stosb, iret) and the INT step links the byte to its stosb; without,
// the model BIOS's INT step writes it from AL itself.
export function provenanceRecording({ bios = false } = {}) {
  const base = SEGMENT * 16 + 0x100;
  const code = [
    { ip: 0x100, bytes: "BE2001", asm: "mov si, 0x120", line: 2, reads: [], writes: ["SI"] },
    { ip: 0x103, bytes: "8A04", asm: "mov al, byte ptr [si]", line: 3, reads: ["SI", "DS"], writes: ["AL"] },
    { ip: 0x105, bytes: "B40E", asm: "mov ah, 0xe", line: 4, reads: [], writes: ["AH"] },
    { ip: 0x107, bytes: "CD10", asm: "int 0x10", line: 5, reads: ["AH", "AL", "IP"], writes: ["IP", "CS", "SP", "IF", "TF"] },
    { ip: 0x109, bytes: "4E", asm: "dec si", line: 6, reads: ["SI"], writes: ["SI", "OF", "SF", "ZF", "AF", "PF"] },
    { ip: 0x10a, bytes: "7500", asm: "jne 0x10c", line: 6, reads: ["ZF"], writes: ["IP"], flow: "jcc", mnemonic: "jne" },
    { ip: 0x10c, bytes: "CD20", asm: "int 0x20", line: 7, reads: ["IP"], writes: [] },
  ].map((entry) => ({ ...entry, routine: 0, source: 0 }));
  const image = new Uint8Array(0x23);
  for (const entry of code) {
    for (let i = 0; i < entry.bytes.length / 2; ++i) image[entry.ip - 0x100 + i] = parseInt(entry.bytes.slice(2 * i, 2 * i + 2), 16);
  }
  image.set([0x48, 0x49, 0x00], 0x20);
  const lines = ["; a teletype's one character", "mov si, MSG", "mov al, [si]", "mov ah, 0eh", "int 10h", "dec si / jne", "int 20h"];
  const recording = frame(code, [{ name: "TELE", start: 0x100, end: 0x10e }], [
    { path: "test/tele.asm", lines },
    { path: "program/messages.cpp", lines: ['const char MSG1[] = "HI";'] },
  ]);
  recording.revision = 3;
  recording.bios = bios ? "real" : "tidy";
  recording.image.bytes = image.length;
  recording.memory = { base, bytes: [...image].map((b) => hex(b, 2)).join("") };
  recording.data = [{ name: "MSG1", start: 0x120, end: 0x123, source: 1, line: 1 }];
  const start = initial({ SP: 0x200 });
  recording.initial = { ...start };
  const run = stepper(start);
  const ss = SEGMENT * 16;
  const cell = 0xb8000;
  run.step(0, { SI: 0x120, IP: 0x103 }, { from: [["SI", [["imm", 0x120]], []]] });
  run.step(1, { AX: 0x48, IP: 0x105 }, { r: [[base + 0x20, "48"]], ea: [[base + 0x20, 1]], from: [["AL", [[base + 0x20, "image"]], [["SI", 1], ["DS", "loader"]]]] });
  run.step(2, { AX: 0x0e48, IP: 0x107 }, { from: [["AH", [["imm", 0x0e]], []]] });
  const frameWords = [[0x1fe, 0xf202], [0x1fc, SEGMENT], [0x1fa, 0x109]];
  const int = { vector: 0x40, target: bios ? [0xf000, 0xf065] : null, frame: frameWords };
  const w = [[cell, "4807", "2007"], [0x450, "0100", "0000"]];
  const from = bios
    ? [[cell, [[cell, [4, 1]]], []], [ss + 0x1f8, [[ss + 0x1f8, [4, 0]]], []], [ss + 0x1f9, [[ss + 0x1f9, [4, 0]]], []]]
    : [[cell, [["AL", 2]], []], [cell + 1, [[cell + 1, "bios"]], []], [0x450, [[0x450, "bios"]], []]];
  run.step(3, { IP: 0x109 }, { call: 0, int, w: bios ? [w[0], [ss + 0x1f8, "480E", "0000"]] : w, from, ...(bios ? { bios_steps: [0, 3] } : {}) });
  run.step(4, { SI: 0x11f, IP: 0x10a }, { from: [[["SI", "ZF", "SF", "PF", "AF", "OF"], [["SI", 1]], []]] });
  run.step(5, { IP: 0x10c }, { taken: false });
  run.step(6, { IP: 0x10e }, { call: 1 });
  recording.steps = run.steps;
  recording.calls = [
    { step: 4, int: 0x10, ax: 0x0e48, bx: 0, cx: 0, dx: 0, char: 0x48, row: 0, col: 0, scrolled: false, cursor: [0, 1] },
    { step: 7, int: 0x20, ax: 0x0e48, bx: 0, cx: 0, dx: 0, cursor: [0, 1], ended: true, code: 0 },
  ];
  if (!bios) return { recording };
  recording.bios_part = { file: "trace-bios.json", bytes: 0, sha256: "0".repeat(64) };
  const part = {
    format: 2,
    revision: 3,
    part: "bios",
    program: { file: "TELE.COM", sha256: "0".repeat(64) },
    sources: [{ path: "video.inc", lines: ["push ax", "stosb", "iret"] }],
    code: [
      { cs: 0xf000, ip: 0xf065, bytes: "50", asm: "push ax", routine: "int_10", label: "int_10", source: 0, line: 1, mnemonic: "push", flow: "none", reads: ["AL", "AH", "SP", "SS"], writes: ["SP"] },
      { cs: 0xf000, ip: 0xf066, bytes: "AA", asm: "stosb byte ptr es:[di], al", routine: "int_10", label: "int_10", source: 0, line: 2, mnemonic: "stosb", flow: "none", reads: ["AL", "DI", "ES"], writes: ["DI"] },
      { cs: 0xf000, ip: 0xf067, bytes: "CF", asm: "iret", routine: "int_10", label: "int_10", source: 0, line: 3, mnemonic: "iret", flow: "iret", reads: ["SP", "SS"], writes: ["IP", "CS", "SP"] },
    ],
    calls: [{ call: 0, steps: [0, 3], entry: { SP: 0x1fa, IP: 0xf065, CS: 0xf000, FLAGS: 0xf002 }, nested: [] }],
    steps: [
      [0, 15, { SP: 0x1f8 }, [], [[ss + 0x1f8, "480E", "0000"]], { from: [[[ss + 0x1f8], [["AL", 2]], [["SP", "loader"], ["SS", "loader"]]], [[ss + 0x1f9], [["AH", 3]], []], ["SP", [["SP", "loader"]], []]] }],
      [1, 11, { DI: 1 }, [], [[cell, "48", "20"]], { ea: [[cell, 1]], from: [[cell, [["AL", 2]], [["DI", "loader"], ["ES", "bios"]]], ["DI", [["DI", "loader"]], []]] }],
      [2, 44, { SP: 0x200 }, [[ss + 0x1fa, "0901"]], []],
    ],
  };
  return { recording, part };
}
