import test from "node:test";
import assert from "node:assert/strict";
import { Editor, FrameFetcher, ImageCache, changedImages, validateOffset, withKind } from "../../src/qrn-bubbles/web/model.js";
import { ImageRequestTracker, acceptFrame } from "../../src/qrn-bubbles/web/request_guard.js";

const P = (x, extra = {}) => ({ x, y: 10, w: 100, h: 50, tail: null, start_offset_ms: 0, end_offset_ms: 0, ...extra });
const item = (id, kind, placed, manual = null) => ({
  id,
  kind,
  frames: [0, 10],
  order: 0,
  manual,
  placed,
  image: { dx: 0, dy: 0, w: placed.w, h: placed.h },
  clipped: false,
});

// A server stand-in: answers each call when the test releases it.
function fakeApi() {
  const calls = [];
  const api = {
    calls,
    pending: [],
    answer(kind, value) {
      const i = api.pending.findIndex((p) => p.kind === kind);
      assert.ok(i >= 0, `no pending ${kind}`);
      api.pending.splice(i, 1)[0].resolve(value);
    },
  };
  for (const kind of ["render", "layout", "save"]) {
    api[kind] = (body) => {
      calls.push({ kind, body: JSON.parse(JSON.stringify(body)) });
      return new Promise((resolve) => api.pending.push({ kind, resolve }));
    };
  }
  return api;
}

const tick = () => new Promise((r) => setTimeout(r, 0));

function layoutFor(manual) {
  return Object.entries(manual).map(([id, p]) => item(id, p.kind, { x: p.x, y: p.y, w: p.w, h: p.h, tail: p.tail }, p));
}

test("withKind reduces placements and adds the item's kind", () => {
  const items = [item("S01-L001", "bubble", P(1)), item("S01-N01", "note", P(2))];
  const manual = new Map([
    ["S01-L001", { ...P(5), extra: 1 }],
    ["S09-L999", P(6)],
  ]);
  const sent = withKind(manual, items);
  assert.deepEqual(sent, { "S01-L001": { kind: "bubble", ...P(5) }, "S09-L999": P(6) });
  assert.deepEqual(Object.keys(sent["S01-L001"]), ["kind", "x", "y", "w", "h", "tail", "start_offset_ms", "end_offset_ms"]);
  assert.equal(manual.get("S01-L001").extra, 1);
});

test("validateOffset table", () => {
  const table = [
    [0, { ok: true, value: 0 }],
    [60000, { ok: true, value: 60000 }],
    ["-60000", { ok: true, value: -60000 }],
    [" 250 ", { ok: true, value: 250 }],
    ["60001", { ok: false, reason: "±60000 の範囲で入力してください" }],
    [-60001, { ok: false, reason: "±60000 の範囲で入力してください" }],
    ["+5", { ok: false, reason: "整数で入力してください" }],
    ["1.5", { ok: false, reason: "整数で入力してください" }],
    [1.5, { ok: false, reason: "整数で入力してください" }],
    ["", { ok: false, reason: "整数で入力してください" }],
    [null, { ok: false, reason: "整数で入力してください" }],
  ];
  for (const [v, want] of table) assert.deepEqual(validateOffset(v), want, JSON.stringify(v));
});

test("changedImages lists new items and changed geometry only", () => {
  const a = item("a", "bubble", P(1));
  const b = item("b", "bubble", P(2, { tail: { dx: 1, dy: 2 } }));
  const old = [a, b, item("c", "note", P(3)), item("d", "note", P(4))];
  const moved = { ...a, placed: { ...a.placed, x: 9 } };
  const sameTail = { ...b, placed: { ...b.placed, tail: { dx: 1, dy: 2 } } };
  const clipped = { ...old[2], clipped: true };
  const noImage = { ...old[3], image: undefined };
  const fresh = item("e", "bubble", P(5));
  assert.deepEqual(changedImages(old, [moved, sameTail, clipped, noImage, fresh]), ["a", "c", "d", "e"]);
  const nullTail = { ...a, placed: { ...a.placed, tail: undefined } };
  assert.deepEqual(changedImages(old, [nullTail]), []);
});

test("changes are confirmed in order, each on the set left by the one before", async () => {
  const api = fakeApi();
  const items = [item("S01-L001", "bubble", P(0)), item("S01-L002", "bubble", P(0))];
  const ed = new Editor(api, { items }, () => false);
  const first = ed.enqueue("S01-L001", P(10));
  const second = ed.enqueue("S01-L001", P(20));
  assert.deepEqual(ed.lastQueued("S01-L001"), P(20));
  await tick();
  assert.equal(api.calls.length, 1, "the second waits for the first");
  api.answer("render", { ok: true, png: "png1" });
  await tick();
  api.answer("layout", { ok: true, items: layoutFor(api.calls[1].body.manual) });
  const r1 = await first;
  assert.deepEqual(r1.changed, ["S01-L001"]);
  assert.equal(r1.png, "png1");
  assert.deepEqual(ed.lastQueued("S01-L001"), P(20), "the record stays while the second runs");
  await tick();
  assert.equal(api.calls[2].body.manual["S01-L001"].x, 20);
  api.answer("render", { ok: true, png: "png2" });
  await tick();
  api.answer("layout", { ok: true, items: layoutFor(api.calls[3].body.manual) });
  await second;
  await tick();
  assert.equal(ed.queued.size, 0);
  assert.deepEqual(ed.lastQueued("S01-L001"), P(20));
  assert.ok(ed.isDirty());
});

test("a change that layout refuses is rejected as a whole", async () => {
  const api = fakeApi();
  const items = [item("S01-L001", "bubble", P(0))];
  const ed = new Editor(api, { items }, () => false);
  const done = ed.enqueue("S01-L001", P(10));
  await tick();
  api.answer("render", { ok: true, png: "x" });
  await tick();
  api.answer("layout", { ok: false, status: 422, errors: [] });
  assert.deepEqual(await done, { rejected: true, id: "S01-L001", errors: ["失敗しました"] });
  assert.equal(ed.items, items);
  assert.equal(ed.confirmed.size, 0);
  assert.equal(ed.isDirty(), false);
  assert.equal(ed.lastQueued("S01-L001"), null);
});

test("a rejection does not stop the changes behind it; a thrown error is a rejection", async () => {
  const items = [item("S01-L001", "bubble", P(0))];
  let n = 0;
  const api = {
    async render() {
      n += 1;
      if (n === 1) throw new Error("boom");
      return { ok: true, png: null };
    },
    async layout(body) {
      return { ok: true, items: layoutFor(body.manual) };
    },
  };
  const ed = new Editor(api, { items }, () => false);
  const a = ed.enqueue("S01-L001", P(1));
  const b = ed.enqueue("S01-L001", P(2));
  assert.deepEqual(await a, { rejected: true, id: "S01-L001", errors: ["boom"] });
  assert.equal((await b).ok, true);
  assert.equal(ed.confirmed.get("S01-L001").x, 2);
});

test("isDirty compares canonical sets, not history or insertion order", async () => {
  const items = [item("S01-L001", "bubble", P(0), P(0)), item("S01-L002", "bubble", P(0), P(5))];
  const api = {
    render: async () => ({ ok: true, png: null }),
    layout: async (body) => ({ ok: true, items: layoutFor(body.manual) }),
  };
  const ed = new Editor(api, { items }, () => false);
  assert.equal(ed.isDirty(), false);
  await ed.enqueue("S01-L001", P(7));
  assert.equal(ed.isDirty(), true);
  await ed.enqueue("S01-L001", null);
  await ed.enqueue("S01-L001", P(0));
  assert.equal(ed.isDirty(), false, "back to the saved placement; the ID now comes after L002");
});

test("save runs the pending flushers, drains the queue and sends what is left", async () => {
  const saved = [];
  const items = [item("S01-L001", "bubble", P(0))];
  const api = {
    render: async () => ({ ok: true, png: null }),
    layout: async (body) => ({ ok: true, items: layoutFor(body.manual) }),
    save: async (body) => {
      saved.push(body.manual);
      return { ok: true, warnings: [] };
    },
  };
  const ed = new Editor(api, { items }, () => false);
  ed.addPendingFlusher(() => ed.enqueue("S01-L001", P(33)));
  ed.enqueue("S01-L001", P(11));
  const r = await ed.save();
  assert.deepEqual(r, { ok: true, warnings: [] });
  assert.deepEqual(saved, [{ "S01-L001": { kind: "bubble", ...P(33) } }]);
  assert.equal(ed.isDirty(), false);
});

test("save after a session loss sends nothing", async () => {
  let sent = false;
  const ed = new Editor({ save: async () => (sent = true) }, { items: [] }, () => true);
  assert.deepEqual(await ed.save(), { ok: false, status: 403, errors: ["セッションが切れました。bubbles を起動し直してください"] });
  assert.equal(sent, false);
});

test("FrameFetcher keeps one request in flight and one waiting, and drops stale answers", async () => {
  const started = [];
  const fetcher = new FrameFetcher((cutId, n) => new Promise((resolve) => started.push({ cutId, n, resolve })));
  const seen = [];
  const onResult = (tag) => (blob) => seen.push(["ok", tag, blob]);
  const onError = (tag) => (e) => seen.push(["err", tag, e]);
  fetcher.setCurrent("c", 1);
  fetcher.request("c", 1, onResult(1), onError(1));
  fetcher.request("c", 2, onResult(2), onError(2));
  fetcher.request("c", 3, onResult(3), onError(3)); // replaces 2 as the waiting one
  assert.equal(started.length, 1);
  fetcher.setCurrent("c", 3);
  started[0].resolve({ ok: true, blob: "b1" }); // frame 1 is no longer current
  await tick();
  assert.deepEqual(started.map((s) => s.n), [1, 3]);
  started[1].resolve({ ok: false, status: 500, errors: [] });
  await tick();
  assert.deepEqual(seen, [["err", 3, { status: 500, errors: ["失敗しました"] }]]);
  fetcher.request("c", 3, onResult(4), onError(4));
  fetcher.clear();
  started[2].resolve({ ok: true, blob: "b" });
  await tick();
  assert.equal(seen.length, 1, "clear voids answers in flight");
});

test("FrameFetcher turns a thrown error into a failure", async () => {
  const fetcher = new FrameFetcher(async () => {
    throw new Error("gone");
  });
  const got = [];
  fetcher.setCurrent("c", 0);
  fetcher.request("c", 0, () => got.push("ok"), (e) => got.push(e));
  await tick();
  assert.deepEqual(got, [{ status: 0, errors: ["gone"] }]);
});

test("ImageCache evicts the least recently used and refuses old versions", () => {
  const revoked = [];
  const cache = new ImageCache(2, (u) => revoked.push(u));
  assert.equal(cache.set("a", "ua", 0), true);
  assert.equal(cache.set("b", "ub", 0), true);
  assert.equal(cache.get("a"), "ua"); // a is now the most recent
  assert.equal(cache.set("c", "uc", 0), true);
  assert.deepEqual(revoked, ["ub"]);
  assert.equal(cache.get("b"), null);
  assert.equal(cache.set("a", "ua2", 0), true);
  assert.deepEqual(revoked, ["ub", "ua"]);
  cache.drop(["a", "zzz"]);
  assert.deepEqual(revoked, ["ub", "ua", "ua2"]);
  assert.equal(cache.version("a"), 1);
  assert.equal(cache.version("zzz"), 1, "drop raises the version without a picture");
  assert.equal(cache.set("a", "old", 0), false);
  assert.deepEqual(revoked.at(-1), "old");
  assert.equal(cache.get("a"), null);
  assert.equal(cache.set("a", "new", 1), true);
});

test("ImageRequestTracker and acceptFrame", () => {
  const t = new ImageRequestTracker();
  assert.equal(t.shouldRequest("a", 0), true);
  assert.equal(t.shouldRequest("a", 0), false);
  assert.equal(t.shouldRequest("a", 1), true, "a newer version is not held back");
  t.done("a", 0);
  assert.equal(t.shouldRequest("a", 0), true);
  assert.equal(acceptFrame({ cutId: "c", n: 3 }, { cutId: "c", n: 3 }), true);
  assert.equal(acceptFrame({ cutId: "c", n: 3 }, { cutId: "c", n: 4 }), false);
  assert.equal(acceptFrame({ cutId: "c", n: 3 }, { cutId: "d", n: 3 }), false);
  assert.equal(acceptFrame(null, { cutId: "c", n: 3 }), false);
});
