// SPDX-License-Identifier: MIT
// The page's step view in headless Chromium, driven by its keys alone:
// where each control lands, #step=N links, the teletype's screen at the
// last step against the emulated PC's own, and a phone's width. Step
// numbers and addresses come from the site's own recording, never from
// here: the image may change.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser, openPage, waitForRun } from "../../web/browser.mjs";
import { serve } from "../../web/serve.mjs";

const repo = path.join(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SITE = process.env.ALPHAMSG_SITE ?? path.join(repo, "build/web");
const BOUND = { timeout: 120000 };
const PHONE = { width: 375, height: 740 };
const COLUMNS = 80;
const ROWS = 25;

if (!fs.existsSync(path.join(SITE, "trace.json"))) {
  console.error(`no step view in ${SITE}: make web writes it`);
  process.exit(1);
}
const trace = JSON.parse(fs.readFileSync(path.join(SITE, "trace.json"), "utf8"));
const hex = (value) => value.toString(16).toUpperCase().padStart(4, "0");
const instruction = (step) => trace.code[trace.steps[step - 1].code];
const routineOf = (step) => trace.routines[instruction(step).routine].name;
const firstStep = (test) => trace.steps.findIndex((_, i) => test(i + 1)) + 1;

// Opens the page (at #step=N when given) and waits for the run and the view.
async function openView(browser, url, { step, viewport } = {}) {
  const opened = await openPage(browser, step ? `${url}#step=${step}` : url, viewport ? { viewport, mobile: true } : {});
  assert.equal(await waitForRun(opened.page), "done", await opened.page.textContent("#status"));
  await opened.page.waitForFunction(() => document.body.dataset.steps, null, { timeout: 30000 });
  assert.equal(await opened.page.evaluate(() => document.body.dataset.steps), "ready", await opened.page.textContent("#steps"));
  return opened;
}

// Everything the view shows of a step, as text.
function shown(page) {
  return page.evaluate(() => {
    const root = document.getElementById("steps");
    const now = root.querySelector(".steps-code-panel .ran");
    const next = root.querySelector(".steps-code-panel .next .steps-addr");
    const texts = (selector) => [...root.querySelectorAll(selector)].map((node) => node.textContent);
    const rows = [...root.querySelectorAll(".steps-screen-row")];
    const cursorRow = rows.findIndex((row) => row.querySelector(".steps-cursor"));
    return {
      step: Number(root.dataset.step),
      address: now.querySelector(".steps-addr").textContent,
      next: next ? next.textContent : null,
      asm: now.querySelector(".steps-asm").textContent,
      source: root.querySelector(".steps-source-panel h3").textContent,
      line: root.querySelector(".steps-source .ran code").textContent,
      registers: Object.fromEntries(
        // The value alone: its "changed" star and words follow it in the cell.
        [...root.querySelectorAll("td[data-register]")].map((cell) => [cell.dataset.register, cell.firstChild.textContent]),
      ),
      changed: [...root.querySelectorAll(".steps-registers tr.changed td[data-register], .steps-flag.changed")].map(
        (node) => node.dataset.register ?? node.dataset.flag,
      ),
      stack: texts(".steps-stack li"),
      call: root.querySelector(".steps-call").textContent,
      announced: root.querySelector("#step-now").textContent,
      screen: rows.map((row) => row.textContent),
      cursor: [cursorRow, rows[cursorRow].firstChild.textContent.length],
    };
  });
}

// A key pressed with the focus on the view's slider, as a keyboard user
// would after tabbing to it, or a control clicked by its label.
async function press(page, key) {
  return act(page, async () => {
    await page.focus("#step-slider");
    await page.keyboard.press(key);
  });
}

async function click(page, label) {
  return act(page, () => page.getByRole("button", { name: label, exact: true }).click());
}

async function act(page, action) {
  const before = await page.evaluate(() => document.getElementById("steps").dataset.step);
  await action();
  await page.waitForFunction((step) => document.getElementById("steps").dataset.step !== step, before, { timeout: 5000 });
  return shown(page);
}

// The site's size, before Into and the BIOS part apart, is held in
// step_view_bios_test.mjs.
describe("the step view in a desktop window", () => {
  let server;
  let browser;
  let page;
  before(async () => {
    server = await serve(SITE);
    browser = await launchBrowser();
    ({ page } = await openView(browser, server.url));
  }, BOUND);
  after(async () => {
    await browser?.close();
    server?.server.close();
  });

  test("opens at step 1: the entry's mov sp, in entry.asm, SP marked as changed", BOUND, async () => {
    const view = await shown(page);
    assert.equal(view.step, 1);
    assert.match(view.asm, /^mov sp, /);
    assert.equal(view.address, hex(instruction(1).ip));
    assert.match(view.source, /^platform\/dos\/entry\.asm, line \d+$/);
    assert.match(view.line, /mov\s+sp\b/);
    assert.ok(view.changed.includes("SP"), `changed: ${view.changed}`);
    assert.match(view.announced, /^Step 1 of [\d,]+ ran mov sp, .*, in entry\. Next: /);
  });

  test("names the sha256 of the ALPHAMSG.COM the page offers", BOUND, async () => {
    const sha256 = crypto.createHash("sha256").update(fs.readFileSync(path.join(SITE, "ALPHAMSG.COM"))).digest("hex");
    assert.match(await page.textContent("#steps .steps-about"), new RegExp(`\\bsha256 ${sha256}\\b`));
  });

  test("loads its code and data only once the five lines are shown", BOUND, async () => {
    const { lines, early, loaded } = await page.evaluate(() => {
      const shownAt = performance.getEntriesByName("alphamsg-lines")[0].startTime;
      const ours = performance
        .getEntriesByType("resource")
        .filter((entry) => /\/(stepview\.js|trace_model\.js|trace\.json|highlight\/[^/]+)$/.test(entry.name));
      return {
        lines: shownAt,
        early: ours.filter((entry) => entry.startTime < shownAt).map((entry) => entry.name),
        loaded: ours.map((entry) => entry.name.split("/").pop()),
      };
    });
    assert.ok(lines > 0);
    for (const file of ["stepview.js", "trace.json", "core.min.js"]) assert.ok(loaded.includes(file), `${file}: ${loaded}`);
    assert.deepEqual(early, []);
  });

  // Each control by its key, from a step the recording picks; each row
  // checks where it lands by what the view then shows.
  const outchar = firstStep((n) => routineOf(n) === "OUTCHAR");
  const beforeCall = firstStep((n) => n > 1 && /^call /.test(instruction(n + 1).asm));
  const secondCall = trace.calls[1].step;
  const callInMsgdisp = firstStep((n) => routineOf(n) === "MSGDISP" && /^call /.test(instruction(n).asm));
  const retToMsgdisp = firstStep((n) => n > callInMsgdisp && routineOf(n) === "OUTCHAR" && /^ret/.test(instruction(n).asm));
  const intoOutchar = firstStep(
    (n) => routineOf(n) === "NEWLINE" && !/^call /.test(instruction(n).asm) && n < trace.steps.length && routineOf(n + 1) === "OUTCHAR",
  );
  const cases = [
    {
      name: "→ onto NEWLINE's last instruction before OUTCHAR: said to fall into it, not to call it",
      from: intoOutchar - 1,
      key: "ArrowRight",
      async check(view) {
        assert.ok(!/^call /.test(view.asm), `${view.asm} at step ${view.step}`);
        assert.match(await page.textContent("#steps-explain"), /NEWLINE falls into OUTCHAR, which begins right after it, without a call: OUTCHAR's ret returns to NEWLINE's caller\./);
      },
    },
    {
      name: "→ onto OUTCHAR's first instruction after NEWLINE fell into it: announced in the call made to NEWLINE",
      from: intoOutchar,
      key: "ArrowRight",
      async check(view) {
        assert.match(view.announced, / in START (> MSGDISP )?> NEWLINE, which ran on into OUTCHAR\. Next: /);
      },
    },
    {
      name: "→ onto the entry's last instruction: said to fall into START, and no caller is named, since nothing called it",
      from: firstStep((n) => n < trace.steps.length && routineOf(n) !== "START" && routineOf(n + 1) === "START") - 1,
      key: "ArrowRight",
      async check() {
        const explained = await page.textContent("#steps-explain");
        assert.match(explained, /falls into START, which begins right after it, without a call\./);
        assert.doesNotMatch(explained, /ret returns/);
      },
    },
    {
      name: "Next call, clicked, runs to the first call: INT 10h with AX=2000h, in CLRSCR",
      from: 1,
      button: "Next call",
      async check(view) {
        assert.equal(view.step, trace.calls[0].step);
        assert.match(view.asm, /^int 0x10$/);
        assert.match(view.call, /^INT 10h AX=2000h /);
        assert.match(view.announced, / in START > CLRSCR; INT 10h AX=2000h /);
      },
    },
    {
      name: "the left arrow steps back to the step before, shown as that step's own link shows it",
      from: secondCall,
      key: "ArrowLeft",
      async check(view) {
        const direct = await openView(browser, server.url, { step: secondCall - 1 });
        try {
          assert.deepEqual(view, await shown(direct.page));
        } finally {
          await direct.context.close();
        }
        assert.equal(view.step, secondCall - 1);
      },
    },
    {
      name: "O steps over a call: the call's ret ran, the caller's next instruction runs next, as DEBUG's p stops",
      from: beforeCall,
      key: "o",
      async check(view, start) {
        const call = instruction(beforeCall + 1);
        assert.match(view.asm, /^ret/);
        assert.equal(view.next, hex(call.ip + call.bytes.length / 2));
        assert.ok(view.step > beforeCall + 1, `landed on step ${view.step}`);
        assert.equal(view.registers.SP, start.registers.SP);
      },
    },
    {
      name: "→ onto MSGDISP's call: announced in the routines the call ran in, not the one it enters",
      from: callInMsgdisp - 1,
      key: "ArrowRight",
      async check(view) {
        assert.match(view.asm, /^call /);
        assert.match(view.announced, / ran call \w+, in START > MSGDISP\. Next: /);
      },
    },
    {
      name: "→ onto OUTCHAR's ret to MSGDISP: announced in OUTCHAR, under MSGDISP",
      from: retToMsgdisp - 1,
      key: "ArrowRight",
      async check(view) {
        assert.match(view.asm, /^ret/);
        assert.match(view.announced, / ran ret, in START > MSGDISP > OUTCHAR\. Next: /);
      },
    },
    {
      name: "U steps out of OUTCHAR: its ret ran, the address its stack says it returns to runs next",
      from: outchar,
      key: "u",
      async check(view, start) {
        const frame = start.stack.find((word) => /return into \w+ /.test(word));
        assert.ok(frame, `no return address on the stack at step ${outchar}: ${start.stack}`);
        const [, value, into] = /^[0-9A-F]{4}([0-9A-F]{4})(?:\[BP[-+\d]*\] )?return into (\w+) /.exec(frame);
        assert.match(view.asm, /^ret/);
        assert.equal(view.next, value);
        assert.match(view.announced, new RegExp(` in (\\w+ > )*${into} > OUTCHAR\\. `));
        // The ret ran in outchar.cpp; the caller's line, in its own file, runs next.
        const after = trace.code[trace.steps[view.step].code];
        assert.equal(view.source, `console/outchar.cpp, line ${instruction(view.step).line}; next: ${trace.sources[after.source].path}, line ${after.line}`);
      },
    },
  ];
  test("U in the outermost routine stays and says why, naming the routine running", BOUND, async () => {
    // At the entry, and on CLRSCR's ret, which has returned into START.
    const ret = firstStep((n) => /^ret/.test(instruction(n).asm) && routineOf(n) === "CLRSCR");
    for (const [step, routine] of [
      [2, routineOf(3)],
      [ret, "START"],
    ]) {
      await page.locator("#step-slider").fill(String(step));
      await page.focus("#step-slider");
      await page.keyboard.press("u");
      assert.equal((await shown(page)).step, step);
      assert.equal(await page.textContent(".steps-note"), `Out: ${routine} is the outermost routine, so no call is open to return from.`);
    }
  });
  for (const { name, from, key, button, check } of cases) {
    test(name, BOUND, async () => {
      await page.locator("#step-slider").fill(String(from));
      const start = await shown(page);
      assert.equal(start.step, from);
      await check(await (button ? click(page, button) : press(page, key)), start);
    });
  }

  // js-dos takes the window's keys for DOSBox: here only those typed on
  // its screen go there, the spy on its command interface says.
  test("Tab alone reaches the view's controls, and their keys never reach the emulated PC", BOUND, async () => {
    await page.locator("#step-slider").fill("1");
    await page.evaluate(() => {
      const ci = globalThis.alphamsgCommandInterface;
      const send = ci.sendKeyEvent;
      globalThis.keysToDos = [];
      ci.sendKeyEvent = (...key) => {
        globalThis.keysToDos.push(key);
        return send.apply(ci, key);
      };
      document.activeElement.blur();
    });
    const focused = () => page.evaluate(() => document.activeElement.id);
    for (let tabs = 0; tabs < 80 && (await focused()) !== "step-slider"; ++tabs) await page.keyboard.press("Tab");
    assert.equal(await focused(), "step-slider");
    await page.keyboard.press("c");
    assert.equal((await shown(page)).step, trace.calls[0].step);
    assert.deepEqual(await page.evaluate(() => globalThis.keysToDos), []);
  });

  test("a #step=N link opens at step N, as the slider shows it", BOUND, async () => {
    const step = Math.floor(trace.steps.length / 2);
    await page.locator("#step-slider").fill(String(step));
    const slid = await shown(page);
    const linked = await openView(browser, server.url, { step });
    try {
      assert.deepEqual(await shown(linked.page), slid);
    } finally {
      await linked.context.close();
    }
    assert.equal(slid.address, hex(instruction(step).ip));
  });

  test("End shows at the last step the screen the emulated PC shows", BOUND, async () => {
    await page.locator("#step-slider").fill("1");
    const view = await press(page, "End");
    assert.equal(view.step, trace.steps.length);
    assert.match(view.call, /^INT 21h AX=4C00h .* return code 0$/);
    // SCREEN.BIN, which the page's run saved: the cursor, then character and
    // attribute for every cell.
    const bytes = await page.evaluate(async () =>
      Array.from(await globalThis.alphamsgCommandInterface.fsReadFile("SCREEN.BIN")),
    );
    assert.equal(bytes.length, 2 + COLUMNS * ROWS * 2);
    const rows = Array.from({ length: ROWS }, (_, row) =>
      String.fromCharCode(...bytes.slice(2 + row * COLUMNS * 2, 2 + (row + 1) * COLUMNS * 2).filter((_, i) => i % 2 === 0)),
    );
    assert.deepEqual(view.screen, rows);
    assert.deepEqual(view.cursor, [bytes[1], bytes[0]]);
    assert.equal(rows[0].trimEnd(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  });
});

// The view replays a recording: a browser that cannot run the emulator
// still steps through the run.
test("works where the emulator cannot start (no WebAssembly)", BOUND, async () => {
  let server;
  let browser;
  try {
    server = await serve(SITE);
    browser = await launchBrowser();
    const { page } = await openPage(browser, `${server.url}#step=${trace.calls[0].step}`, {
      before: (page) => page.addInitScript(() => delete globalThis.WebAssembly),
    });
    assert.equal(await waitForRun(page), "failed");
    await page.waitForFunction(() => document.body.dataset.steps, null, { timeout: 30000 });
    const view = await shown(page);
    assert.equal(view.step, trace.calls[0].step);
    assert.match(view.call, /^INT 10h AX=2000h /);
  } finally {
    await browser?.close();
    server?.server.close();
  }
});

describe("the step view at a phone's width", () => {
  test("stays inside the viewport; only the 80-column screen scrolls, inside its box", BOUND, async () => {
    let server;
    let browser;
    try {
      server = await serve(SITE);
      browser = await launchBrowser();
      const { page } = await openView(browser, server.url, { viewport: PHONE });
      const layout = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth,
        boxes: [...document.querySelectorAll("#steps button, #steps input, #steps .steps-panel, #steps .steps-screen")].map(
          (node) => {
            const { left, right } = node.getBoundingClientRect();
            return { what: node.className || node.id || node.textContent, left, right };
          },
        ),
      }));
      assert.ok(layout.page <= PHONE.width, `the page is ${layout.page} px wide`);
      for (const { what, left, right } of layout.boxes) {
        assert.ok(left >= 0 && right <= PHONE.width, `${what} spans ${left}..${right} px`);
      }
    } finally {
      await browser?.close();
      server?.server.close();
    }
  });
});
