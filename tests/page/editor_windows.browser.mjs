// The editor served by the Windows program under Wine (QRN_EMULATOR) to the
// Linux Chromium: the page opens, a bubble moves, the save lands in
// bubbles.json in the script folder, a clip Chromium cannot play is shown by
// frames that ffmpeg for Windows cuts out, and quitting from the page ends
// the program. Wine has no Windows fonts, so the example's configuration
// names a font by its Wine path (QRN_WINDOWS_FONT); ffmpeg.exe is found on the PATH
// (WINEPATH).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import {
  centre, drag, extractedFrameShown, launch, makeProject, numbers, openEditor, selectBubbleWithTail, settled,
  standInReason,
} from "./editor_harness.mjs";

const FONT = process.env.QRN_WINDOWS_FONT;
const QUIT_DONE = "終了しました。このタブは閉じてかまいません";

// The example's settings, with the font.
const CONFIG = `${readFileSync(new URL("../../examples/demo/quorvane.toml", import.meta.url), "utf8")}
[render]
font_path = '${FONT}'
`;

const skip = process.env.QRN_EMULATOR && FONT ? standInReason() : "QRN_EMULATOR and QRN_WINDOWS_FONT are not set";
let project = null;
let browser = null;

describe("the editor served by the Windows program", { skip: skip ?? false }, () => {
  before(async () => {
    project = makeProject({ config: CONFIG });
    browser = await launch();
  });
  after(async () => {
    if (browser) await browser.close();
    if (project) rmSync(project, { recursive: true, force: true });
  });

  it("moves a bubble, saves it to bubbles.json and ends when the page quits", async (t) => {
    const { editor, page, errors } = await openEditor(t, { project, browser, extra: ["--config", "quorvane.toml"] });
    await page.waitForFunction(() => {
      const bg = document.querySelector(".stage img.bg");
      return bg && bg.complete && bg.naturalWidth > 0;
    });
    const { state, item, scale } = await selectBubbleWithTail(page);
    await drag(page, await centre(page.locator(".overlay .sel")), -40, 30);
    await settled(page);
    const moved = await numbers(page);
    assert.ok(Math.abs(Number(moved.x) - item.placed.x + 40 / scale) <= 1.5, `x ${item.placed.x} -> ${moved.x}`);
    assert.ok(Math.abs(Number(moved.y) - item.placed.y - 30 / scale) <= 1.5, `y ${item.placed.y} -> ${moved.y}`);
    assert.equal(await page.textContent("#dirty"), "未保存の変更あり");

    await page.click("#save");
    await page.waitForFunction(() => document.querySelector("#status").textContent === "保存しました");
    assert.equal(await page.textContent("#dirty"), "");
    const saved = JSON.parse(readFileSync(join(project, "bubbles.json"), "utf8"));
    assert.deepEqual(saved.canvas, { w: state.canvas.w, h: state.canvas.h });
    assert.deepEqual(Object.keys(saved.items), [item.id]);
    assert.deepEqual(saved.items[item.id], {
      kind: "bubble",
      x: Number(moved.x),
      y: Number(moved.y),
      w: item.placed.w,
      h: item.placed.h,
      tail: { dx: Number(moved.tail_dx), dy: Number(moved.tail_dy) },
      start_offset_ms: 0,
      end_offset_ms: 0,
    });

    const cut = state.scenes.flatMap((s) => s.cuts).find((c) => c.id === "S01-C03");
    assert.ok(cut && cut.asset && cut.asset.frame_url, "the ProRes cut offers extracted frames");
    await page.locator("#list button.cut", { hasText: "S01-C03" }).click();
    await extractedFrameShown(page);
    assert.equal(await page.inputValue("#seek"), String(cut.frames[0]));

    await page.click("#quit");
    await page.waitForFunction((done) => document.querySelector("#status").textContent === done, QUIT_DONE);
    // 1: the WebM clip's length is unknown, which is a warning.
    assert.ok([0, 1].includes(await editor.exited), editor.output());
    assert.match(editor.stdout(), /^bubbles を終了しました$/m);
    assert.doesNotMatch(editor.stderr(), /\[ERROR\]/);
    assert.deepEqual(errors, []);
  });
});
