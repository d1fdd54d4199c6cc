// SPDX-License-Identifier: MIT
// The step view's links: #step=N, or #step=N&bios=K inside a call, read
// from the address and written back once the stepping pauses.
import { count } from "./format.js";

// A link's #step=N, or #step=N&bios=K for BIOS step K inside step N's
// INT 10h (K = 0: the handler's entry, before its first step), either
// with &why=LOCATION: the step, the BIOS step or null, the location's text
// or null, and why they are not the ones asked for when they are not; null
// for a hash that names no step.
export function readHash(hash, total) {
  const match = /^#step=(.*?)(?:&bios=(.*?))?(?:&why=(.*))?$/s.exec(hash);
  if (!match) return null;
  const decoded = (text) => {
    try {
      return decodeURIComponent(text);
    } catch {
      // A stray % is shown as it was typed.
      return text;
    }
  };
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
// about there.
export const hashOf = ({ step, bios, why = null }) =>
  (bios === null ? `#step=${step}` : `#step=${step}&bios=${bios + 1}`) + (why === null ? "" : `&why=${why.replace(/[%&#\s]/g, encodeURIComponent)}`);

// The address follows the state shown, once the stepping pauses: a history
// entry costs a step more than all it draws. current() gives the state.
export class LinkKeeper {
  constructor(current) {
    this.current = current;
  }

  later() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      const hash = hashOf(this.current());
      if (location.hash !== hash) history.replaceState(null, "", hash);
    }, 150);
  }
}
