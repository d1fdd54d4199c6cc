// SPDX-License-Identifier: MIT
// Into the BIOS in the step view, in headless Chromium: at the first
// teletype call it enters the open 8088 BIOS at its INT 10h entry and Out
// returns to OUTCHAR; its part loads only then; the running time equals the
// recording's sum; a site built without the BIOS has no Into and says why.
// What a visitor loads before Into and the BIOS part each have a bound.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser, openPage, waitForRun } from "../../web/browser.mjs";
import { serve } from "../../web/serve.mjs";

const repo = path.join(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SITE = process.env.ALPHAMSG_SITE ?? path.join(repo, "build/web");
const RECORDER = process.env.ALPHAMSG_RECORDER;
const BOUND = { timeout: 120000 };
const trace = JSON.parse(fs.readFileSync(path.join(SITE, "trace.json"), "utf8"));
const hasBios = Boolean(trace.bios_part);
const part = hasBios ? JSON.parse(fs.readFileSync(path.join(SITE, trace.bios_part.file), "utf8")) : null;
const hex = (value) => value.toString(16).toUpperCase().padStart(4, "0");
// The highest SP after any step of the run (the entry sets its own): the
// stack's top.
const stackTop = (() => {
  const registers = { ...trace.initial };
  let top = 0;
  for (const step of trace.steps) {
    Object.assign(registers, step.set);
    top = Math.max(top, registers.SP);
  }
  return top;
})();

async function openView(browser, url, step) {
  const opened = await openPage(browser, `${url}#step=${step}`);
  assert.equal(await waitForRun(opened.page), "done", await opened.page.textContent("#status"));
  await opened.page.waitForFunction(() => document.body.dataset.steps, null, { timeout: 30000 });
  assert.equal(await opened.page.evaluate(() => document.body.dataset.steps), "ready");
  return opened;
}

function shown(page) {
  return page.evaluate(() => {
    const root = document.getElementById("steps");
    // At the handler's entry no BIOS instruction has run: its first is next.
    const ran = root.querySelector(".steps-code-panel .ran") ?? root.querySelector(".steps-code-panel .next");
    return {
      step: Number(root.dataset.step),
      bios: root.dataset.bios === undefined ? null : Number(root.dataset.bios),
      address: ran.querySelector(".steps-addr").textContent,
      asm: ran.querySelector(".steps-asm").textContent,
      source: root.querySelector(".steps-source-panel h3").textContent,
      line: (root.querySelector(".steps-source-box.shown .ran code") ?? root.querySelector(".steps-source-box.shown .next code"))?.textContent ?? null,
      announced: root.querySelector("#step-now").textContent,
      time: root.querySelector("#step-time").textContent,
      memory: root.querySelector(".steps-memory-words").textContent,
      explain: root.querySelector(".steps-explain").textContent,
      registers: Object.fromEntries([...root.querySelectorAll("td[data-register]")].map((cell) => [cell.dataset.register, cell.firstChild.textContent])),
    };
  });
}

// A key on the view's slider, then what it shows once the step or the
// BIOS step has changed.
async function press(page, key) {
  const before = await page.evaluate(() => `${document.getElementById("steps").dataset.step}/${document.getElementById("steps").dataset.bios}`);
  await page.focus("#step-slider");
  await page.keyboard.press(key);
  await page.waitForFunction(
    (was) => `${document.getElementById("steps").dataset.step}/${document.getElementById("steps").dataset.bios}` !== was,
    before,
    { timeout: 10000 },
  );
  return shown(page);
}

// The run's cycles after step n, as the recording's format says to add them.
function cyclesAt(n) {
  let sum = 0;
  for (const step of trace.steps.slice(0, n)) {
    sum += step.cycles;
    if (trace.clock.bios_counted && step.call !== undefined) sum += trace.calls[step.call].bios?.cycles ?? 0;
  }
  return sum;
}
const cyclesShown = (text) => Number(/\(([\d,]+) cycles/.exec(text)[1].replaceAll(",", ""));

// What a visitor loads before Into (the page, the emulator, the step view
// and the program's part) has its own bound, with room as before the BIOS
// part came; the BIOS part, loaded on Into alone, has its own: 3 MB since
// each of its steps says where its values came from (revision 3).
const BEFORE_INTO_BYTES = 2.5 * 1024 * 1024;
const BIOS_PART_BYTES = 3 * 1024 * 1024;
test("what a visitor loads before Into stays under 2.5 MB; the BIOS part under 3 MB, 400 KB gzipped", () => {
  let bytes = 0;
  for (const entry of fs.readdirSync(SITE, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    if (hasBios && entry.name === trace.bios_part.file && (entry.parentPath ?? entry.path) === SITE) continue;
    bytes += fs.statSync(path.join(entry.parentPath ?? entry.path, entry.name)).size;
  }
  console.log(`site without the BIOS part: ${bytes} bytes`);
  assert.ok(bytes < BEFORE_INTO_BYTES, `${bytes} bytes`);
  if (hasBios) {
    const raw = fs.readFileSync(path.join(SITE, trace.bios_part.file));
    const gzipped = zlib.gzipSync(raw, { level: 9 }).length;
    console.log(`BIOS part: ${raw.length} bytes, ${gzipped} gzipped`);
    assert.ok(raw.length < BIOS_PART_BYTES, `${raw.length} bytes`);
    assert.ok(gzipped < 400 * 1024, `${gzipped} bytes gzipped`);
  }
});

describe("Into the BIOS", { skip: hasBios ? false : "the site was built without the BIOS" }, () => {
  let server;
  let browser;
  let page;
  const requests = [];
  const teletype = hasBios ? trace.calls.find((call) => call.int === 0x10 && call.ax >> 8 === 0x0e) : null;
  before(async () => {
    server = await serve(SITE);
    browser = await launchBrowser();
    ({ page } = await openView(browser, server.url, teletype.step));
    page.on("request", (request) => requests.push(new URL(request.url()).pathname));
  }, BOUND);
  after(async () => {
    await browser?.close();
    server?.server.close();
  });

  test("the running time at a step is the recording's sum", BOUND, async () => {
    for (const step of [1, teletype.step - 1, teletype.step, trace.steps.length]) {
      await page.locator("#step-slider").fill(String(step));
      const view = await shown(page);
      assert.equal(view.step, step);
      assert.equal(cyclesShown(view.time), cyclesAt(step), view.time);
      const ms = (cyclesAt(step) * trace.clock.divisor * 1e3) / trace.clock.crystal_hz;
      assert.match(view.time, /^At 4\.77 MHz: /);
      if (ms >= 1) assert.match(view.time, new RegExp(`: ${ms.toFixed(1)} ms so far`));
    }
  });

  test("I at the first teletype call enters the BIOS at its entry, F000:F065, fetching its part only then; U returns to OUTCHAR", BOUND, async () => {
    await page.locator("#step-slider").fill(String(teletype.step));
    assert.equal(requests.filter((p) => p.endsWith(`/${trace.bios_part.file}`)).length, 0, `requests before Into: ${requests}`);
    const outside = await shown(page);
    assert.match(outside.asm, /^int 0x10$/);
    // The INT's own reads are its vector's; the call's writes are the step's.
    assert.match(outside.memory, /^Read by the INT itself( \(boxed\))?: 0000:0040 .*\(the BIOS's own reads are in its steps: Into\)\. Written by this step and the call it made( \(underlined\))?: B800:0000 41 'A', 0040:0050 01/);

    // Into shows the handler's entry: the BIOS's first instruction next,
    // the time the program's and the INT's own.
    const entry = await press(page, "i");
    assert.equal(requests.filter((p) => p.endsWith(`/${trace.bios_part.file}`)).length, 1, `requests: ${requests}`);
    assert.equal(entry.bios, -1);
    assert.equal(entry.address, "F000:F065");
    const [first0] = part.calls[trace.calls.indexOf(teletype)].steps;
    const first = part.code[part.steps[first0][0]];
    assert.equal(entry.asm, first.asm);
    assert.match(entry.source, new RegExp(`^The BIOS's video\\.inc, line ${first.line} .*: the handler's entry, this line next$`));
    assert.equal(entry.line.trim(), part.sources[0].lines[first.line - 1].trim());
    assert.deepEqual([entry.registers.CS, entry.registers.IP], ["F000", hex(first.ip)]);
    assert.match(entry.announced, /^In the BIOS, inside step [\d,]+'s INT 10h: the handler's entry at F000:F065, before BIOS step 1 of /);
    const timeEntry = cyclesAt(teletype.step - 1) + trace.steps[teletype.step - 1].cycles;
    assert.equal(cyclesShown(entry.time), timeEntry, entry.time);
    assert.equal(await page.locator('#steps button[data-control="back"]').isDisabled(), true);

    // Step runs the BIOS's first instruction; Back returns to the entry.
    const inside = await press(page, "ArrowRight");
    assert.equal(inside.bios, 0);
    assert.deepEqual([inside.address, inside.asm], ["F000:F065", first.asm]);
    assert.equal(inside.registers.IP, hex(part.code[part.steps[first0 + 1][0]].ip));
    assert.match(inside.announced, /^In the BIOS, inside step [\d,]+'s INT 10h: BIOS step 1 of /);
    assert.equal(cyclesShown(inside.time), timeEntry + part.steps[first0][1], inside.time);
    assert.equal((await press(page, "ArrowLeft")).bios, -1);
    await press(page, "ArrowRight");

    // Every instruction the BIOS and the program use is explained.
    const unexplained = await page.$$eval(".steps-code-panel [data-explain]", (rows) =>
      rows.map((row) => row.dataset.explain).filter((text) => /no explanation of this instruction here/.test(text)),
    );
    assert.deepEqual(unexplained, []);
    assert.ok((await page.$$(".steps-code-panel .steps-list:not(.steps-source) [data-explain]")).length >= part.code.length);

    // Stepping on reaches the write of the character into video memory.
    let view = inside;
    while (!/B800:0000 \(video memory\) 41/.test(view.memory)) {
      assert.ok(view.bios < 400, "no write to B800:0000 in the call");
      view = await press(page, "ArrowRight");
    }
    assert.equal(view.step, teletype.step);
    // Deep in the call the stack runs past the rows shown, and the last
    // row counts the words left out, up to the stack's top.
    const rows = await page.$$eval(".steps-stack li", (items) => items.map((item) => item.textContent));
    const sp = Number.parseInt(view.registers.SP, 16);
    const left = (stackTop - sp) / 2 - (rows.length - 1);
    assert.ok(left > 0, `SP ${view.registers.SP}: the rows shown reach the stack's top`);
    assert.equal(rows.at(-1), `and ${left} more words up to ${hex(stackTop)}`);
    const back = await press(page, "ArrowLeft");
    assert.equal(back.bios, view.bios - 1);

    // Out stops where the IRET has returned: the INT's step, done.
    const out = await press(page, "u");
    assert.equal(out.bios, null);
    assert.equal(out.step, teletype.step);
    assert.match(out.announced, / in (\w+ > )*OUTCHAR[.;]/);
    // Entered again, the part is not fetched again.
    await page.locator("#step-slider").fill(String(teletype.step));
    await press(page, "i");
    assert.equal(requests.filter((p) => p.endsWith(`/${trace.bios_part.file}`)).length, 1);
  });

  test("an OUT to the CRTC shows the port and value its registers held", BOUND, async () => {
    const call = trace.calls.indexOf(teletype);
    const [from, to] = part.calls[call].steps;
    const k = part.steps.slice(from, to).findIndex(([code]) => /^out dx, al$/.test(part.code[code].asm));
    assert.ok(k > 0);
    await page.locator("#step-slider").fill(String(teletype.step));
    let view = await press(page, "i");
    while (view.bios < k) view = await press(page, "ArrowRight");
    assert.match(view.explain, /This step sent [0-9A-F]{2}h to port 3D[45]h, the CGA's CRTC (index|data) register/);
  });

  test("focus on an instruction moves into the BIOS's list with Into and back with Out, and the keys go on", BOUND, async () => {
    const frames = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.locator("#step-slider").fill(String(teletype.step));
    await page.locator(".steps-code-panel .steps-list:not([hidden]) .steps-go").first().focus();
    await page.keyboard.press("i");
    await page.waitForFunction(() => document.getElementById("steps").dataset.bios === "-1");
    await frames();
    await page.keyboard.press("ArrowRight");
    await frames();
    assert.equal((await shown(page)).bios, 0);
    await page.keyboard.press("u");
    await frames();
    assert.equal((await shown(page)).bios, null);
    await page.keyboard.press("ArrowLeft");
    await frames();
    assert.equal(await page.evaluate(() => document.activeElement.tagName === "BODY"), false);
    assert.equal((await shown(page)).step, teletype.step - 1);
  });

  test("Over inside the BIOS steps over the BIOS's own call, to its ret", BOUND, async () => {
    const [from, to] = part.calls[trace.calls.indexOf(teletype)].steps;
    const codeAt = (k) => part.code[part.steps[from + k][0]];
    const k = [...Array(to - from - 1).keys()].find((i) => /^call\b/.test(codeAt(i + 1).asm));
    assert.ok(k !== undefined, "the BIOS makes no call in the first teletype call");
    await page.locator("#step-slider").fill(String(teletype.step));
    await press(page, "i");
    await page.evaluate((at) => globalThis.alphamsgStepView.show({ step: globalThis.alphamsgStepView.state.step, bios: at }), k);
    const over = await press(page, "o");
    assert.equal(over.step, teletype.step);
    assert.ok(over.bios > k + 1, `Over went to BIOS step ${over.bios}`);
    const call = codeAt(k + 1);
    assert.match(codeAt(over.bios).asm, /^ret/);
    assert.equal(over.registers.IP, hex(call.ip + call.bytes.length / 2));
    assert.match(await page.textContent(".steps-note"), /^Over: the BIOS's call .* ran and returned/);
  });

  test("Into says it is loading, and a step taken meanwhile cancels it", BOUND, async () => {
    let release;
    const held = new Promise((done) => (release = done));
    const opened = await openPage(browser, `${server.url}#step=${teletype.step}`, {
      before: async (p) => {
        await p.addInitScript(() => delete globalThis.WebAssembly);
        await p.route(new RegExp(`/${trace.bios_part.file}$`), async (route) => {
          await held;
          await route.continue();
        });
      },
    });
    try {
      const { page: slow } = opened;
      await slow.waitForFunction(() => document.body.dataset.steps === "ready", null, { timeout: 60000 });
      await slow.focus("#step-slider");
      await slow.keyboard.press("i");
      assert.equal(await slow.textContent(".steps-note"), "Loading the BIOS's steps…");
      await slow.keyboard.press("ArrowRight");
      await slow.keyboard.press("ArrowLeft");
      const loaded = slow.waitForResponse(new RegExp(`/${trace.bios_part.file}$`));
      release();
      await loaded;
      await slow.evaluate(() => globalThis.alphamsgStepView.loadBios());
      const view = await shown(slow);
      assert.equal(view.step, teletype.step);
      assert.equal(view.bios, null, "Into stepped in after the learner had moved");
      // Asked again, it steps in at once.
      await slow.keyboard.press("i");
      await slow.waitForFunction(() => document.getElementById("steps").dataset.bios === "-1");
    } finally {
      release();
      await opened.context.close();
    }
  });

  test("a step inside the BIOS has a link of its own, written as it steps and opened into the call", BOUND, async () => {
    await page.locator("#step-slider").fill(String(teletype.step));
    await press(page, "i");
    await page.waitForFunction((hash) => location.hash === hash, `#step=${teletype.step}&bios=0`, { timeout: 5000 });
    await press(page, "ArrowRight");
    await press(page, "ArrowRight");
    const link = `#step=${teletype.step}&bios=2`;
    await page.waitForFunction((hash) => location.hash === hash, link, { timeout: 5000 });
    await press(page, "u");
    await page.waitForFunction((hash) => location.hash === hash, `#step=${teletype.step}`, { timeout: 5000 });

    // Each link, the step and BIOS step (counted from 1) it opens, the
    // link it leaves and what it says.
    const [from, to] = part.calls[trace.calls.indexOf(teletype)].steps;
    const length = to - from;
    const s = teletype.step;
    const cases = [
      [`#step=${s}&bios=5`, s, 5, `#step=${s}&bios=5`, /^$/],
      [`#step=${s}&bios=005`, s, 5, `#step=${s}&bios=5`, /^$/],
      [`#step=${s}&bios=${length + 40}`, s, length, `#step=${s}&bios=${length}`, /This call has [\d,]+ BIOS steps, not [\d,]+: showing the last/],
      [`#step=${s}&bios=0`, s, 0, `#step=${s}&bios=0`, /^$/],
      [`#step=${s}&bios=000`, s, 0, `#step=${s}&bios=0`, /^$/],
      [`#step=${s}&bios=x`, s, null, `#step=${s}`, /“bios=x” names no BIOS step/],
      [`#step=1&bios=2`, 1, null, "#step=1", /Step 1 makes no call the BIOS's steps were recorded for/],
    ];
    for (const [hash, step, bios, normal, note] of cases) {
      const opened = await openView(browser, server.url, hash.slice("#step=".length));
      try {
        const seen = await shown(opened.page);
        assert.equal(seen.step, step, hash);
        assert.equal(seen.bios === null ? null : seen.bios + 1, bios, hash);
        assert.equal(await opened.page.evaluate(() => location.hash), normal, hash);
        assert.match(await opened.page.textContent(".steps-note"), note, hash);
        assert.equal(await opened.page.evaluate(() => document.activeElement.id), "step-slider", hash);
      } finally {
        await opened.context.close();
      }
    }
  });
});

test("inside the BIOS at a phone's width, the view stays inside the viewport", { ...BOUND, skip: hasBios ? false : "the site was built without the BIOS" }, async () => {
  const PHONE = { width: 375, height: 740 };
  let server;
  let browser;
  try {
    server = await serve(SITE);
    browser = await launchBrowser();
    const opened = await openPage(browser, `${server.url}#step=${trace.calls[1].step}`, { viewport: PHONE, mobile: true });
    assert.equal(await waitForRun(opened.page), "done");
    await opened.page.waitForFunction(() => document.body.dataset.steps, null, { timeout: 30000 });
    const view = await press(opened.page, "i");
    assert.equal(view.bios, -1);
    const layout = await opened.page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      boxes: [...document.querySelectorAll("#steps button, #steps input, #steps .steps-panel, #steps .steps-screen")].map((node) => {
        const { left, right } = node.getBoundingClientRect();
        return { what: node.className || node.id || node.textContent, left, right };
      }),
    }));
    assert.ok(layout.page <= PHONE.width, `the page is ${layout.page} px wide`);
    for (const { what, left, right } of layout.boxes) assert.ok(left >= 0 && right <= PHONE.width, `${what} spans ${left}..${right} px`);
  } finally {
    await browser?.close();
    server?.server.close();
  }
});

describe("a site built without the BIOS", { skip: RECORDER ? false : "ALPHAMSG_RECORDER is not set" }, () => {
  test("has no Into, says why, and says the BIOS's time is not counted", BOUND, async () => {
    const site = fs.mkdtempSync(path.join(os.tmpdir(), "alphamsg-no-bios-"));
    let server;
    let browser;
    try {
      fs.cpSync(SITE, site, { recursive: true });
      fs.rmSync(path.join(site, "trace-bios.json"), { force: true });
      execFileSync(RECORDER, ["--json", path.join(site, "trace.json"), path.join(site, "ALPHAMSG.COM")], { stdio: "ignore" });
      const model = JSON.parse(fs.readFileSync(path.join(site, "trace.json"), "utf8"));
      assert.equal(model.bios_part, undefined);
      server = await serve(site);
      browser = await launchBrowser();
      const { page } = await openView(browser, server.url, model.calls[1].step);
      assert.equal(await page.locator('#steps button[data-control="into"]').count(), 0);
      assert.match(await page.textContent("#steps .steps-bios-about"), /built without the open 8088 BIOS.*no Into/);
      const time = await page.textContent("#step-time");
      assert.match(time, /the time inside its calls is not counted/);
      let sum = 0;
      for (const step of model.steps.slice(0, model.calls[1].step)) sum += step.cycles;
      assert.equal(cyclesShown(time), sum);
    } finally {
      await browser?.close();
      server?.server.close();
      fs.rmSync(site, { recursive: true, force: true });
    }
  });
});
