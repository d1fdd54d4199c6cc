// SPDX-License-Identifier: MIT
// The step view's links: #step=N, or #step=N&bios=K inside a call, each
// after run=last& for the run from the last row; read from the address
// and written back once the stepping pauses.
import { count } from "./format.js";

const decoded = (text) => {
  try {
    return decodeURIComponent(text);
  } catch {
    // A stray % is shown as it was typed.
    return text;
  }
};

// A link's run: #run=NAME& before the step; none names the run from the
// top. files names the runs the site carries. Gives the run, the rest of
// the hash, whether it named a run, and why the run is not the one asked
// for when it is not.
export function readRun(hash, files, first, labels) {
  const match = /^#run=([^&]*)(?:&(.*))?$/s.exec(hash);
  if (!match) return { run: first, hash, named: false, note: "" };
  const rest = match[2] === undefined ? "" : `#${match[2]}`;
  const asked = decoded(match[1]);
  if (Object.hasOwn(files, asked)) return { run: asked, hash: rest, named: true, note: "" };
  const why = Object.hasOwn(labels, asked) ? "this site does not carry that run" : `the runs are ${Object.keys(files).join(" and ")}`;
  return { run: first, hash: rest, named: true, note: `“run=${asked}” names no run here (${why}): showing the run ${labels[first]}.` };
}

// A link's #step=N, or #step=N&bios=K for BIOS step K inside step N's
// INT 10h (K = 0: the handler's entry, before its first step), either
// with &why=LOCATION: the step, the BIOS step or null, the location's text
// or null, and why they are not the ones asked for when they are not; null
// for a hash that names no step.
export function readHash(hash, total) {
  const match = /^#step=(.*?)(?:&bios=(.*?))?(?:&why=(.*))?$/s.exec(hash);
  if (!match) return null;
  const asked = decoded(match[1]);
  const why = match[3] === undefined ? null : decoded(match[3]);
  if (!/^\d+$/.test(asked) || Number(asked) === 0) {
    return { step: 1, bios: null, why, note: `“#step=${asked}” names no step (a step is a whole number from 1 to ${count(total)}): showing step 1.` };
  }
  const n = Number(asked);
  if (n > total) return { step: total, bios: null, why, note: `The run has ${count(total)} steps, not ${asked}: showing the last.` };
  if (match[2] === undefined) return { step: n, bios: null, why, note: "" };
  const bios = decoded(match[2]);
  if (!/^\d+$/.test(bios)) {
    return { step: n, bios: null, why, note: `“bios=${bios}” names no BIOS step (a whole number, 0 for the handler's entry): showing step ${count(n)}.` };
  }
  return { step: n, bios: Number(bios), why, note: "" };
}

// The link of a state, as the address keeps it, with the location asked
// about there: the run from the top needs no name.
export const hashOf = ({ run, step, bios, why = null }, first) =>
  (run === first ? "#" : `#run=${run}&`) +
  (bios === null ? `step=${step}` : `step=${step}&bios=${bios + 1}`) +
  (why === null ? "" : `&why=${why.replace(/[%&#\s]/g, encodeURIComponent)}`);

// The address follows the state shown, once the stepping pauses: a history
// entry costs a step more than all it draws. current() gives the state.
export class LinkKeeper {
  constructor(current, first) {
    this.current = current;
    this.first = first;
  }

  later() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      const hash = hashOf(this.current(), this.first);
      if (location.hash !== hash) history.replaceState(null, "", hash);
    }, 150);
  }
}
