import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";

const dir = fileURLToPath(new URL("../../src/qrn-bubbles/web/", import.meta.url));
const MODULES = [
  "app.js",
  "geom.js",
  "timeline.js",
  "model.js",
  "api.js",
  "view.js",
  "edit_session.js",
  "edit_calc.js",
  "editor_ui.js",
  "player.js",
  "request_guard.js",
  "save_quit.js",
];
const FILES = ["index.html", "app.css", ...MODULES];

test("the page is exactly fourteen files", () => {
  const pageFiles = readdirSync(dir).filter((name) => /\.(html|css|js)$/.test(name));
  assert.deepEqual(pageFiles.sort(), [...FILES].sort());
});

test("every file is UTF-8 with CRLF line ends", () => {
  const decoder = new TextDecoder("utf-8", { fatal: true });
  for (const name of FILES) {
    const bytes = readFileSync(dir + name);
    assert.doesNotThrow(() => decoder.decode(bytes), name);
    assert.notEqual(bytes[0], 0xef, `${name} starts with a byte-order mark`);
    const text = bytes.toString("utf8");
    assert.ok(text.endsWith("\r\n"), `${name} ends with CRLF`);
    assert.equal(text.replace(/\r\n/g, "").match(/[\r\n]/), null, `${name} has a bare CR or LF`);
  }
});

test("modules import only each other, by relative path, and nothing is fetched from elsewhere", () => {
  for (const name of FILES) {
    const text = readFileSync(dir + name, "utf8");
    assert.equal(/\b(https?:)?\/\/[a-z0-9.-]+\.[a-z]{2,}/i.test(text.replace(/^\s*\/\/.*$/gm, "")), false, `${name} names another host`);
    for (const m of text.matchAll(/^import .* from "([^"]+)";/gm)) {
      assert.match(m[1], /^\.\/[a-z_]+\.js$/, `${name} imports ${m[1]}`);
      assert.ok(MODULES.includes(m[1].slice(2)), `${name} imports ${m[1]}`);
    }
  }
});

test("the skeleton loads the style sheet and the entry module", () => {
  const html = readFileSync(dir + "index.html", "utf8");
  assert.match(html, /<html lang="ja">/);
  assert.match(html, /<title>bubbles<\/title>/);
  assert.match(html, /<link rel="stylesheet" href="\/app.css">/);
  assert.match(html, /<script type="module" src="\/app.js"><\/script>\r\n<\/body>/);
  for (const id of ["status", "dirty", "save", "quit", "list", "preview", "play", "seek", "frame-label", "warnings", "numbers"]) {
    assert.match(html, new RegExp(`id="${id}"`), id);
  }
  assert.equal(/style=|<style|<script>/.test(html), false, "no inline style or script: the server's policy forbids them");
});
