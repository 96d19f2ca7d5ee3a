// The editor page in headless Chromium against the real `bubbles` server, on
// a small project built here (editor_harness.mjs).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
import {
  centre, drag, extractedFrameShown, launch, makeProject, numbers, openEditor as openOn, selectBubbleWithTail,
  selectItem, settled, standInReason, startEditor, stateOf,
} from "./editor_harness.mjs";

const OUT = process.env.QRN_PAGE_OUT ?? tmpdir();

const SESSION_LOST = "セッションが切れました。bubbles を起動し直してください";
const QUIT_CONFIRM = "保存していない変更があります。終了しますか";
const QUIT_DONE = "終了しました。このタブは閉じてかまいません";
const SESSION_LOST_QUIT = "セッションが切れているため、終了の操作は送りません。bubbles を起動し直してください";

const skip = standInReason();
let project = null;
let browser = null;

// One editor and one tab on it; `errors` gathers the page's script errors.
async function openEditor(t, port) {
  return openOn(t, { project, browser, port });
}

describe("the editor page on the real server", { skip: skip ?? false }, () => {
  before(async () => {
    project = makeProject();
    browser = await launch();
  });
  after(async () => {
    if (browser) await browser.close();
    if (project) rmSync(project, { recursive: true, force: true });
  });

  it("opens from the start address and shows the first cut with its boxes", async (t) => {
    const { page, errors } = await openEditor(t);
    await page.waitForFunction(() => {
      const bg = document.querySelector(".stage img.bg");
      return bg && bg.complete && bg.naturalWidth > 0;
    });
    assert.match(await page.locator(".stage img.bg").getAttribute("src"), /^\/media\/asset\/S01-C01$/);
    const state = await stateOf(page);
    const first = state.items.filter((it) => it.frames[0] <= 0 && 0 < it.frames[1] && it.image.w > 0);
    assert.ok(first.length >= 1, "a box at frame 0");
    await page.waitForFunction((n) => [...document.querySelectorAll(".overlay img.ov")].filter((i) => i.complete && i.naturalWidth > 0).length === n, first.length);
    assert.equal(await page.textContent("#frame-label"), `コマ 0 / ${state.total_frames - 1}(0.00 秒)`);
    await selectItem(page, first[0].id);
    await page.screenshot({ path: join(OUT, "bubbles-editor.png") });
    assert.deepEqual(errors, []);
  });

  it("dragging a bubble and its tail changes the numbers shown", async (t) => {
    const { page, errors } = await openEditor(t);
    const { state, item, scale } = await selectBubbleWithTail(page);
    const before = await numbers(page);
    assert.equal(before.x, String(item.placed.x));

    const posts = [];
    page.on("request", (r) => r.method() === "POST" && posts.push(r.url()));
    await drag(page, await centre(page.locator(".overlay .sel")), 0, 0);
    await page.waitForTimeout(300);
    assert.deepEqual(posts, [], "a drag released where it started sends nothing");
    assert.equal(await page.locator(".drag-outline").count(), 0);

    await drag(page, await centre(page.locator(".overlay .sel")), -40, 30);
    await settled(page);
    const moved = await numbers(page);
    assert.ok(Math.abs(Number(moved.x) - item.placed.x + 40 / scale) <= 1.5, `x ${before.x} -> ${moved.x}`);
    assert.ok(Math.abs(Number(moved.y) - item.placed.y - 30 / scale) <= 1.5, `y ${before.y} -> ${moved.y}`);
    assert.equal(moved.tail_dx, before.tail_dx, "the tail moves with the box");

    await drag(page, await centre(page.locator(".overlay .handle.tail")), -25, 20);
    await settled(page);
    const tailed = await numbers(page);
    assert.ok(Math.abs(Number(tailed.tail_dx) - Number(moved.tail_dx) + 25 / scale) <= 1.5, `tail dx ${moved.tail_dx} -> ${tailed.tail_dx}`);
    assert.ok(Math.abs(Number(tailed.tail_dy) - Number(moved.tail_dy) - 20 / scale) <= 1.5, `tail dy ${moved.tail_dy} -> ${tailed.tail_dy}`);
    assert.equal(tailed.x, moved.x);
    assert.equal(await page.textContent("#dirty"), "未保存の変更あり");
    assert.match(await page.locator("#list button.item.selected").textContent(), /手動/);
    assert.deepEqual(errors, []);
  });

  it("an arrow-key burst nudges the box with one confirmation", async (t) => {
    const { page, errors } = await openEditor(t);
    const state = await stateOf(page);
    const item = state.items.find((it) => it.frames[0] === 0);
    await selectItem(page, item.id);
    const renders = [];
    page.on("request", (r) => {
      if (r.url().endsWith("/api/render") && JSON.parse(r.postData()).manual[item.id]) renders.push(JSON.parse(r.postData()));
    });
    for (let i = 0; i < 10; i++) await page.keyboard.press("ArrowRight");
    await page.keyboard.down("Shift");
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowDown");
    await page.keyboard.up("Shift");
    await page.waitForTimeout(400);
    await settled(page);
    const after = await numbers(page);
    const want = { x: item.placed.x + 10, y: Math.min(item.placed.y + 30, state.canvas.h - item.placed.h) };
    assert.deepEqual([Number(after.x), Number(after.y)], [want.x, want.y]);
    assert.equal(renders.filter((b) => b.id === item.id).length, 1, "one confirmation for the burst");
    assert.deepEqual([renders[0].manual[item.id].x, renders[0].manual[item.id].y], [want.x, want.y]);
    assert.deepEqual(errors, []);
  });

  it("number fields refuse texts out of range, and the server refuses boxes off the canvas", async (t) => {
    const { page, errors } = await openEditor(t);
    const state = await stateOf(page);
    const item = state.items.find((it) => it.frames[0] === 0);
    await selectItem(page, item.id);
    const field = (name) => page.locator("#numbers input").nth(["x", "y", "w", "h", "tail_dx", "tail_dy", "start_offset_ms", "end_offset_ms"].indexOf(name));
    const table = [
      ["x", "1000001", "値が大きすぎます", String(item.placed.x)],
      ["y", "12.5", "整数で入力してください", String(item.placed.y)],
      ["start_offset_ms", "60001", "±60000 の範囲で入力してください", "0"],
    ];
    for (const [name, text, reason, back] of table) {
      await field(name).fill(text);
      await field(name).press("Enter");
      await page.waitForFunction((r) => document.querySelector("#status").textContent === r, reason);
      assert.equal(await field(name).inputValue(), back, name);
    }
    await field("x").fill(String(state.canvas.w + 10));
    await field("x").press("Enter");
    await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("確定できません: "));
    await settled(page);
    assert.equal(await field("x").inputValue(), String(item.placed.x));
    assert.equal(await page.textContent("#dirty"), "");
    assert.deepEqual(errors, []);
  });

  it("save writes bubbles.json with exactly the new placement", async (t) => {
    const { page, errors } = await openEditor(t);
    const state = await stateOf(page);
    const item = state.items.find((it) => it.frames[0] === 0 && it.kind === "bubble");
    await selectItem(page, item.id);
    const w = page.locator("#numbers input").nth(2);
    await w.fill(String(item.placed.w + 20));
    await w.press("Enter");
    await settled(page);
    const shown = await numbers(page);
    // The first save is held on its way until the second Ctrl+S was pressed.
    const saves = [];
    let release;
    const held = new Promise((r) => (release = r));
    await page.route("**/api/save", async (route) => {
      saves.push(route.request());
      await held;
      await route.continue();
    });
    await page.keyboard.press("Control+s");
    await page.waitForFunction(() => document.querySelector("#save").disabled);
    await page.keyboard.press("Control+s");
    await page.waitForTimeout(200);
    release();
    await page.waitForFunction(() => document.querySelector("#status").textContent === "保存しました");
    assert.equal(saves.length, 1, "Ctrl+S while a save runs starts no second save");
    assert.equal(await page.textContent("#dirty"), "");
    const saved = JSON.parse(readFileSync(join(project, "bubbles.json"), "utf8"));
    assert.deepEqual(saved.canvas, { w: state.canvas.w, h: state.canvas.h });
    assert.deepEqual(Object.keys(saved.items), [item.id]);
    const tail = shown.tail_dx === "" ? null : { dx: Number(shown.tail_dx), dy: Number(shown.tail_dy) };
    assert.deepEqual(saved.items[item.id], {
      kind: "bubble",
      x: Number(shown.x),
      y: Number(shown.y),
      w: item.placed.w + 20,
      h: Number(shown.h),
      tail,
      start_offset_ms: 0,
      end_offset_ms: 0,
    });
    rmSync(join(project, "bubbles.json"));
    rmSync(join(project, "bubbles.json.bak"), { force: true });
    assert.deepEqual(errors, []);
  });

  it("quitting with unsaved changes asks first", async (t) => {
    const { page, editor, errors } = await openEditor(t);
    const state = await stateOf(page);
    await selectItem(page, state.items[0].id);
    await page.keyboard.press("ArrowLeft");
    const asked = [];
    page.on("dialog", (d) => {
      asked.push(d.type() === "beforeunload" ? d.type() : d.message());
      if (asked.length <= 2) d.dismiss();
      else d.accept();
    });
    await page.click("#quit");
    await page.waitForFunction(() => document.querySelector("#dirty").textContent !== "");
    await page.waitForTimeout(300);
    assert.deepEqual(asked, [QUIT_CONFIRM]);
    assert.equal(editor.proc.exitCode, null, "declining keeps the editor running");
    assert.equal((await stateOf(page)).fps, state.fps);
    const leaving = await browser.context.newPage();
    await leaving.goto(new URL("/", page.url()).href);
    await leaving.waitForFunction(() => /^シーン \d+ 件/.test(document.querySelector("#status").textContent));
    const left = [];
    leaving.on("dialog", (d) => {
      left.push(d.type());
      d.accept();
    });
    await leaving.close({ runBeforeUnload: true });
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(left, [], "a page without changes leaves without asking");
    await page.close({ runBeforeUnload: true });
    await page.waitForTimeout(300);
    assert.deepEqual(asked.slice(1), ["beforeunload"], "a page with changes asks before it is left");
    assert.equal(page.isClosed(), false);
    await page.click("#quit");
    await page.waitForFunction((t) => document.querySelector("#status").textContent === t, QUIT_DONE);
    assert.deepEqual(asked, [QUIT_CONFIRM, "beforeunload", QUIT_CONFIRM]);
    assert.ok([0, 1].includes(await editor.exited), editor.output());
    assert.deepEqual(errors, []);
  });

  it("a restarted server answers 403 and the page says the session is lost", async (t) => {
    const { page, port } = await openEditor(t);
    await page.evaluate(() => fetch("/api/quit", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" }));
    let again = null;
    for (let i = 0; i < 20 && !again; i++) {
      await new Promise((r) => setTimeout(r, 250));
      const e = startEditor(project, port);
      try {
        await e.address;
        again = e;
      } catch {
        // the old editor may still hold the lock or the port for a moment
      }
    }
    assert.ok(again, "the editor starts again on the same port");
    t.after(() => again.stop());
    await page.click("#save");
    await page.waitForFunction((t) => document.querySelector("#status").textContent === t, SESSION_LOST);
    const label = await page.textContent("#frame-label");
    await page.click("#play");
    await page.locator("#seek").fill("20");
    await page.waitForTimeout(300);
    assert.equal(await page.textContent("#play"), "再生", "playing does nothing after a loss");
    assert.equal(await page.textContent("#frame-label"), label, "seeking does nothing after a loss");
    assert.equal(await page.locator(".overlay .handle").count(), 0);
    await page.click("#quit");
    await page.waitForFunction((t) => document.querySelector("#status").textContent === t, SESSION_LOST_QUIT);
    assert.equal(again.proc.exitCode, null, "nothing reached the new editor's quit");
  });

  it("a stopped server gives サーバーに接続できません", async (t) => {
    const { page, editor } = await openEditor(t);
    await page.evaluate(() => fetch("/api/quit", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" }));
    await editor.exited;
    await page.click("#save");
    await page.waitForFunction(() => document.querySelector("#status").textContent === "サーバーに接続できません");
  });

  it("a clip Chromium cannot decode falls back to extracted frames", async (t) => {
    const { page, errors } = await openEditor(t);
    const state = await stateOf(page);
    const cut = state.scenes.flatMap((s) => s.cuts).find((c) => c.id === "S01-C03");
    assert.ok(cut && cut.asset && cut.asset.frame_url, "the ProRes cut offers extracted frames");
    await page.locator("#list button.cut", { hasText: "S01-C03" }).click();
    await extractedFrameShown(page);
    assert.equal(await page.inputValue("#seek"), String(cut.frames[0]));
    await page.locator("#seek").fill(String(cut.frames[0] + 5));
    await extractedFrameShown(page);
    assert.equal(await page.locator(".stage video").count(), 0);
    assert.deepEqual(errors, []);
  });

  it("a time that Chromium reports for a frame's start gives that frame", async (t) => {
    const { page } = await openEditor(t);
    // Chromium keeps media times in whole microseconds, cut, not rounded.
    const wrong = await page.evaluate(async () => {
      const { frameFromAudio } = await import("/timeline.js");
      const audio = new Audio("/media/audio");
      if (audio.readyState < 1) await new Promise((r) => audio.addEventListener("loadedmetadata", r, { once: true }));
      const out = [];
      for (let fps = 1; fps <= 120; fps++) {
        for (let n = 1; n / fps < Math.min(audio.duration, 2); n++) {
          audio.currentTime = n / fps;
          const got = frameFromAudio(audio.currentTime, fps, 1000000);
          if (got !== n) out.push(`${audio.currentTime} s at ${fps} fps: ${got}, not ${n}`);
        }
      }
      return out;
    });
    assert.deepEqual(wrong.slice(0, 5), []);
  });

  it("playing from the first frame of a cut shown as extracted frames stays in that cut", async (t) => {
    const { page, errors } = await openEditor(t);
    const state = await stateOf(page);
    const cut = state.scenes.flatMap((s) => s.cuts).find((c) => c.id === "S01-C03");
    await page.locator("#list button.cut", { hasText: "S01-C03" }).click();
    await extractedFrameShown(page);
    // Every background shown from here on, and every frame the label showed.
    await page.evaluate(() => {
      window.shown = [];
      const stage = document.querySelector(".stage");
      new MutationObserver(() => {
        const note = stage.querySelector(".bg-note");
        const bg = stage.querySelector(".bg");
        window.shown.push(note ? note.textContent : bg ? bg.tagName : "");
      }).observe(stage, { childList: true });
      window.labelFrames = [];
      new MutationObserver(() => window.labelFrames.push(Number(document.querySelector("#seek").value))).observe(
        document.querySelector("#frame-label"), { childList: true, characterData: true, subtree: true });
    });
    await page.click("#play");
    await page.waitForFunction((end) => Number(document.querySelector("#seek").value) >= end, Math.min(cut.frames[0] + 6, cut.frames[1] - 1));
    await page.click("#play");
    const { shown, frames } = await page.evaluate(() => ({ shown: window.shown, frames: window.labelFrames }));
    assert.deepEqual(shown.filter((s) => s !== "IMG"), [], "the extracted frame stays behind the boxes");
    assert.ok(frames.every((n) => n >= cut.frames[0]), `frames ${frames.join(" ")} from ${cut.frames[0]}`);
    assert.deepEqual(errors, []);
  });

  it("playback moves the slider with the audio", async (t) => {
    const { page, errors } = await openEditor(t);
    const state = await stateOf(page);
    await page.click("#play");
    await page.waitForFunction(() => document.querySelector("#play").textContent === "停止");
    const started = Date.now();
    await page.waitForTimeout(1200);
    const n = Number(await page.inputValue("#seek"));
    const elapsed = (Date.now() - started) / 1000;
    assert.ok(n > 0.3 * state.fps, `slider at ${n} after ${elapsed} s`);
    assert.ok(n <= Math.ceil((elapsed + 0.3) * state.fps), `slider at ${n} after ${elapsed} s`);
    await page.click("#play");
    await page.waitForFunction(() => document.querySelector("#play").textContent === "再生");
    const stopped = Number(await page.inputValue("#seek"));
    await page.waitForTimeout(400);
    assert.equal(Number(await page.inputValue("#seek")), stopped);
    assert.match(await page.textContent("#frame-label"), new RegExp(`^コマ ${stopped} / `));
    assert.deepEqual(errors, []);
  });
});

