// SPDX-License-Identifier: MIT
// What the step view gives a learner beyond the controls: run to here,
// breakpoints and the routine list, each landing where the recording says;
// FLAGS as the processor reads them; the memory and stack panels' marks;
// the INT step and the control codes said truly; links; the accessibility
// checker at two widths; and the size of what the view loads. Steps and
// addresses come from the recordings, never from here.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "../../web/browser.mjs";
import { serve } from "../../web/serve.mjs";
import { VIEW_BUDGET_BYTES, viewBytesGzipped } from "../../web/view_size.mjs";
import { openRecording, readSite, smallRecording, stepOf, withMemory } from "./step_view_fixtures.mjs";

const repo = path.join(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SITE = process.env.ALPHAMSG_SITE ?? path.join(repo, "build/web");
const RECORDER = process.env.ALPHAMSG_RECORDER;
const BOUND = { timeout: 180000 };
const AXE = path.join(repo, "web/node_modules/axe-core/axe.min.js");

if (!fs.existsSync(path.join(SITE, "trace.json"))) {
  console.error(`no step view in ${SITE}: make web writes it`);
  process.exit(1);
}
const { trace, image } = readSite(SITE);
const hex = (value, digits = 4) => value.toString(16).toUpperCase().padStart(digits, "0");
const instruction = (step) => trace.code[trace.steps[step - 1].code];
// The first step after `from` that runs an instruction hit() picks.
const firstAfter = (from, hit) => {
  for (let n = from + 1; n <= trace.steps.length; ++n) if (hit(trace.steps[n - 1].code)) return n;
  return null;
};
const codeIndex = (test) => trace.code.findIndex(test);

test("the view's code stays under 60 KB gzipped", () => {
  const bytes = viewBytesGzipped(SITE);
  console.log(`step view: ${bytes} bytes gzipped`);
  assert.ok(bytes < VIEW_BUDGET_BYTES, `${bytes} bytes`);
});

describe("the step view on the site's recording", () => {
  let server;
  let browser;
  let page;
  before(async () => {
    server = await serve(SITE);
    browser = await launchBrowser();
    ({ page } = await openRecording(browser, server.url));
  }, BOUND);
  after(async () => {
    await browser?.close();
    server?.server.close();
  });
  const goTo = async (step) => {
    await page.evaluate((n) => globalThis.alphamsgStepView.go(n), step);
    assert.equal(await stepOf(page), step);
  };

  test("an instruction clicked runs on until it is the one that runs next", BOUND, async () => {
    const target = codeIndex((entry) => entry.ip === trace.routines.find((r) => r.name === "OUTCHAR").start);
    await goTo(1);
    const rows = page.locator(".steps-code-panel .steps-go");
    await rows.nth(target).click();
    const runs = firstAfter(2, (c) => c === target);
    assert.equal(await stepOf(page), runs - 1);
    assert.equal(await page.textContent(".steps-code-panel .next .steps-addr"), hex(trace.code[target].ip));
    // Again: the next time, not the same.
    await rows.nth(target).click();
    assert.equal(await stepOf(page), firstAfter(runs, (c) => c === target) - 1);
  });

  test("Enter on a source line runs on until that line runs next", BOUND, async () => {
    const start = firstAfter(0, (c) => trace.routines[trace.code[c].routine].name === "OUTCHAR");
    await goTo(start);
    const entry = instruction(start);
    // The source's last line that made code, other than the one just run.
    const lines = trace.code.filter((e) => e.source === entry.source && e.line !== entry.line).map((e) => e.line);
    const line = Math.max(...lines);
    const go = page.locator(".steps-source-box.shown .steps-row").nth(line - 1).locator(".steps-go");
    await go.focus();
    await page.keyboard.press("Enter");
    const expected = firstAfter(start + 1, (c) => {
      const e = trace.code[c];
      return e.source === entry.source && line >= e.line && line <= (e.line_end ?? e.line);
    });
    assert.equal(await stepOf(page), expected - 1);
    const next = await page.$$eval(".steps-source-box.shown .next .steps-line", (rows) => rows.map((r) => Number(r.textContent)));
    assert.ok(next.includes(line), `marked next: ${next}`);
  });

  // The other files' boxes stay laid out beneath the one shown.
  test("only the file shown is reached by Tab and by a screen reader", BOUND, async () => {
    const start = firstAfter(0, (c) => trace.routines[trace.code[c].routine].name === "OUTCHAR");
    await goTo(start);
    const shown = trace.sources[instruction(start).source].path;
    await page.focus("#step-slider");
    for (let i = 0; i < 40; ++i) {
      await page.keyboard.press("Tab");
      const box = await page.evaluate(() => {
        const box = document.activeElement.closest(".steps-source-box");
        return box && !box.classList.contains("shown") ? box.textContent.slice(0, 60) : null;
      });
      assert.equal(box, null, `Tab reached a file not shown: ${box}`);
    }
    const cdp = await page.context().newCDPSession(page);
    const { nodes } = await cdp.send("Accessibility.getFullAXTree");
    const sources = nodes
      .filter((node) => !node.ignored && node.role?.value === "list" && /^Source: /.test(node.name?.value ?? ""))
      .map((node) => node.name.value);
    assert.deepEqual(sources, [`Source: ${shown}`]);
    await cdp.detach();
  });

  test("a breakpoint set with F9 stops End and Next call where the recording runs it", BOUND, async () => {
    const msgdisp = trace.routines.find((r) => r.name === "MSGDISP");
    const target = codeIndex((entry) => entry.ip === msgdisp.start);
    await goTo(1);
    const row = page.locator(".steps-code-panel .steps-go").nth(target);
    await row.focus();
    await page.keyboard.press("F9");
    assert.equal(await page.locator(".steps-code-panel .steps-bp").nth(target).getAttribute("aria-pressed"), "true");
    const runs = trace.steps.filter((s) => s.code === target).length;
    assert.match(await page.textContent(".steps-marks-text"), new RegExp(`^1 breakpoint, stopping at ${runs} steps?`));
    assert.match(await page.textContent(".steps-note"), new RegExp(`^Breakpoint at .+: it stops each time it runs, ${runs} times? in this run\\.$`));
    // The first mark lies under the thumb's centre at the step it marks:
    // the thumb (16px) travels from half its width in to half its width
    // short of the slider's end.
    const first = firstAfter(1, (c) => c === target);
    const { mark, thumb } = await page.evaluate((step) => {
      const canvas = document.querySelector(".steps-marks");
      const slider = document.getElementById("step-slider");
      const { data, width } = canvas.getContext("2d").getImageData(0, 0, canvas.width, 1);
      let x = 0;
      while (x < width && data[4 * x + 3] === 0) ++x;
      let end = x;
      while (end < width && data[4 * end + 3] !== 0) ++end;
      const box = canvas.getBoundingClientRect();
      const track = slider.getBoundingClientRect();
      const total = Number(slider.max);
      return {
        mark: box.left + ((x + end) / 2) * (box.width / width),
        thumb: track.left + 8 + ((step - 1) / (total - 1)) * (track.width - 16),
      };
    }, first);
    assert.ok(Math.abs(mark - thumb) < 1.5, `mark at ${mark} px, thumb at ${thumb} px`);
    await page.focus("#step-slider");
    await page.keyboard.press("End");
    // It stops with the breakpoint's instruction next, as DEBUG's g does.
    assert.equal(await stepOf(page), first - 1);
    assert.match(await page.textContent(".steps-note"), /Stopped at a breakpoint: step [\d,]+; its instruction runs next\./);
    assert.equal(await page.textContent(".steps-code-panel .next .steps-addr"), hex(msgdisp.start));
    // Next call stops at the call before the breakpoint's next run.
    await page.keyboard.press("c");
    const call = trace.calls.find((c) => c.step > first - 1).step;
    const again = firstAfter(first, (c) => c === target);
    assert.equal(await stepOf(page), Math.min(call, again - 1));
    await row.focus();
    await page.keyboard.press("F9");
    assert.match(await page.textContent(".steps-marks-text"), /^No breakpoints/);
    assert.match(await page.textContent(".steps-note"), /^Breakpoint at .+ cleared\.$/);
  });

  test("a line's breakpoint stops once each time the line runs, and Over steps over the call it makes", BOUND, async () => {
    // The alphabet's OUTCHAR call: a line of several instructions, run once
    // a letter.
    const source = trace.sources.findIndex((s) => s.path === "program/start.cpp");
    const line = trace.sources[source].lines.findIndex((text) => /^\s*OUTCHAR\(FIRST_LETTER/.test(text)) + 1;
    assert.ok(line > 0, "no OUTCHAR call in the alphabet's loop");
    const onLine = (c) => trace.code[c].source === source && trace.code[c].line === line;
    assert.ok(trace.code.filter((entry, c) => onLine(c)).length > 1, "the line made one instruction");
    // In START before the loop, where start.cpp is shown.
    const start = firstAfter(0, (c) => trace.code[c].source === source);
    await goTo(start);
    const row = page.locator(".steps-source-box.shown li").nth(line - 1).locator(".steps-go");
    await row.focus();
    await page.keyboard.press("F9");
    try {
      assert.match(await page.textContent(".steps-marks-text"), /^1 breakpoint, stopping at 26 steps /);
      assert.match(await page.textContent(".steps-note"), /^Breakpoint at program\/start\.cpp line \d+: it stops each time the line runs, 26 times in this run\.$/);
      await page.focus("#step-slider");
      await page.keyboard.press("End");
      const first = firstAfter(start + 1, onLine);
      assert.equal(await stepOf(page), first - 1);
      // Over the call the line makes: its ret returns to the caller, where
      // the line has run out; the next letter's pass stops End.
      const call = firstAfter(first - 1, (c) => onLine(c) && /^call /.test(trace.code[c].asm));
      await goTo(call - 1);
      await page.focus("#step-slider");
      await page.keyboard.press("o");
      const back = instruction(call).ip + instruction(call).bytes.length / 2;
      const landed = await stepOf(page);
      assert.equal(trace.steps[landed - 1].set.IP ?? null, back, "Over did not land on the return");
      await page.keyboard.press("End");
      const second = firstAfter(landed + 1, onLine);
      assert.equal(await stepOf(page), second - 1);
      assert.ok(second - first > 3, `stopped at steps ${first} and ${second}`);
      // A breakpoint on the call itself does not stop Over either.
      const callRow = page.locator(".steps-code-panel .steps-go").nth(trace.steps[call - 1].code);
      await callRow.focus();
      await page.keyboard.press("F9");
      await goTo(call - 1);
      await page.focus("#step-slider");
      await page.keyboard.press("o");
      assert.equal(await stepOf(page), landed);
      await callRow.focus();
      await page.keyboard.press("F9");
    } finally {
      await goTo(start);
      await row.focus();
      await page.keyboard.press("F9");
    }
    assert.match(await page.textContent(".steps-marks-text"), /^No breakpoints/);
  });

  test("focus in a file or list that steps out of sight moves on, and the keys still work", BOUND, async () => {
    const source = trace.sources.findIndex((s) => s.path === "program/start.cpp");
    // START's first call into OUTCHAR, whose file then shows.
    const call = firstAfter(0, (c) => trace.routines[trace.code[c].routine].name === "OUTCHAR") - 1;
    assert.equal(instruction(call).source, source);
    await goTo(call - 1);
    await page.locator(".steps-source-box.shown .steps-go").first().focus();
    // The browser drops focus from a box skipped from view at its next frame.
    const frames = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await frames();
    assert.equal(await stepOf(page), call + 1);
    const where = () =>
      page.evaluate(() => {
        const active = document.activeElement;
        return active.id === "step-slider" ? "slider" : active.closest(".steps-source-box.shown, .steps-list:not([hidden])") ? "shown" : active.tagName;
      });
    assert.notEqual(await where(), "BODY");
    await page.keyboard.press("ArrowRight");
    await frames();
    assert.equal(await stepOf(page), call + 2);
  });

  test("the routine list runs on until each routine begins next", BOUND, async () => {
    await goTo(1);
    for (const routine of trace.routines.filter((r) => r.name !== "entry")) {
      const from = await stepOf(page);
      await page.getByRole("button", { name: routine.name, exact: true }).click();
      const begins = firstAfter(from + 1, (c) => trace.code[c].ip === routine.start);
      assert.equal(await stepOf(page), begins ? begins - 1 : from, routine.name);
      if (begins) assert.equal(await page.textContent(".steps-code-panel .next .steps-addr"), hex(routine.start));
    }
  });

  test("marks the instruction the step ran and the one that runs next; registers are after it", BOUND, async () => {
    const step = trace.calls[1].step;
    await goTo(step);
    const marks = await page.evaluate(() => ({
      ran: [...document.querySelectorAll(".steps-code-panel .ran")].map((r) => [r.querySelector(".steps-addr").textContent, r.getAttribute("aria-current"), r.querySelector(".steps-mark").textContent]),
      next: [...document.querySelectorAll(".steps-code-panel .next")].map((r) => [r.querySelector(".steps-addr").textContent, r.querySelector(".steps-mark").textContent]),
      caption: document.querySelector(".steps-registers caption").textContent,
      ip: document.querySelector('td[data-register="IP"]').textContent,
    }));
    assert.deepEqual(marks.ran, [[hex(instruction(step).ip), "step", "ran"]]);
    assert.deepEqual(marks.next, [[hex(instruction(step + 1).ip), "next"]]);
    assert.equal(marks.caption, "Registers after this step");
    // IP after the step is the next instruction's address.
    assert.match(marks.ip, new RegExp(`^${hex(instruction(step + 1).ip)}`));
  });

  test("FLAGS on the 8086 read F2xxh, with DEBUG's names beside the letters", BOUND, async () => {
    assert.equal(trace.cpu, "8086");
    for (const step of [1, Math.floor(trace.steps.length / 2), trace.steps.length]) {
      await goTo(step);
      const flags = await page.textContent('td[data-register="FLAGS"]');
      assert.match(flags, /^F2[0-9A-F]{2}/, `step ${step}`);
      const value = parseInt(flags.slice(0, 4), 16);
      const debug = [
        [11, "OV", "NV"],
        [10, "DN", "UP"],
        [9, "EI", "DI"],
        [7, "NG", "PL"],
        [6, "ZR", "NZ"],
        [4, "AC", "NA"],
        [2, "PE", "PO"],
        [0, "CY", "NC"],
      ].map(([bit, set, clear]) => ((value >> bit) & 1 ? set : clear));
      assert.equal(await page.textContent(".steps-debug-flags"), `As DEBUG shows them: ${debug.join(" ")}`);
    }
    // Named in full on focus.
    await page.focus('.steps-flag[data-flag="ZF"]');
    assert.match(await page.textContent("#steps-explain"), /^Zero flag \(ZF\): (set|clear)/);
  });

  test("an INT step shows its vector and the three words it pushed, from the recording", BOUND, async () => {
    const step = trace.calls[1].step;
    await goTo(step);
    const at = trace.steps[step - 2];
    const registers = { ...trace.initial };
    for (const s of trace.steps.slice(0, step - 1)) Object.assign(registers, s.set);
    void at;
    const number = trace.calls[1].int;
    const frame = trace.steps[step - 1].int?.frame ?? [
      [registers.SP - 2, null],
      [registers.SP - 4, registers.CS],
      [registers.SP - 6, instruction(step).ip + instruction(step).bytes.length / 2],
    ];
    const shown = await page.$$eval(".steps-stack .steps-frame", (rows) => rows.map((r) => r.textContent));
    assert.equal(shown.length, 3);
    // Where a handler ran, the INT wrote its frame, and the rows say so.
    const wrote = Boolean(trace.steps[step - 1].int?.target) ? "\\* written by this step" : "";
    ["IP", "CS", "FLAGS"].forEach((name, i) => {
      const [address, value] = frame[2 - i];
      assert.match(shown[i], new RegExp(`^${hex(address)}${value === null ? "[0-9A-F]{4}" : hex(value)}${wrote}${name} pushed by this INT ${hex(number, 2)}h`));
    });
    assert.match(await page.textContent("#steps-explain"), new RegExp(`vector at 0000:${hex(4 * number)}`));
  });

  test("LF and CR are said to write no character and move the cursor", BOUND, async () => {
    for (const [code, said] of [
      [0x0a, /: the teletype takes LF \(0Ah\): it writes no character and moves the cursor down a row, to row \d+, column \d+$/],
      [0x0d, /: the teletype takes CR \(0Dh\): it writes no character and moves the cursor to column 0, to row \d+, column 0$/],
    ]) {
      await goTo(trace.calls.find((call) => call.char === code).step);
      const text = await page.textContent(".steps-call");
      assert.match(text, said);
      assert.doesNotMatch(text, /writes [0-9A-F]{2}h/);
    }
  });

  // Each hash, the step it opens and the hash it leaves.
  const links = [
    ["#step=00012", 12, "#step=12", /^$/],
    ["#step=0", 1, "#step=1", /names no step/],
    ["#step=-5", 1, "#step=1", /names no step/],
    ["#step=abc", 1, "#step=1", /names no step/],
    ["#step=1e3", 1, "#step=1", /names no step/],
    ["#step=3.7", 1, "#step=1", /names no step/],
    ["#step=%E0", 1, "#step=1", /names no step/],
    [`#step=${trace.steps.length + 5}`, trace.steps.length, `#step=${trace.steps.length}`, /has [\d,]+ steps/],
  ];
  for (const [hash, step, normal, note] of links) {
    test(`a link to ${hash} opens step ${step}, in sight and with the focus, as ${normal}`, BOUND, async () => {
      const opened = await openRecording(browser, server.url + hash);
      try {
        const seen = await opened.page.evaluate(() => ({
          step: Number(document.getElementById("steps").dataset.step),
          hash: location.hash,
          focus: document.activeElement.id,
          top: document.getElementById("steps").getBoundingClientRect().top,
          note: document.querySelector(".steps-note").textContent,
        }));
        assert.equal(seen.step, step);
        assert.equal(seen.hash, normal);
        assert.equal(seen.focus, "step-slider");
        assert.ok(Math.abs(seen.top) < 2, `the view's top is at ${seen.top} px`);
        assert.match(seen.note, note);
        // The keys work at once.
        await opened.page.keyboard.press("ArrowRight");
        assert.equal(await stepOf(opened.page), Math.min(step + 1, trace.steps.length));
      } finally {
        await opened.context.close();
      }
    });
  }
});

describe("FLAGS as the 80286 reads them", () => {
  test("the same image recorded on the 80286 reads 0xxxh", { ...BOUND, skip: RECORDER ? false : "ALPHAMSG_RECORDER names no recorder" }, async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "alphamsg-286-"));
    let server;
    let browser;
    try {
      const file = path.join(dir, "trace.json");
      execFileSync(RECORDER, ["--cpu", "286", "--json", file, path.join(SITE, "ALPHAMSG.COM")], { timeout: 60000, stdio: "ignore" });
      const recorded = JSON.parse(fs.readFileSync(file, "utf8"));
      assert.equal(recorded.cpu, "286");
      server = await serve(SITE);
      browser = await launchBrowser();
      const { page } = await openRecording(browser, server.url, { recording: recorded });
      for (const step of [1, Math.floor(recorded.steps.length / 2), recorded.steps.length]) {
        await page.evaluate((n) => globalThis.alphamsgStepView.go(n), step);
        assert.match(await page.textContent('td[data-register="FLAGS"]'), /^0[0-9A-F]{3}/, `step ${step}`);
      }
    } finally {
      await browser?.close();
      server?.server.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("the memory and stack panels", () => {
  let server;
  let browser;
  before(async () => {
    server = await serve(SITE);
    browser = await launchBrowser();
  }, BOUND);
  after(async () => {
    await browser?.close();
    server?.server.close();
  });

  const marked = (page) =>
    page.evaluate(() => ({
      read: [...document.querySelectorAll(".steps-mb.read")].map((n) => n.textContent),
      readChars: [...document.querySelectorAll(".steps-mc.read")].map((n) => n.textContent),
      words: document.querySelector(".steps-memory-words").textContent,
      stack: [...document.querySelectorAll(".steps-stack li")].map((n) => n.textContent),
    }));

  test("mark the byte that mov al, [si] just read, in hex and as its character", BOUND, async () => {
    const recording = withMemory(trace, image);
    const step = recording.steps.findIndex((s) => s.r && /^mov al, byte ptr \[si\]$/.test(recording.code[s.code].asm)) + 1;
    assert.ok(step > 0, "no mov al, [si] in the recording");
    const [[address, bytes]] = recording.steps[step - 1].r;
    const { page, context } = await openRecording(browser, server.url, { recording, step });
    try {
      const seen = await marked(page);
      assert.deepEqual(seen.read, [bytes]);
      assert.deepEqual(seen.readChars, [String.fromCharCode(parseInt(bytes, 16))]);
      const segment = recording.initial.CS;
      assert.match(seen.words, new RegExp(`Read by this step \\(boxed\\): ${hex(segment)}:${hex(address - segment * 16)} ${bytes}`));
      // AL holds it after the step.
      assert.match(await page.textContent('td[data-register="AX"]'), new RegExp(`${bytes}\\*?( changed)?$`));
    } finally {
      await context.close();
    }
  });

  test("an INT in an older recording, which keeps no INTs, says so and names no vector's value", BOUND, async () => {
    const steps = trace.steps.map(({ w, r, int, bios_steps, ...rest }) => rest);
    const recording = { ...trace, format: 1, steps, memory: undefined, bios_part: undefined };
    const step = trace.calls[1].step;
    const { page, context } = await openRecording(browser, server.url, { recording, step });
    try {
      const explained = await page.textContent("#steps-explain");
      assert.match(explained, /This recording, of an older format, keeps neither the vector's value nor the words pushed/);
      assert.doesNotMatch(explained, /vector holds|read the vector at 0000:0040, [0-9A-F]{4}:/);
      const frame = (await marked(page)).stack.filter((row) => /INT 10h pushes below SP/.test(row));
      assert.equal(frame.length, 3);
      for (const row of frame) assert.match(row, /\(this recording does not keep whether it was written\)$/);
    } finally {
      await context.close();
    }
  });

  test("the stack shows the word a mov wrote, from that step on", BOUND, async () => {
    const recording = smallRecording();
    const step = recording.steps.findIndex((s) => s.w && /^mov word ptr/.test(recording.code[s.code].asm)) + 1;
    const [[address, bytes]] = recording.steps[step - 1].w;
    const offset = hex(address - recording.initial.SS * 16);
    const value = bytes.slice(2, 4) + bytes.slice(0, 2);
    const { page, context } = await openRecording(browser, server.url, { recording, step: step - 1 });
    try {
      assert.ok(!(await marked(page)).stack.some((w) => w.startsWith(offset + value)));
      for (let n = step; n <= recording.steps.length; ++n) {
        await page.evaluate((s) => globalThis.alphamsgStepView.go(s), n);
        const word = (await marked(page)).stack.find((w) => w.startsWith(offset));
        assert.ok(word, `step ${n}: ${offset} not on the stack`);
        assert.match(word, new RegExp(`^${offset}${value}(\\*)?( written by this step)?\\[BP-2\\] mov word ptr \\[bp - 2\\], 0x4241, step ${step}$`), `step ${n}`);
      }
      // An instruction whose mark is a range of lines marks them all.
      const ranged = recording.steps.findIndex((s) => recording.code[s.code].line_end) + 1;
      const { line, line_end: last } = recording.code[recording.steps[ranged - 1].code];
      await page.evaluate((s) => globalThis.alphamsgStepView.go(s), ranged);
      assert.equal(await page.textContent(".steps-source-panel h3"), `test/tiny.asm, lines ${line} to ${last}`);
      const ran = await page.$$eval(".steps-source-box.shown .ran .steps-line", (rows) => rows.map((r) => Number(r.textContent)));
      assert.deepEqual(ran, Array.from({ length: last - line + 1 }, (_, i) => line + i));
    } finally {
      await context.close();
    }
  });
});

describe("the accessibility checker finds nothing", () => {
  let server;
  let browser;
  before(async () => {
    server = await serve(SITE);
    browser = await launchBrowser();
  }, BOUND);
  after(async () => {
    await browser?.close();
    server?.server.close();
  });
  const widths = [
    ["a desktop", { width: 1280, height: 800 }],
    ["a phone", { width: 390, height: 844 }],
  ];
  const small = smallRecording();
  const views = [
    ["the site's recording at a teletype call", undefined, trace.calls[1].step],
    ["a recording with memory, at its read", small, 7],
  ];
  // Inside the BIOS's code too, where the site has its part.
  if (trace.bios_part) views.push(["the BIOS's code, entered at a teletype call", undefined, trace.calls[1].step, "i"]);
  for (const [where, viewport] of widths) {
    for (const [what, recording, step, key] of views) {
      test(`at ${where}'s width, on ${what}`, BOUND, async () => {
        const { page, context } = await openRecording(browser, server.url, { recording, step, viewport });
        try {
          // A breakpoint and the focus on a row, so that their looks are held too.
          await page.locator(".steps-code-panel .steps-bp").first().click();
          if (key) {
            await page.focus("#step-slider");
            await page.keyboard.press(key);
            await page.waitForFunction(() => document.getElementById("steps").dataset.bios !== undefined, null, { timeout: 10000 });
          }
          await page.addScriptTag({ path: AXE });
          const violations = await page.evaluate(async () => {
            const result = await globalThis.axe.run(document.getElementById("steps"));
            return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(" ")} ${n.failureSummary}`).join("; ")}`);
          });
          assert.deepEqual(violations, []);
        } finally {
          await context.close();
        }
      });
    }
  }
});
