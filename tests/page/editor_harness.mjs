// What the browser tests of the editor page share: a small project built
// here (numbered script, takes, sound and timeline, and one still, one
// playable video and one clip the browser cannot decode), the `bubbles`
// server started on it, headless Chromium, and the page's controls.
//
// QRN_EXE and QRN_DEMO_TAKES name the programs; QRN_EMULATOR, when set, is
// the command that runs them (Wine for the Windows program).
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const EXE = process.env.QRN_EXE;
export const DEMO_TAKES = process.env.QRN_DEMO_TAKES;
const EMULATOR = process.env.QRN_EMULATOR || null;
const FFMPEG_DIR = "/opt/quorvane-ffmpeg/bin";
const CHROMIUM = "/usr/bin/chromium";
const STAND_IN = "サブコマンドはまだ使えません";

const SCRIPT = [
  "@cast",
  "語り:北川しずか",
  "",
  "灯子:水野あかり,pan=-0.3",
  "",
  "@scene 灯台の部屋",
  "@script",
  "#paragraph はじまり",
  "#visual (image) 窓の外の夜の海",
  "語り: 岬の灯台には、毎晩ひとりの灯台守が明かりをともします。",
  "#note 灯子、双眼鏡で沖の明かりを追う",
  "灯子: 今夜は風が強いな。",
  "#cut",
  "#visual (video) 岩に打ち寄せる波",
  "語り: 波が岩を打ちます。",
  "#cut",
  "#visual (video) 嵐の海",
  "灯子: 嵐が来る。",
  "",
].join("\n");

const env = { ...process.env, PATH: `${FFMPEG_DIR}:${process.env.PATH}` };

// The command line that runs one of the programs under test.
function command(exe, args) {
  return EMULATOR ? [EMULATOR, [exe, ...args]] : [exe, args];
}

function run(cmd, args, cwd) {
  const r = spawnSync(cmd, args, { cwd, env, encoding: "utf8" });
  if (r.status !== 0 && r.status !== 1) {
    throw new Error(`${cmd} ${args.join(" ")} failed (${r.status}):\n${r.stdout}\n${r.stderr}`);
  }
  return r;
}

function ffmpeg(args, cwd) {
  run(join(FFMPEG_DIR, "ffmpeg"), ["-v", "error", "-y", ...args], cwd);
}

const TAGS = ["-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv"];

// `config`, when given, is written to quorvane.toml, which build then reads.
export function makeProject({ config } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "qrn-page-e2e-"));
  try {
    fillProject(dir, config);
  } catch (e) {
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  return dir;
}

function fillProject(dir, config) {
  writeFileSync(join(dir, "台本.txt"), SCRIPT);
  const configArgs = config === undefined ? [] : ["--config", "quorvane.toml"];
  if (config !== undefined) writeFileSync(join(dir, "quorvane.toml"), config);
  run(...command(EXE, ["number", "台本.txt"]), dir);
  run(...command(DEMO_TAKES, ["台本.txt", "voices"]), dir);
  run(...command(EXE, ["build", "台本.txt", ...configArgs]), dir);
  mkdirSync(join(dir, "tracks"), { recursive: true });
  ffmpeg(["-f", "lavfi", "-i", "testsrc2=s=480x270", "-frames:v", "1", "tracks/S01.png"], dir);
  ffmpeg(["-f", "lavfi", "-i", "testsrc2=s=480x270:r=30", "-t", "3", "-c:v", "libvpx-vp9", "-b:v", "300k",
    "-pix_fmt", "yuv420p", ...TAGS, "tracks/S01_C02.webm"], dir);
  // ProRes: the server can cut frames out of it, Chromium cannot play it.
  ffmpeg(["-f", "lavfi", "-i", "smptebars=s=480x270:r=30", "-t", "3", "-c:v", "prores_ks", "-profile:v", "0",
    "-pix_fmt", "yuv422p10le", ...TAGS, "tracks/S01_C03.mov"], dir);
}

// Starts `bubbles` and waits for the start address it prints.
export function startEditor(dir, port, extra = []) {
  const args = ["bubbles", "台本.txt", "--no-open", ...extra];
  if (port) args.push("--port", String(port));
  const proc = spawn(...command(EXE, args), { cwd: dir, env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  let err = "";
  const exited = new Promise((resolve) => proc.on("exit", (code) => resolve(code)));
  const url = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no start address within 60 s:\n${out}\n${err}`)), 60000);
    proc.stdout.on("data", (d) => {
      out += d;
      const m = /^(http:\/\/127\.0\.0\.1:(\d+)\/\?token=[0-9a-f]{64})$/m.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[1], port: Number(m[2]) });
      }
    });
    proc.stderr.on("data", (d) => (err += d));
    exited.then((code) => {
      clearTimeout(timer);
      reject(Object.assign(new Error(`bubbles ended (${code}) before serving:\n${out}\n${err}`), { standIn: err.includes(STAND_IN) }));
    });
  });
  return {
    proc,
    exited,
    address: url,
    output: () => out + err,
    stdout: () => out,
    stderr: () => err,
    async stop() {
      if (proc.exitCode === null) proc.kill("SIGTERM");
      await exited;
    },
  };
}

// Why the browser tests cannot run here, or null when they can: the stand-in
// of `bubbles` refuses at once.
export function standInReason() {
  if (!EXE || !DEMO_TAKES) return "QRN_EXE and QRN_DEMO_TAKES are not set";
  if (!existsSync(CHROMIUM)) return `${CHROMIUM} is missing`;
  // In an empty folder the real command stops at once for want of a script.
  const empty = mkdtempSync(join(tmpdir(), "qrn-page-probe-"));
  const r = spawnSync(...command(EXE, ["bubbles", "台本.txt", "--no-open"]), { cwd: empty, env, encoding: "utf8", timeout: 60000 });
  rmSync(empty, { recursive: true, force: true });
  if ((r.stderr ?? "").includes(STAND_IN)) return "this build's bubbles command is still the stand-in";
  return null;
}

export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), "qrn-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1280, height: 720 },
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// One editor on `project` and one tab of `browser` on it; `errors` gathers
// the page's script errors.
export async function openEditor(t, { project, browser, port, extra }) {
  const editor = startEditor(project, port, extra);
  const { url, port: bound } = await editor.address;
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  t.after(async () => {
    await page.close().catch(() => {});
    await editor.stop();
  });
  await page.goto(url);
  await page.waitForFunction(() => /^シーン \d+ 件/.test(document.querySelector("#status").textContent));
  return { editor, page, errors, port: bound, url };
}

export async function stateOf(page) {
  return page.evaluate(async () => (await fetch("/api/state")).json());
}

export async function numbers(page) {
  return page.evaluate(() => Object.fromEntries([...document.querySelectorAll("#numbers input")].map((i, k) => [
    ["x", "y", "w", "h", "tail_dx", "tail_dy", "start_offset_ms", "end_offset_ms"][k], i.value,
  ])));
}

export async function selectItem(page, id) {
  await page.locator("#list button.item", { hasText: id }).click();
  await page.waitForFunction((want) => document.querySelector("#numbers .num-title").textContent === want, id);
  // Arrow keys act only when no button or field has the focus.
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
}

export async function centre(locator) {
  const b = await locator.boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

export async function drag(page, from, dx, dy) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + dx, from.y + dy, { steps: 8 });
  await page.mouse.up();
}

// Waits until every confirmation has ended: the outline is gone.
export async function settled(page) {
  await page.waitForFunction(() => !document.querySelector(".drag-outline"));
  await page.waitForTimeout(150);
}

async function scaleOf(page, canvas) {
  return page.evaluate(({ w, h }) => {
    const p = document.querySelector("#preview");
    return Math.min(p.clientWidth / w, p.clientHeight / h);
  }, canvas);
}

function bubbleWithTail(state) {
  return state.items.find((it) => it.kind === "bubble" && it.placed.tail && it.frames[0] === 0) ??
    state.items.find((it) => it.kind === "bubble" && it.placed.tail);
}

// Selects a bubble with a tail, shown at its first frame: the server's
// state, the bubble and the preview's scale.
export async function selectBubbleWithTail(page) {
  const state = await stateOf(page);
  const item = bubbleWithTail(state);
  assert.ok(item, "a bubble with a tail");
  if (item.frames[0] > 0) await page.locator("#seek").fill(String(item.frames[0]));
  await selectItem(page, item.id);
  return { state, item, scale: await scaleOf(page, state.canvas) };
}

// Waits until the stage shows a frame cut out by the server (a blob image).
export async function extractedFrameShown(page) {
  await page.waitForFunction(() => {
    const bg = document.querySelector(".stage img.bg");
    return bg && bg.src.startsWith("blob:") && bg.complete && bg.naturalWidth > 0;
  }, null, { timeout: 20000 });
}
