// SPDX-License-Identifier: MIT
// The step view's time to answer a step, in Chromium with its CPU slowed
// 4x, at a desktop's and a phone's width: every step of the recording in
// order, then every step again as a jump from a random one (the slider
// dragged), each timed through the page's style and layout; inside the
// BIOS, and inside a scrolling LF of the run from the last row. Then what
// the view's code weighs gzipped. Prints figures; asserts nothing.
// A fixed workload is timed first, in the same page and throttling: the
// same code gives figures far apart from one machine or run to the
// next, and this one moves with them.
//
//   node web/bench_steps.mjs SITE
import { launchBrowser, openPage, waitForRun } from "./browser.mjs";
import { SLOWDOWN, WIDTHS } from "./bench_widths.mjs";
import { serve } from "./serve.mjs";
import { VIEW_BUDGET_BYTES, viewBytesGzipped } from "./view_size.mjs";

const BUDGET_MS = 16;
const [site] = process.argv.slice(2);

// Text changed in a fixed table of rows and laid out again, the kind of work
// a step is, away from the view: the median of 200 rounds, in ms.
function calibrate() {
  const table = document.createElement("table");
  table.style.cssText = "position:absolute;left:0;top:0;visibility:hidden;font:13px monospace";
  const cells = [];
  for (let r = 0; r < 60; ++r) {
    const row = table.insertRow();
    for (let c = 0; c < 4; ++c) cells.push(row.insertCell().appendChild(document.createTextNode("0000")));
  }
  document.body.append(table);
  const times = [];
  let seed = 7;
  for (let round = 0; round < 200; ++round) {
    const start = performance.now();
    for (let i = 0; i < 40; ++i) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      cells[seed % cells.length].data = (seed >>> 8).toString(16).toUpperCase().padStart(6, "0");
    }
    void table.getBoundingClientRect().height;
    times.push(performance.now() - start);
  }
  table.remove();
  return times.sort((a, b) => a - b)[100];
}

const { server, url } = await serve(site);
const browser = await launchBrowser();
try {
  for (const [where, viewport, mobile] of WIDTHS) {
    const { page, context } = await openPage(browser, url, { viewport, mobile });
    if ((await waitForRun(page)) !== "done") throw new Error(await page.textContent("#status"));
    await page.waitForFunction(() => document.body.dataset.steps, null, { timeout: 30000 });
    if ((await page.evaluate(() => document.body.dataset.steps)) !== "ready") {
      throw new Error(await page.textContent("#steps"));
    }
    const cdp = await context.newCDPSession(page);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: SLOWDOWN });
    const calibration = await page.evaluate(calibrate);
    console.log(
      `step view, ${where}, CPU ${SLOWDOWN}x slower: this machine's fixed workload (40 texts changed in a table ` +
        `and laid out) takes ${calibration.toFixed(2)} ms; compare figures between runs against it`,
    );
    const runs = await page.evaluate(() => {
      const view = globalThis.alphamsgStepView;
      const root = document.getElementById("steps");
      const total = view.trace.total;
      const time = (order) =>
        order.map((n) => {
          const start = performance.now();
          view.go(n);
          // Style and layout now, not at the next frame.
          void root.getBoundingClientRect().height;
          return performance.now() - start;
        });
      const forward = Array.from({ length: total }, (_, i) => i + 1);
      // A fixed shuffle (a linear congruential generator), so runs compare.
      const jumps = [...forward];
      let seed = 1;
      for (let i = jumps.length - 1; i > 0; --i) {
        seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
        const j = seed % (i + 1);
        [jumps[i], jumps[j]] = [jumps[j], jumps[i]];
      }
      view.go(1);
      return { total, forward: time(forward), jumps: time(jumps) };
    });
    // Inside the BIOS: every BIOS step of the first ten calls it answered
    // (the clear, letters, CR and LF), one at a time, once its part has
    // loaded; entering each call is not timed. All 97 take minutes here.
    const inside = await page.evaluate(async () => {
      const view = globalThis.alphamsgStepView;
      const root = document.getElementById("steps");
      const times = [];
      const calls = Array.from({ length: view.trace.total }, (_, i) => i + 1).filter((n) => view.trace.entersBios(n));
      for (const step of calls.slice(0, 10)) {
        view.go(step);
        await view.into();
        for (let k = 1; k < view.bios.length; ++k) {
          const start = performance.now();
          view.show({ step, bios: k });
          void root.getBoundingClientRect().height;
          times.push(performance.now() - start);
        }
      }
      view.go(1);
      return times;
    });
    if (inside.length) runs.inside = inside;
    // The run from the last row, where the site carries it: every BIOS
    // step of its first scrolling LF, the retrace waits and the rep movsw.
    const scrolling = await page.evaluate(async () => {
      const view = globalThis.alphamsgStepView;
      if (!view.files.last) return [];
      const root = document.getElementById("steps");
      await view.chooseRun("last");
      const { step } = view.trace.teletype.find((call) => call.scrolled);
      view.go(step);
      await view.into();
      const times = [];
      for (let k = 1; k < view.bios.length; ++k) {
        const start = performance.now();
        view.show({ step, bios: k });
        void root.getBoundingClientRect().height;
        times.push(performance.now() - start);
      }
      await view.chooseRun("top");
      return times;
    });
    if (scrolling.length) runs.scrolling = scrolling;
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    await context.close();
    for (const [name, times] of [
      ["one step at a time", runs.forward],
      ["jumps in random order", runs.jumps],
      ...(runs.inside ? [["inside the BIOS, one BIOS step at a time", runs.inside]] : []),
      ...(runs.scrolling ? [["inside a scrolling LF of the run from the last row, one BIOS step at a time", runs.scrolling]] : []),
    ]) {
      const sorted = [...times].sort((a, b) => a - b);
      const mean = times.reduce((a, b) => a + b, 0) / times.length;
      const over = times.filter((t) => t >= BUDGET_MS).length;
      console.log(
        `step view, ${where}, CPU ${SLOWDOWN}x slower, ${name}: ${times.length} steps, mean ${mean.toFixed(2)} ms, ` +
          `95th percentile ${sorted[Math.floor(sorted.length * 0.95)].toFixed(2)} ms, ` +
          `max ${sorted.at(-1).toFixed(2)} ms; ${over} at or over the ${BUDGET_MS} ms budget`,
      );
    }
  }
} finally {
  await browser.close();
  server.close();
}
console.log(`step view: code ${viewBytesGzipped(site)} bytes gzipped (budget ${VIEW_BUDGET_BYTES})`);
