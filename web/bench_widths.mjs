// SPDX-License-Identifier: MIT
// The widths and CPU throttling both step-view benchmarks measure at, so
// that their figures stand side by side.
export const SLOWDOWN = 4;
export const WIDTHS = [
  ["desktop 1280x800", { width: 1280, height: 800 }, false],
  ["phone 390x844", { width: 390, height: 844 }, true],
];
