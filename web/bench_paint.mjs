// SPDX-License-Identifier: MIT
// The step view's time as a learner feels it: from the key to the painted
// frame that shows the new step, in Chromium with its CPU slowed 4x, at a
// desktop's and a phone's width. Stepping (→ through the run), jumping
// (C to each next call, then Home), and inside the BIOS (→ through a
// call's steps); and the first Into, which loads and checks the BIOS's
// part. Then the run from the last row: choosing it, its first Into, and
// → through a scrolling LF's retrace wait and rep movsw, with O over the
// rest of the repetitions. Prints figures; asserts nothing.
//
//   node web/bench_paint.mjs SITE
import { launchBrowser, openPage } from "./browser.mjs";
import { SLOWDOWN, WIDTHS } from "./bench_widths.mjs";
import { serve } from "./serve.mjs";

const FRAMES_MS = 33;
const STEPS = 300;
const BIOS_STEPS = 150;
const SCROLL_STEPS = 300;
const [site] = process.argv.slice(2);

// In the page: each key's time from its event to the first frame painted
// after the view has shown what it leads to (the step or BIOS step it sets
// on the section), taken as the task that runs after that frame's
// requestAnimationFrame.
function listen() {
  const root = document.getElementById("steps");
  globalThis.paintTimes = [];
  let pending = null;
  const shown = () => `${root.dataset.step}/${root.dataset.bios}`;
  const painted = () =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      const { start } = pending;
      channel.port1.onmessage = () => globalThis.paintTimes.push(performance.now() - start);
      channel.port2.postMessage(0);
      pending = null;
    });
  addEventListener("keydown", (event) => {
    pending = { start: event.timeStamp, was: shown() };
  }, { capture: true });
  // A step shown at once paints at the next frame; Into's load ends later.
  addEventListener("keydown", () => {
    if (pending && shown() !== pending.was) painted();
  });
  new MutationObserver(() => {
    if (pending && shown() !== pending.was) painted();
  }).observe(root, { attributes: true, attributeFilter: ["data-step", "data-bios"] });
}

async function timeKeys(page, keys) {
  await page.evaluate(() => {
    globalThis.paintTimes = [];
  });
  for (let i = 0; i < keys.length; ++i) {
    await page.keyboard.press(keys[i]);
    await page.waitForFunction((n) => globalThis.paintTimes.length >= n, i + 1, { timeout: 30000 });
  }
  return page.evaluate(() => globalThis.paintTimes);
}

function report(where, name, times) {
  const sorted = [...times].sort((a, b) => a - b);
  const p95 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))];
  const over = times.filter((t) => t > FRAMES_MS).length;
  console.log(
    `step view paint, ${where}, CPU ${SLOWDOWN}x slower, ${name}: ${times.length} keys, median ${sorted[sorted.length >> 1].toFixed(1)} ms, ` +
      `95th percentile ${p95.toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms; ${over} over two frames (${FRAMES_MS} ms)`,
  );
}

// The run from the last row, where the site carries it: chosen, then
// Into its first scrolling LF, then → from some steps before the retrace
// wait that comes before its first rep movsw, through the wait and on
// into the rep, and O over the rest of the repetitions, a key at a time.
async function scrollingRun(page, where) {
  const chosen = await page.evaluate(async () => {
    const view = globalThis.alphamsgStepView;
    if (!view.files.last) return false;
    const start = performance.now();
    await view.chooseRun("last");
    return performance.now() - start;
  });
  if (chosen === false) return;
  console.log(`step view paint, ${where}, CPU ${SLOWDOWN}x slower, choosing the run from the last row (loading and checking it): ${chosen.toFixed(0)} ms`);
  const step = await page.evaluate(() => {
    const view = globalThis.alphamsgStepView;
    const scroll = view.trace.teletype.find((call) => call.scrolled);
    view.go(scroll.step);
    return scroll.step;
  });
  await page.focus("#step-slider");
  const [first] = await timeKeys(page, ["i"]);
  console.log(`step view paint, ${where}, CPU ${SLOWDOWN}x slower, the first Into of the run from the last row: ${first.toFixed(0)} ms`);
  const movsw = await page.evaluate(([at, keys]) => {
    const view = globalThis.alphamsgStepView;
    const call = view.bios;
    let k = 0;
    while (k < call.length && !/^rep movsw/.test(call.instruction(k).asm)) ++k;
    view.show({ step: at, bios: Math.max(0, k - keys / 2) });
    return k;
  }, [step, SCROLL_STEPS]);
  if (!movsw) return;
  report(where, "inside a scrolling LF (→ through a retrace wait into a rep movsw)", await timeKeys(page, Array(SCROLL_STEPS).fill("ArrowRight")));
  report(where, "inside a scrolling LF (O over the rest of a rep movsw)", await timeKeys(page, ["o"]));
}

const { server, url } = await serve(site);
const browser = await launchBrowser();
try {
  for (const [where, viewport, mobile] of WIDTHS) {
    // The emulator kept from starting, so the view loads at once and the
    // figures are the view's alone.
    const { page, context } = await openPage(browser, `${url}#step=1`, {
      viewport,
      mobile,
      before: (p) => p.addInitScript(() => delete globalThis.WebAssembly),
    });
    await page.waitForFunction(() => document.body.dataset.steps === "ready", null, { timeout: 60000 });
    const cdp = await context.newCDPSession(page);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: SLOWDOWN });
    await page.evaluate(listen);
    await page.focus("#step-slider");
    const calls = await page.evaluate(() => {
      const { trace } = globalThis.alphamsgStepView;
      return Array.from({ length: trace.total }, (_, i) => i + 1).filter((n) => trace.call(n)).length;
    });
    report(where, "stepping (→)", await timeKeys(page, Array(STEPS).fill("ArrowRight")));
    await page.keyboard.press("Home");
    report(where, "jumping (C to each next call, then Home)", await timeKeys(page, [...Array(calls - 1).fill("c"), "Home"]));
    const into = await page.evaluate(() => {
      const { trace } = globalThis.alphamsgStepView;
      for (let n = 1; n <= trace.total; ++n) if (trace.entersBios(n) && trace.call(n)?.char !== undefined) return n;
      return null;
    });
    if (into) {
      await page.evaluate((n) => globalThis.alphamsgStepView.go(n), into);
      const [first] = await timeKeys(page, ["i"]);
      console.log(`step view paint, ${where}, CPU ${SLOWDOWN}x slower, the first Into (loading and checking the BIOS's part): ${first.toFixed(0)} ms`);
      report(where, "inside the BIOS (→)", await timeKeys(page, Array(BIOS_STEPS).fill("ArrowRight")));
    }
    await scrollingRun(page, where);
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}
