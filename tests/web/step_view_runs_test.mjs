// SPDX-License-Identifier: MIT
// The run from the screen's last row beside the run from the top, in
// headless Chromium: its recording loads only once chosen, its links open
// it, its last screen holds the five lines under the earlier ones moved
// up, Into a scrolling LF reaches the retrace waits on port 3DAh, the
// BIOS's rep movsw and the rep stosw that blanks the last row, and
// axe-core finds nothing there.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "../../web/browser.mjs";
import { serve } from "../../web/serve.mjs";
import { openRecording } from "./step_view_fixtures.mjs";

const repo = path.join(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SITE = process.env.ALPHAMSG_SITE ?? path.join(repo, "build/web");
const AXE = path.join(repo, "web/node_modules/axe-core/axe.min.js");
const BOUND = { timeout: 180000 };
const read = (file) => JSON.parse(fs.readFileSync(path.join(SITE, file), "utf8"));
const runs = JSON.parse(/<script type="application\/json" id="steps-runs">(.*?)<\/script>/s.exec(fs.readFileSync(path.join(SITE, "index.html"), "utf8"))?.[1] ?? "{}");
const top = read("trace.json");
const last = runs.last ? read(runs.last) : null;
const part = last ? read(last.bios_part.file) : null;
const LINES = ["ABCDEFGHIJKLMNOPQRSTUVWXYZ", "THE #1 MESSAGE.", "THE #2 MESSAGE.", "THE #3 MESSAGE.", "THE #4 MESSAGE."];
// The first LF that scrolls, and its BIOS steps.
const scroll = last ? last.calls.find((call) => call.scrolled) : null;
const scrollSteps = scroll ? part.calls.find((call) => call.call === last.calls.indexOf(scroll)).steps : null;
const asmAt = (k) => part.code[part.steps[scrollSteps[0] + k][0]].asm;
const firstAt = (pattern) => {
  for (let k = 0; k < scrollSteps[1] - scrollSteps[0]; ++k) if (pattern.test(asmAt(k))) return k;
  return -1;
};

let server;
let browser;
before(async () => {
  server = await serve(SITE);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  server?.server.close();
});

const shown = (page) =>
  page.evaluate(() => {
    const root = document.getElementById("steps");
    return {
      run: root.dataset.run,
      step: Number(root.dataset.step),
      bios: root.dataset.bios === undefined ? null : Number(root.dataset.bios),
      hash: location.hash,
      note: root.querySelector(".steps-note").textContent,
      about: document.getElementById("steps-run-about").textContent,
      explain: root.querySelector(".steps-explain").textContent,
      asm: root.querySelector(".steps-code-panel .ran .steps-asm")?.textContent ?? null,
      cx: root.querySelector('td[data-register="CX"]').firstChild.textContent,
      screen: [...root.querySelectorAll(".steps-screen-row")].map((row) => row.textContent),
      cursor: [...root.querySelectorAll(".steps-screen-row")].findIndex((row) => row.querySelector(".steps-cursor")),
    };
  });

// A key on the slider, then what the view shows once it has moved.
async function press(page, key) {
  const was = await page.evaluate(() => `${document.getElementById("steps").dataset.step}/${document.getElementById("steps").dataset.bios}`);
  await page.focus("#step-slider");
  await page.keyboard.press(key);
  await page.waitForFunction((before) => `${document.getElementById("steps").dataset.step}/${document.getElementById("steps").dataset.bios}` !== before, was, { timeout: 10000 });
  return shown(page);
}

const fetched = (log, file) => log.requests.filter((url) => new URL(url).pathname === `/${file}`).length;
const padded = (text) => text.padEnd(80, " ");

describe("the run from the last row", { skip: last ? false : "the site carries the run from the top alone" }, () => {
  test("is loaded only when chosen, by the keyboard, and keeps the step", BOUND, async () => {
    const { page, context, log } = await openRecording(browser, server.url, { step: 100 });
    try {
      // Before it is chosen: the first run alone, nothing of the second.
      assert.equal(fetched(log, "trace.json"), 1);
      assert.equal(fetched(log, runs.last), 0, log.requests.join("\n"));
      assert.equal(fetched(log, last.bios_part.file), 0);
      const fromTop = page.getByRole("radio", { name: "from the top" });
      const fromLast = page.getByRole("radio", { name: "from the last row (every line feed scrolls)" });
      assert.equal(await fromTop.isChecked(), true);
      assert.equal(await page.getByRole("group", { name: "The run:" }).count(), 1);
      assert.equal((await shown(page)).about, "");

      // The radio group's arrow picks the other run; the step stays.
      await fromTop.focus();
      await page.keyboard.press("ArrowRight");
      await page.waitForFunction(() => document.getElementById("steps").dataset.run === "last", null, { timeout: 30000 });
      assert.equal(await fromLast.isChecked(), true);
      let view = await shown(page);
      assert.equal(view.step, 100);
      assert.match(view.note, /^The run from the last row \(every line feed scrolls\): step 100, as before\.$/);
      assert.equal(fetched(log, runs.last), 1);
      assert.equal(fetched(log, last.bios_part.file), 0);
      // What differs, in figures from its own recording.
      const bios = last.calls.reduce((sum, call) => sum + (call.bios?.instructions ?? 0), 0);
      const inScrolls = last.calls.filter((call) => call.scrolled).reduce((sum, call) => sum + call.bios.instructions, 0);
      const feeds = last.calls.filter((call) => call.char === 10).length;
      assert.equal(
        view.about,
        `From the last row the cursor starts on row 24 under an earlier DOS session and each of the ${feeds} line feeds scrolls the screen, ` +
          `so the BIOS does most of the work: ${bios.toLocaleString("en-US")} instructions to the program's ${last.steps.length.toLocaleString("en-US")}, ${inScrolls.toLocaleString("en-US")} in the scrolls.`,
      );
      await page.waitForFunction(() => location.hash === "#run=last&step=100", null, { timeout: 5000 });
      // The keys step this run.
      view = await press(page, "ArrowRight");
      assert.deepEqual([view.run, view.step], ["last", 101]);

      // And back: the first run is not fetched again.
      await fromTop.check();
      await page.waitForFunction(() => document.getElementById("steps").dataset.run === "top", null, { timeout: 30000 });
      view = await shown(page);
      assert.equal(view.step, 101);
      assert.equal(view.about, "");
      await page.waitForFunction(() => location.hash === "#step=101", null, { timeout: 5000 });
      assert.equal(fetched(log, "trace.json"), 1);
    } finally {
      await context.close();
    }
  });

  // Each link, the run, step and BIOS step (from 1) it opens, the link it
  // leaves and what it says.
  const total = last ? last.steps.length : 0;
  const links = [
    ["#run=last&step=700", "last", 700, null, "#run=last&step=700", /^$/],
    ["#run=last", "last", 1, null, "#run=last&step=1", /^$/],
    [`#run=last&step=${total + 3}`, "last", total, null, `#run=last&step=${total}`, /has [\d,]+ steps, not/],
    ["#run=top&step=7", "top", 7, null, "#step=7", /^$/],
    ["#run=bottom&step=9", "top", 9, null, "#step=9", /^“run=bottom” names no run here \(the runs are top and last\): showing the run from the top\.$/],
    ["#run=&step=9", "top", 9, null, "#step=9", /names no run here/],
    [`#run=last&step=${scroll?.step}&bios=5`, "last", scroll?.step, 5, `#run=last&step=${scroll?.step}&bios=5`, /^$/],
  ];
  for (const [hash, run, step, bios, normal, note] of links) {
    test(`a link to ${hash} opens step ${step}${bios === null ? "" : `, BIOS step ${bios}`} of the run ${run}, as ${normal}`, BOUND, async () => {
      const { page, context, log } = await openRecording(browser, server.url + hash);
      try {
        if (bios !== null) await page.waitForFunction(() => document.getElementById("steps").dataset.bios !== undefined, null, { timeout: 60000 });
        await page.waitForFunction((want) => location.hash === want, normal, { timeout: 5000 }).catch(() => {});
        const view = await shown(page);
        assert.deepEqual([view.run, view.step, view.bios === null ? null : view.bios + 1, view.hash], [run, step, bios, normal]);
        assert.match(view.note, note);
        assert.equal(await page.evaluate(() => document.activeElement.id), "step-slider");
        // Only the run the link names is fetched.
        assert.equal(fetched(log, run === "top" ? runs.last : "trace.json"), 0);
      } finally {
        await context.close();
      }
    });
  }

  test("a #run=last&step=N&why= link asks its question in that run, and the address keeps all three", BOUND, async () => {
    const hash = `#run=last&step=${total}&why=screen:23,0`;
    const { page, context } = await openRecording(browser, server.url + hash);
    try {
      await page.waitForFunction(() => /^Where /.test(document.querySelector(".steps-why-question")?.textContent ?? ""), null, { timeout: 30000 });
      assert.equal((await shown(page)).run, "last");
      assert.match(await page.textContent(".steps-why-question"), /row 23, column 0.*'T'/);
      assert.ok((await page.locator(".steps-why-chain > li").count()) > 1);
      await page.waitForFunction((want) => location.hash === want, hash, { timeout: 5000 });
    } finally {
      await context.close();
    }
  });

  test("its last step's screen holds the five lines on rows 19-23 under the earlier lines moved up, the cursor on row 24", BOUND, async () => {
    const { page, context } = await openRecording(browser, `${server.url}#run=last&step=${last.steps.length}`);
    try {
      const view = await shown(page);
      assert.equal(view.step, last.steps.length);
      assert.deepEqual(view.screen.slice(19, 24), LINES.map(padded));
      assert.equal(view.screen[24], padded(""));
      assert.equal(view.cursor, 24);
      // Every LF scrolled: the earlier session stands five rows higher.
      const earlier = last.screen.text;
      assert.deepEqual(view.screen.slice(0, 19), earlier.slice(5).map(padded));
    } finally {
      await context.close();
    }
  });

  test("Into a scrolling LF reaches the retrace wait's reads of port 3DAh and the rep movsw, whose repetitions Over runs whole, the earlier lines moving up", BOUND, async () => {
    const movsw = firstAt(/^rep movsw/);
    assert.ok(movsw > 0, "the scroll has no rep movsw");
    // The call of the retrace wait right before it.
    let wait = movsw - 1;
    while (wait > 0 && !/^call\b/.test(asmAt(wait))) --wait;
    const { page, context } = await openRecording(browser, `${server.url}#run=last&step=${scroll.step - 1}`);
    try {
      let view = await press(page, "i");
      assert.deepEqual([view.step, view.bios], [scroll.step, -1]);
      const before = view.screen;
      // A link to the step before the wait's call; Step into it, to its
      // first read of the CGA's status port.
      await page.evaluate((hash) => (location.hash = hash), `#run=last&step=${scroll.step}&bios=${wait}`);
      await page.waitForFunction((k) => document.getElementById("steps").dataset.bios === String(k), wait - 1, { timeout: 10000 });
      view = await press(page, "ArrowRight");
      assert.match(view.asm, /^call\b/);
      while (!/^in al, dx$/.test(view.asm)) {
        assert.ok(view.bios < movsw, "no IN in the retrace wait");
        view = await press(page, "ArrowRight");
      }
      const al = (await page.textContent('td[data-register="AX"]')).slice(2, 4);
      assert.match(view.explain, new RegExp(`This step read ${al}h into AL from port 3DAh, the CGA's status register`));
      // Back to before the call: Over runs the whole wait, to its ret.
      while (view.bios > wait - 1) view = await press(page, "ArrowLeft");
      view = await press(page, "o");
      assert.equal(view.bios, movsw - 1);
      assert.match(view.asm, /^ret/);
      view = await press(page, "ArrowRight");
      assert.match(view.asm, /^rep movsw/);
      assert.match(view.explain, /This BIOS step is repetition 1 of (\d+): the recording keeps each as a BIOS step of its own, and a last one that finds CX at 0\. O runs the rest\./);
      const times = Number(/repetition 1 of (\d+)/.exec(view.explain)[1]);
      // A word moved: row 0 begins to take row 1's characters.
      assert.notEqual(view.screen[0], before[0]);
      // Over runs the remaining repetitions, to the one that finds CX 0.
      view = await press(page, "o");
      assert.equal(view.bios, movsw + times);
      assert.equal(view.cx, "0000");
      assert.match(view.explain, new RegExp(`CX is 0, so this BIOS step moves nothing and ends the rep movsw, whose ${times} repetitions were BIOS steps ${movsw + 1} to ${movsw + times}\\.`));
      // Those words were whole rows, each one row up.
      const rows = (times * 2) / 160;
      assert.ok(rows >= 1);
      assert.deepEqual(view.screen.slice(0, rows), before.slice(1, rows + 1));
      assert.deepEqual(view.screen.slice(rows + 1), before.slice(rows + 1));
    } finally {
      await context.close();
    }
  });

  test("Into a scrolling LF blanks the last row with a rep stosw, which Over runs whole", BOUND, async () => {
    const stosw = firstAt(/^rep stosw/);
    assert.ok(stosw > 0, "the scroll writes no blank row");
    // The link to the step before it: every row but the last moved up.
    const { page, context } = await openRecording(browser, `${server.url}#run=last&step=${scroll.step}&bios=${stosw}`);
    try {
      await page.waitForFunction((k) => document.getElementById("steps").dataset.bios === String(k), stosw - 1, { timeout: 60000 });
      const before = await shown(page);
      // The last row still holds the line the LF left there.
      assert.equal(before.screen[24], padded(LINES[0]));
      let view = await press(page, "ArrowRight");
      assert.match(view.asm, /^rep stosw/);
      assert.match(view.explain, /^rep stosw: rep runs the instruction after it CX times.*stosw stores AX at ES:DI/);
      assert.match(view.explain, /This BIOS step is repetition 1 of 80:/);
      view = await press(page, "o");
      assert.equal(view.cx, "0000");
      assert.match(view.explain, /CX is 0, so this BIOS step moves nothing and ends the rep stosw, whose 80 repetitions were BIOS steps/);
      assert.equal(view.screen[24], padded(""));
      assert.deepEqual(view.screen.slice(0, 24), before.screen.slice(0, 24));
    } finally {
      await context.close();
    }
  });

  // axe-core (WCAG 2 A/AA) on the second run, and inside a scrolling LF at
  // a retrace wait and a rep movsw.
  for (const viewport of [
    { width: 1280, height: 800 },
    { width: 390, height: 844 },
  ]) {
    test(`axe-core finds nothing on it at ${viewport.width} wide, inside a scrolling call too`, BOUND, async () => {
      const { page, context } = await openRecording(browser, `${server.url}#run=last&step=${scroll.step}`, { viewport });
      try {
        await page.addScriptTag({ path: AXE });
        const check = async (where) => {
          const violations = await page.evaluate(async () => {
            const result = await globalThis.axe.run(document.getElementById("steps"));
            return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(" ")} ${n.failureSummary}`).join("; ")}`);
          });
          assert.deepEqual(violations, [], where);
        };
        await check("the run from the last row");
        await press(page, "i");
        for (const k of [firstAt(/^in al, dx$/), firstAt(/^rep movsw/) + 10]) {
          await page.evaluate((at) => globalThis.alphamsgStepView.show({ step: globalThis.alphamsgStepView.state.step, bios: at }), k);
          await check(`BIOS step ${k + 1}: ${asmAt(k)}`);
        }
      } finally {
        await context.close();
      }
    });
  }
});
