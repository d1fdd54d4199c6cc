// SPDX-License-Identifier: MIT
// The step view's DOM helpers: nodes made once and touched only where a
// step changes them, since each change costs the page a layout.

export function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === "text") node.textContent = value;
    else if (name === "html") node.innerHTML = value;
    else node.setAttribute(name, value);
  }
  node.append(...children);
  return node;
}

// Text set only where it changes, and into the text node already there:
// a new node is a new layout object, and its whole line is laid out
// again, where a changed one is mended in place.
export function setText(node, text) {
  const only = node.firstChild;
  if (only && only === node.lastChild && only.nodeType === Node.TEXT_NODE) {
    if (only.data !== text) only.data = text;
  } else if (node.textContent !== text) {
    node.textContent = text;
  }
}

// Set only where it changes, as setText: a button set to what it was is
// still restyled.
export function disable(button, off) {
  if (button.disabled !== off) button.disabled = off;
}

export const hidden = (text) => element("span", { class: "steps-sr", text });

// A value with its visible star and its words for "changed": nodes made
// once, their texts set each step.
export function changedMark(cell, said) {
  const value = document.createTextNode("");
  const star = element("span", { "aria-hidden": "true" });
  const words = hidden("");
  cell.append(value, star, words);
  return (text, changed) => {
    if (value.data !== text) value.data = text;
    setText(star, changed ? "*" : "");
    setText(words, changed ? said : "");
  };
}

// Text made safe inside HTML, in a quoted attribute too.
export const escapeHtml = (text) => String(text).replace(/[&<"]/g, (c) => `&#${c.charCodeAt(0)};`);

// A long list (the BIOS's listing has some 1,500 lines) in blocks of rows,
// from its items' HTML, parsed once: a mark moved lays out its block
// again, not every row of the list.
const BLOCK_ROWS = 64;
export function longList(attributes, items) {
  const list = element("div", { ...attributes, role: "list" });
  let html = "";
  for (let i = 0; i < items.length; i += BLOCK_ROWS) html += `<div class="steps-block">${items.slice(i, i + BLOCK_ROWS).join("")}</div>`;
  list.innerHTML = html;
  return list;
}

// Keeps a marked row in sight inside its own scrolling box, never moving
// the page. Its place is measured from the box: a long list's blocks
// contain their rows' layout, so a row's offsetTop counts from its block.
export function reveal(box, row) {
  const { top: rowTop, height } = row.getBoundingClientRect();
  const top = rowTop - box.getBoundingClientRect().top - box.clientTop + box.scrollTop;
  const bottom = top + height;
  if (top < box.scrollTop || bottom > box.scrollTop + box.clientHeight) {
    box.scrollTop = Math.max(0, top - (box.clientHeight - height) / 2);
  }
}

function paintMark(row, label) {
  const ran = label.includes("ran");
  row.classList.toggle("ran", ran);
  row.classList.toggle("next", label.includes("next"));
  if (ran) row.setAttribute("aria-current", "step");
  else row.removeAttribute("aria-current");
  setText(row.querySelector(".steps-mark"), label);
}

// The "ran" and "next" marks on a list's rows. Each step names the rows it
// marks, and only those whose mark differs from the step shown are
// touched: a row restyled costs the page a layout.
export class RowMarks {
  constructor() {
    this.labels = new Map();
  }

  // marks: [row, "ran" or "next"] pairs; a missing row is skipped.
  show(marks) {
    const wanted = new Map();
    for (const [row, kind] of marks) {
      if (!row) continue;
      const had = wanted.get(row);
      wanted.set(row, had && had !== kind ? `${had}, ${kind}` : kind);
    }
    for (const row of this.labels.keys()) if (!wanted.has(row)) paintMark(row, "");
    for (const [row, label] of wanted) if (this.labels.get(row) !== label) paintMark(row, label);
    this.labels = wanted;
  }

  clear() {
    this.show([]);
  }
}

// A box just hidden that held the focus (active, as it was before) hands
// it on, to the list shown in its place or else to `fallback`: focus left
// in a hidden box falls to the page, and the keys with it.
export function handFocus(active, from, to, fallback) {
  if (!active || !from.contains(active)) return;
  const roving = to.matches('[tabindex="0"]') ? to : to.querySelector('[tabindex="0"]');
  roving?.focus({ preventScroll: true });
  // A list not laid out yet cannot take it.
  if (document.activeElement !== roving) fallback.focus({ preventScroll: true });
}

// Scrolls the page so that rows lie in the window, below `bar`, which
// stays at its top: a link or a jump may land with them out of sight.
export function bringIntoSight(rows, bar) {
  const { bottom: top, height: barHeight } = bar.getBoundingClientRect();
  let low = Infinity;
  let high = -Infinity;
  for (const row of rows) {
    const { top: y, bottom, height } = row.getBoundingClientRect();
    if (height === 0) continue;
    low = Math.min(low, y);
    high = Math.max(high, bottom);
  }
  if (low === Infinity) return;
  const margin = 8;
  // Scrolled down, the bar moves up with the page until it sticks at the
  // window's top: the highest row stays below it there.
  if (high > innerHeight - margin) scrollBy(0, Math.min(high - innerHeight + margin, low - barHeight - margin));
  else if (low < top + margin) scrollBy(0, low - top - margin);
}

// Each node's width as --panel-width, for type that scales to its panel:
// given here rather than by a container query, inside whose container
// every step's change laid the page out twice; the width changes only with
// the window's.
export function givePanelWidths(nodes) {
  const widths = new ResizeObserver((entries) => {
    for (const { target, contentRect } of entries) target.style.setProperty("--panel-width", `${contentRect.width}px`);
  });
  for (const node of nodes) widths.observe(node);
}
