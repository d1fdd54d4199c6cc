// SPDX-License-Identifier: MIT
// A static file server on 127.0.0.1 for the built site: for make demo, and
// for the tests, which start it on a free port.
//
//   node web/serve.mjs DIR PORT
import fs from "node:fs/promises";
import http from "node:http";
import path from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".conf": "text/plain; charset=utf-8",
  ".bat": "text/plain; charset=us-ascii",
};

// Serves root on host:port (0: any free port); paths listed in hidden
// answer 404, as if they were missing from the site.
export async function serve(root, { port = 0, host = "127.0.0.1", hidden = [] } = {}) {
  const top = path.resolve(root);
  const server = http.createServer(async (request, response) => {
    try {
      let name = decodeURIComponent(new URL(request.url, "http://site").pathname);
      if (name.endsWith("/")) name += "index.html";
      const file = path.join(top, name);
      if (!file.startsWith(top + path.sep) || hidden.includes(name.slice(1))) throw new Error("hidden");
      const body = await fs.readFile(file);
      response.writeHead(200, {
        "content-type": TYPES[path.extname(file).toLowerCase()] ?? "application/octet-stream",
        "cache-control": "no-cache",
      });
      response.end(request.method === "HEAD" ? undefined : body);
    } catch {
      response.writeHead(404, { "content-type": "text/plain" });
      response.end("not found\n");
    }
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
  return { server, url: `http://${host}:${server.address().port}/` };
}

if (process.argv[1] === new URL(import.meta.url).pathname) {
  const [root, port] = process.argv.slice(2);
  try {
    const { url } = await serve(root, { port: Number(port) });
    console.log(`Serving ${root} at ${url} (open it in a browser; Ctrl-C stops)`);
  } catch (error) {
    const reason = error.code === "EADDRINUSE" ? `port ${port} is taken; try make demo PORT=another` : error.message;
    console.error(`demo: ${reason}`);
    process.exit(1);
  }
}
