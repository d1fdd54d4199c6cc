// SPDX-License-Identifier: MIT
// A picture of the step view for the README, at a moment worth showing:
// the teletype call that writes the "2" of the second message, deep in
// START > MSGDISP > OUTCHAR. Given a link (#run=last&step=N&bios=K) and a
// width, the window 800 px high as the link leaves it instead: a picture
// of the whole view would lay out every block of the BIOS's long lists
// and lose their place.
//
//   node web/screenshot_steps.mjs SITE PNG [LINK [WIDTH]]
import fs from "node:fs";
import path from "node:path";
import { launchBrowser, openPage, waitForRun } from "./browser.mjs";
import { serve } from "./serve.mjs";

const [site, png, link, width = "1280"] = process.argv.slice(2);
const trace = JSON.parse(fs.readFileSync(path.join(site, "trace.json"), "utf8"));
const twos = trace.calls.filter((call) => call.char === "2".charCodeAt(0));
if (twos.length === 0) throw new Error("the recording writes no 2");
const { server, url } = await serve(site);
const browser = await launchBrowser();
try {
  const viewport = { width: Number(width), height: 800 };
  const { page } = await openPage(browser, `${url}${link ?? `#step=${twos[0].step}`}`, { viewport, mobile: viewport.width < 500 });
  const state = await waitForRun(page);
  if (state !== "done") throw new Error(`the page did not run: ${await page.textContent("#status")}`);
  await page.waitForFunction(() => document.body.dataset.steps, null, { timeout: 30000 });
  if ((await page.evaluate(() => document.body.dataset.steps)) !== "ready") throw new Error(await page.textContent("#steps"));
  // A link into a BIOS call is shown once its part has loaded.
  if (/&bios=/.test(link ?? "")) await page.waitForFunction(() => document.getElementById("steps").dataset.bios !== undefined, null, { timeout: 60000 });
  fs.mkdirSync(path.dirname(png), { recursive: true });
  if (link) await page.screenshot({ path: png });
  else await page.locator("#steps").screenshot({ path: png });
  console.log(`saved ${png}`);
} finally {
  await browser.close();
  server.close();
}
