import test from "node:test";
import assert from "node:assert/strict";
import { QUIT_CONFIRM_TEXT, decideQuit, formatSaveResult } from "../../src/qrn-bubbles/web/save_quit.js";

test("save results and their texts", () => {
  const table = [
    [{ ok: true, warnings: ["w1"] }, { ok: true, text: "保存しました", lines: ["w1"] }],
    [
      { ok: false, status: 422, errors: ["a", "b"] },
      { ok: false, text: "保存できません(2 件の理由を下に示します)", lines: ["保存できません: a", "保存できません: b"] },
    ],
    [{ ok: false, status: 0, errors: [] }, { ok: false, text: "サーバーに接続できません", lines: [] }],
    [{ ok: false, status: 403, errors: [] }, { ok: false, text: "セッションが切れました。bubbles を起動し直してください", lines: [] }],
    [{ ok: false, status: 500, errors: ["x"] }, { ok: false, text: "保存できません(状態コード 500)", lines: [] }],
  ];
  for (const [r, want] of table) assert.deepEqual(formatSaveResult(r), want);
});

function quitCase(overrides = {}) {
  const log = [];
  const o = {
    lost: false,
    dirty: false,
    answer: true,
    quitResult: { ok: true },
  };
  Object.assign(o, overrides);
  const args = {
    pendingSave: o.pendingSave ?? null,
    flushers: async () => log.push("flushers"),
    flush: async () => log.push("flush"),
    isDirty: () => o.dirty,
    confirm: async (text) => {
      log.push("confirm:" + text);
      if (o.loseInDialog) o.lost = true;
      return o.answer;
    },
    quit: async () => {
      log.push("quit");
      return o.quitResult;
    },
    sessionLost: () => o.lost,
  };
  return { o, log, args };
}

test("quit asks only when changes are unsaved", async () => {
  const clean = quitCase();
  assert.deepEqual(await decideQuit(clean.args), { result: "quit", errors: [] });
  assert.deepEqual(clean.log, ["flushers", "flush", "quit"]);

  const dirty = quitCase({ dirty: true, answer: false });
  assert.deepEqual(await decideQuit(dirty.args), { result: "cancelled", errors: [] });
  assert.deepEqual(dirty.log, ["flushers", "flush", "confirm:" + QUIT_CONFIRM_TEXT]);

  const yes = quitCase({ dirty: true, answer: true });
  assert.equal((await decideQuit(yes.args)).result, "quit");
});

test("quit waits for a running save, whose outcome decides", async () => {
  let finish;
  const c = quitCase({ dirty: true });
  c.args.pendingSave = new Promise((r) => (finish = r)).then(() => {
    c.o.dirty = false;
    c.log.push("saved");
  });
  const done = decideQuit(c.args);
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(c.log, []);
  finish();
  assert.equal((await done).result, "quit");
  assert.deepEqual(c.log, ["saved", "flushers", "flush", "quit"]);
});

test("a session lost at any wait stops the quit", async () => {
  const before = quitCase({ lost: true });
  assert.deepEqual(await decideQuit(before.args), { result: "lost", errors: [] });
  assert.deepEqual(before.log, []);
  const inDialog = quitCase({ dirty: true, loseInDialog: true });
  assert.equal((await decideQuit(inDialog.args)).result, "lost");
  assert.ok(!inDialog.log.includes("quit"));
  const answer403 = quitCase({ quitResult: { ok: false, status: 403, errors: ["x"] } });
  assert.equal((await decideQuit(answer403.args)).result, "lost");
});

test("a failed quit carries its reasons", async () => {
  const c = quitCase({ quitResult: { ok: false, status: 0, errors: ["サーバーに接続できません"] } });
  assert.deepEqual(await decideQuit(c.args), { result: "failed", errors: ["サーバーに接続できません"] });
  const bare = quitCase({ quitResult: { ok: false, status: 500, errors: [] } });
  assert.deepEqual(await decideQuit(bare.args), { result: "failed", errors: ["失敗しました"] });
});
