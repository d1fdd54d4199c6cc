// SPDX-License-Identifier: MIT
// Syntax colouring of the sources and the instructions, by highlight.js.
import hljs from "../highlight/core.min.js";
import cpp from "../highlight/cpp.min.js";
import x86asm from "../highlight/x86asm.min.js";

hljs.registerLanguage("cpp", cpp);
hljs.registerLanguage("x86asm", x86asm);

export const asmHtml = (asm) => hljs.highlight(asm, { language: "x86asm" }).value;

// highlight.js colours a whole file; its spans can cross line ends, so each
// line closes what is open at its end and the next one opens it again.
export function highlightedLines(text, language) {
  const html = hljs.highlight(text, { language, ignoreIllegals: true }).value;
  const lines = [];
  const open = [];
  let line = "";
  for (const piece of html.split(/(<span[^>]*>|<\/span>|\n)/)) {
    if (piece === "\n") {
      lines.push(line + "</span>".repeat(open.length));
      line = open.join("");
    } else {
      if (piece.startsWith("<span")) open.push(piece);
      else if (piece === "</span>") open.pop();
      line += piece;
    }
  }
  lines.push(line);
  return lines;
}
