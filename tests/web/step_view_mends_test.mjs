// SPDX-License-Identifier: MIT
// What the step view shows where a debugger user and a learner look, in
// headless Chromium: the INT's frame inside the BIOS as it was pushed,
// the handler's entry at every call, Into from the step before an INT, stops with the target next, the marked
// rows in sight after a link or a jump, a jump taken or not, the memory
// operands' addresses, the dump's own keys at a phone's width, and
// axe-core inside the BIOS at several depths.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser } from "../../web/browser.mjs";
import { serve } from "../../web/serve.mjs";
import { openRecording, smallRecording, stepOf } from "./step_view_fixtures.mjs";

const repo = path.join(path.dirname(fileURLToPath(import.meta.url)), "../..");
const SITE = process.env.ALPHAMSG_SITE ?? path.join(repo, "build/web");
const AXE = path.join(repo, "web/node_modules/axe-core/axe.min.js");
const BOUND = { timeout: 120000 };
const trace = JSON.parse(fs.readFileSync(path.join(SITE, "trace.json"), "utf8"));
const hasBios = Boolean(trace.bios_part);
const biosOnly = { skip: hasBios ? false : "the site was built without the BIOS" };
const hex = (value, digits = 4) => value.toString(16).toUpperCase().padStart(digits, "0");
const instruction = (step) => trace.code[trace.steps[step - 1].code];
const biosCalls = trace.steps.map((step, i) => (step.bios_steps ? i + 1 : 0)).filter(Boolean);
const DESKTOP = { width: 1280, height: 800 };
// The program's registers before step n.
function registersBefore(n) {
  const registers = { ...trace.initial };
  for (const step of trace.steps.slice(0, n - 1)) Object.assign(registers, step.set);
  return registers;
}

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

const state = (page) =>
  page.evaluate(() => {
    const root = document.getElementById("steps");
    return { step: Number(root.dataset.step), bios: root.dataset.bios === undefined ? null : Number(root.dataset.bios) };
  });

async function press(page, key) {
  await page.focus("#step-slider");
  await page.keyboard.press(key);
}

// Where the rows marked "ran" lie against the window, below the controls
// that stay at its top.
const marked = (page) =>
  page.evaluate(() => {
    const bar = document.querySelector(".steps-bar").getBoundingClientRect().bottom;
    const rows = [...document.querySelectorAll('#steps [aria-current="step"]')].map((row) => row.getBoundingClientRect()).filter((r) => r.height > 0);
    return { bar, rows: rows.map((r) => [r.top, r.bottom]), height: innerHeight };
  });

function inSight({ bar, rows, height }, what) {
  assert.ok(rows.length >= 2, `${what}: ${rows.length} rows marked`);
  for (const [top, bottom] of rows) assert.ok(top >= bar - 1 && bottom <= height + 1, `${what}: a marked row at ${top} to ${bottom}, the window ${bar} to ${height}`);
}

describe("inside the BIOS", biosOnly, () => {
  test("the INT's frame is the words it pushed, marked as the INT's, at a call's first step", BOUND, async () => {
    // The calls whose memory before the INT held other words where the
    // frame lies, and the first.
    for (const step of [biosCalls[0], 20]) {
      const { page, context } = await openRecording(browser, server.url, { step: `${step}&bios=1` });
      try {
        await page.waitForFunction(() => document.getElementById("steps").dataset.bios === "0", null, { timeout: 30000 });
        const rows = await page.$$eval(".steps-stack li", (items) => items.map((li) => li.textContent));
        const frame = trace.steps[step - 1].int.frame;
        ["IP", "CS", "FLAGS"].forEach((name, i) => {
          const [offset, value] = frame[2 - i];
          const row = rows.find((text) => text.startsWith(hex(offset)));
          assert.match(row ?? "", new RegExp(`^${hex(offset)}${hex(value)}\\*?( written by this step)?${name} pushed by the program's INT 10h \\(step ${step}\\)$`), `step ${step}: ${rows}`);
        });
      } finally {
        await context.close();
      }
    }
  });

  test("at every call the handler's entry shows the INT's frame at SP and its vector's target, IF and TF clear", BOUND, async () => {
    const { page, context } = await openRecording(browser, server.url, { step: `${biosCalls[0]}&bios=0` });
    try {
      await page.waitForFunction(() => document.getElementById("steps").dataset.bios === "-1", null, { timeout: 30000 });
      for (const step of biosCalls) {
        const { int } = trace.steps[step - 1];
        const shown = await page.evaluate(async (n) => {
          const view = globalThis.alphamsgStepView;
          view.go(n);
          await view.into();
          const root = document.getElementById("steps");
          return {
            bios: root.dataset.bios,
            registers: Object.fromEntries([...root.querySelectorAll("td[data-register]")].map((cell) => [cell.dataset.register, cell.firstChild.textContent])),
            stack: [...root.querySelectorAll(".steps-stack li")].slice(0, 3).map((li) => li.textContent),
            explain: root.querySelector("#steps-explain").textContent,
          };
        }, step);
        assert.equal(shown.bios, "-1", `step ${step}`);
        // Pushed FLAGS, CS, IP: SP at the IP's word, the rows from SP up.
        const [[, flags], , [sp]] = int.frame;
        const entered = flags & ~0x300;
        assert.deepEqual(
          [shown.registers.SP, shown.registers.CS, shown.registers.IP, shown.registers.FLAGS],
          [hex(sp), hex(int.target[0]), hex(int.target[1]), hex(entered)],
          `step ${step}`,
        );
        const before = registersBefore(step);
        for (const name of ["AX", "BX", "CX", "DX", "SI", "DI", "BP", "DS", "ES", "SS"]) assert.equal(shown.registers[name], hex(before[name]), `step ${step}: ${name}`);
        [...int.frame].reverse().forEach(([offset, value], i) => {
          const name = ["IP", "CS", "FLAGS"][i];
          assert.match(shown.stack[i], new RegExp(`^${hex(offset)}${hex(value)}\\* written by this step${name} pushed by the program's INT 10h \\(step ${step.toLocaleString("en-US")}\\)$`), `step ${step}: ${shown.stack}`);
        });
        assert.match(
          shown.explain,
          new RegExp(`the INT entered the handler with FLAGS ${hex(entered)}h \\(IF and TF clear\\), SP ${hex(sp)}h at the frame it pushed, and CS:IP ${hex(int.target[0])}:${hex(int.target[1])}, its vector's target\\.`),
          `step ${step}`,
        );
      }
    } finally {
      await context.close();
    }
  });

  // Each marked row against the box that scrolls it, not the window: a
  // list's rows may lie below the window's foot and still be in sight.
  const outOfTheirBoxes = (page) =>
    page.evaluate(() =>
      [...document.querySelectorAll("#steps .steps-row.ran, #steps .steps-row.next")]
        .filter((row) => row.getBoundingClientRect().height > 0)
        .filter((row) => {
          const scroller = row.closest(".steps-scroll");
          if (!scroller) return false;
          const box = scroller.getBoundingClientRect();
          const { top, bottom } = row.getBoundingClientRect();
          return top < box.top - 1 || bottom > box.bottom + 1;
        })
        .map((row) => row.textContent.trim().slice(0, 30)),
    );

  test("inside the BIOS the marked source line and instruction stay in their boxes after a link and after a step", BOUND, async () => {
    for (const bios of [0, 1, 40]) {
      const { page, context } = await openRecording(browser, server.url, { step: `${biosCalls[0]}&bios=${bios}`, viewport: DESKTOP });
      try {
        await page.waitForFunction(() => document.getElementById("steps").dataset.bios !== undefined, null, { timeout: 30000 });
        // A block of rows laid out only once in sight settles a frame later.
        const settled = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        await settled();
        assert.deepEqual(await outOfTheirBoxes(page), [], `#step=${biosCalls[0]}&bios=${bios}`);
        for (let i = 0; i < 3; i++) {
          await press(page, "ArrowRight");
          await settled();
          assert.deepEqual(await outOfTheirBoxes(page), [], `#step=${biosCalls[0]}&bios=${bios}, then → ${i + 1} times`);
        }
      } finally {
        await context.close();
      }
    }
  });

  test("Into at the step before an INT 10h enters that call; Step there runs it whole", BOUND, async () => {
    const call = biosCalls[1];
    const { page, context } = await openRecording(browser, server.url, { step: call - 1 });
    try {
      assert.equal(await page.locator('#steps button[data-control="into"]').isDisabled(), false);
      await press(page, "ArrowRight");
      assert.deepEqual(await state(page), { step: call, bios: null });
      await press(page, "ArrowLeft");
      await press(page, "i");
      await page.waitForFunction(() => document.getElementById("steps").dataset.bios !== undefined, null, { timeout: 30000 });
      assert.deepEqual(await state(page), { step: call, bios: -1 });
      assert.match(await page.textContent(".steps-note"), new RegExp(`^Into the BIOS: INT 10h at step ${call} enters it`));
    } finally {
      await context.close();
    }
  });

  // axe-core (WCAG 2 A/AA) at several depths of the BIOS's stack, with a
  // breakpoint set and a flag's explanation shown on hover.
  for (const viewport of [DESKTOP, { width: 1920, height: 1080 }, { width: 390, height: 844 }]) {
    test(`axe-core finds nothing inside the BIOS at ${viewport.width} wide`, BOUND, async () => {
      const { page, context } = await openRecording(browser, server.url, { step: "20&bios=1", viewport });
      try {
        await page.waitForFunction(() => document.getElementById("steps").dataset.bios === "0", null, { timeout: 30000 });
        await page.addScriptTag({ path: AXE });
        // 0: the handler's entry.
        for (const k of [0, 30, 60, 128, 190]) {
          await page.evaluate((at) => globalThis.alphamsgStepView.show({ step: 20, bios: at - 1 }), k);
          await page.locator(".steps-flag").first().hover();
          const violations = await page.evaluate(async () => {
            const result = await globalThis.axe.run(document.getElementById("steps"));
            return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join("; ")}`);
          });
          assert.deepEqual(violations, [], `BIOS step ${k}`);
        }
      } finally {
        await context.close();
      }
    });
  }
});

test("Run to stops at a breakpoint on its way, with its instruction next", BOUND, async () => {
  const { page, context } = await openRecording(browser, server.url, { step: 1 });
  try {
    // CLRSCR's first instruction has a breakpoint; Run to OUTCHAR, which
    // first begins after CLRSCR has.
    const begins = (name) => {
      const { start } = trace.routines.find((r) => r.name === name);
      return trace.steps.findIndex((s, i) => i >= 2 && trace.code[s.code].ip === start) + 1;
    };
    assert.ok(begins("CLRSCR") < begins("OUTCHAR"));
    const clrscr = trace.code.findIndex((entry) => entry.ip === trace.routines.find((r) => r.name === "CLRSCR").start);
    await page.locator(".steps-code-panel .steps-bp").nth(clrscr).click();
    await page.getByRole("button", { name: "OUTCHAR", exact: true }).click();
    assert.equal(await stepOf(page), begins("CLRSCR") - 1);
    assert.match(await page.textContent(".steps-note"), /^Stopped at a breakpoint: step [\d,]+; its instruction runs next\.$/);
    await page.locator(".steps-code-panel .steps-bp").nth(clrscr).click();
    await page.getByRole("button", { name: "OUTCHAR", exact: true }).click();
    assert.equal(await stepOf(page), begins("OUTCHAR") - 1);
    assert.equal(await page.textContent(".steps-code-panel .next .steps-addr"), hex(trace.routines.find((r) => r.name === "OUTCHAR").start));
  } finally {
    await context.close();
  }
});

test("after a link or a jump the marked line and instruction are in sight at 1280x800", BOUND, async () => {
  for (const step of [20, 650, 657, trace.steps.length]) {
    const { page, context } = await openRecording(browser, server.url, { step, viewport: DESKTOP });
    try {
      inSight(await marked(page), `#step=${step}`);
    } finally {
      await context.close();
    }
  }
  const { page, context } = await openRecording(browser, server.url, { step: 1, viewport: DESKTOP });
  try {
    await page.evaluate(() => scrollTo(0, 0));
    for (const key of ["End", "Home", "c"]) {
      await press(page, key);
      inSight(await marked(page), `after ${key}`);
    }
  } finally {
    await context.close();
  }
});

test("a conditional jump says whether it was taken", BOUND, async () => {
  const jumps = trace.steps.map((s, i) => i + 1).filter((n) => /^j(?!mp)/.test(instruction(n).asm));
  const fallthrough = (n) => (instruction(n).ip + instruction(n).bytes.length / 2) & 0xffff;
  const taken = jumps.find((n) => instruction(n + 1).ip !== fallthrough(n));
  const notTaken = jumps.find((n) => instruction(n + 1).ip === fallthrough(n));
  const { page, context } = await openRecording(browser, server.url, { step: 1 });
  try {
    for (const [step, said] of [
      [taken, new RegExp(`the jump was taken, to ${hex(instruction(taken + 1).ip)}\\.`)],
      [notTaken, /the jump was not taken: the instruction after it runs next\./],
    ]) {
      assert.ok(step, `no jump for ${said}`);
      await page.evaluate((n) => globalThis.alphamsgStepView.go(n), step);
      assert.match(await page.textContent("#steps-explain"), said, `step ${step}`);
    }
  } finally {
    await context.close();
  }
});

test("a step's memory operands are named by their addresses, from the recording", BOUND, async () => {
  const recording = smallRecording();
  // mov al, byte ptr [si] reads MSG's first byte.
  recording.steps[6].ea = [[0x10120, 1]];
  const { page, context } = await openRecording(browser, server.url, { recording, step: 7 });
  try {
    assert.match(await page.textContent("#steps-explain"), /Its memory operand as it ran: 1000:0120 \(linear address 10120h, 1 byte\)\./);
  } finally {
    await context.close();
  }
  // And the site's own, where its recorder gives them (revision 2).
  const at = trace.steps.findIndex((step) => step.ea);
  if (at < 0) return;
  const site = await openRecording(browser, server.url, { step: at + 1 });
  try {
    const [[address, bytes]] = trace.steps[at].ea;
    assert.match(await site.page.textContent("#steps-explain"), new RegExp(`Its memory operands? as it ran: [0-9A-F]{4}:[0-9A-F]{4} \\(linear address ${hex(address, 5)}h, ${bytes} bytes?\\)`));
  } finally {
    await site.context.close();
  }
});

test("at a phone's width the memory dump scrolls by its own keys", BOUND, async () => {
  const { page, context } = await openRecording(browser, server.url, { step: 7, viewport: { width: 390, height: 844 } });
  try {
    const dump = page.locator(".steps-memory");
    assert.ok(await dump.evaluate((node) => node.scrollWidth > node.clientWidth), "the dump fits: nothing to scroll");
    await dump.focus();
    const left = () => dump.evaluate((node) => node.scrollLeft);
    await page.keyboard.press("End");
    assert.ok((await left()) > 0);
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Home");
    assert.equal(await left(), 0);
    await page.keyboard.press("ArrowRight");
    assert.ok((await left()) > 0);
    assert.equal(await stepOf(page), 7, "the dump's keys stepped the run");
  } finally {
    await context.close();
  }
});
