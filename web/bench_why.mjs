// SPDX-License-Identifier: MIT
// The time from asking where a value came from to its chain drawn and laid
// out, in Chromium with its CPU slowed 4x, at a desktop's and a phone's
// width: the recording's own examples, each asked first and then ten
// times more, once the BIOS's part has loaded (timed apart, as the first
// Into loads it). The budget is 100 ms. Prints figures; asserts nothing.
//
//   node web/bench_why.mjs SITE
import { launchBrowser, openPage } from "./browser.mjs";
import { SLOWDOWN, WIDTHS } from "./bench_widths.mjs";
import { serve } from "./serve.mjs";

const BUDGET_MS = 100;
const AGAIN = 10;
const [site] = process.argv.slice(2);

const { server, url } = await serve(site);
const browser = await launchBrowser();
try {
  for (const [where, viewport, mobile] of WIDTHS) {
    // The emulated PC kept from starting, so the view loads at once.
    const { page, context } = await openPage(browser, url, { viewport, mobile, before: (p) => p.addInitScript(() => delete globalThis.WebAssembly) });
    await page.waitForFunction(() => document.body.dataset.steps, null, { timeout: 60000 });
    if ((await page.evaluate(() => document.body.dataset.steps)) !== "ready") throw new Error(await page.textContent("#steps"));
    const cdp = await context.newCDPSession(page);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: SLOWDOWN });
    const results = await page.evaluate(async (again) => {
      const view = globalThis.alphamsgStepView;
      const { trace } = view;
      const root = document.getElementById("steps");
      const jne = Array.from({ length: trace.total }, (_, i) => i + 1).find((n) => /^jne\b/.test(trace.instruction(n).asm));
      const questions = [
        ["B800:0000 at the end", trace.total, 0xb8000],
        ["screen:1,0 at the end", trace.total, 0xb8000 + 160],
        ["the ZF the first jne reads", jne, "ZF"],
        ["0040:0050 after the first teletype call", trace.teletype[0]?.step ?? 1, 0x450],
        // Through every push and pop of the run, inside every call.
        ["SP at the end", trace.total, "SP"],
      ];
      // The BIOS's part loads once, as the first Into loads it; timed apart.
      const start = performance.now();
      if (trace.biosPart) await view.loadBios();
      const out = [{ what: "the BIOS's part loaded and checked, once", first: performance.now() - start, again: [0], nodes: 0 }];
      for (const [what, step, location] of questions) {
        view.go(step);
        const times = [];
        for (let i = 0; i <= again; ++i) {
          const start = performance.now();
          await view.ask(location);
          void root.getBoundingClientRect().height;
          times.push(performance.now() - start);
        }
        out.push({ what, first: times[0], again: times.slice(1), nodes: root.querySelectorAll(".steps-why-chain > li").length });
      }
      return out;
    }, AGAIN);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    await context.close();
    for (const { what, first, again, nodes } of results) {
      const sorted = [...again].sort((a, b) => a - b);
      console.log(
        `where it came from, ${where}, CPU ${SLOWDOWN}x slower, ${what} (${nodes} nodes drawn): first ${first.toFixed(1)} ms, ` +
          `then median ${sorted[sorted.length >> 1].toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms; budget ${BUDGET_MS} ms`,
      );
    }
  }
} finally {
  await browser.close();
  server.close();
}
