// SPDX-License-Identifier: MIT
// Links a stylesheet into parent (the document's head, or a shadow root)
// and resolves once it has loaded.
export function styleSheet(href, parent = document.head) {
  return new Promise((resolve, reject) => {
    const link = Object.assign(document.createElement("link"), { rel: "stylesheet", href });
    link.onload = resolve;
    link.onerror = () => reject(new Error(`${href} is missing or did not load`));
    parent.append(link);
  });
}
