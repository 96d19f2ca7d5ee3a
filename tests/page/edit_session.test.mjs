import test from "node:test";
import assert from "node:assert/strict";
import { EditSession } from "../../src/qrn-bubbles/web/edit_session.js";
import { placementOf } from "../../src/qrn-bubbles/web/edit_calc.js";

const P = (x, y = 100, extra = {}) => ({ x, y, w: 200, h: 100, tail: null, start_offset_ms: 0, end_offset_ms: 0, ...extra });

// A session over a stand-in editor whose queue records what was confirmed.
function setup(items) {
  const timers = new Map();
  let nextTimer = 1;
  const commits = [];
  const events = [];
  const queued = new Map();
  const editor = {
    items,
    confirmed: new Map(),
    lastQueued(id) {
      if (queued.has(id)) return queued.get(id);
      return this.confirmed.get(id) ?? null;
    },
  };
  let input = null;
  const session = new EditSession({
    editor,
    cw: 1920,
    ch: 1080,
    hooks: {
      commit(id, placement, opts) {
        commits.push({ id, placement, fromNumber: opts.fromNumber });
        queued.set(id, placement ? placementOf(placement) : null);
        return Promise.resolve("done");
      },
      preview: (id, placed) => events.push(["preview", id, placed.x, placed.y]),
      discard: () => events.push(["discard"]),
    },
    setTimer(fn, ms) {
      assert.equal(ms, 300);
      const t = nextTimer++;
      timers.set(t, fn);
      return t;
    },
    clearTimer: (t) => timers.delete(t),
    delayMs: 300,
    activeInput: () => input,
  });
  const fire = () => {
    const pending = [...timers.values()];
    timers.clear();
    for (const fn of pending) fn();
  };
  return { session, editor, commits, events, timers, fire, setInput: (v) => (input = v) };
}

const bubble = (id, placed, tail = null) => ({ id, kind: "bubble", placed: { ...placed, tail } });

test("ten arrow presses make one confirmation of ten pixels; Shift moves ten", () => {
  const a = bubble("A", P(100));
  const s = setup([a]);
  for (let i = 0; i < 10; i++) s.session.arrowKey(a, "ArrowRight", false);
  assert.equal(s.commits.length, 0);
  assert.equal(s.timers.size, 1, "the timer restarts on every press");
  s.fire();
  assert.equal(s.commits.length, 1);
  assert.equal(s.commits[0].placement.x, 110);
  for (let i = 0; i < 10; i++) s.session.arrowKey(a, "ArrowUp", true);
  s.fire();
  assert.deepEqual([s.commits[1].placement.x, s.commits[1].placement.y], [110, 0], "continues from the queued value, clamped");
  assert.equal(s.session.arrowKey(a, "a", false), null);
});

test("an arrow on another item confirms the first item's burst first", () => {
  const a = bubble("A", P(100));
  const b = bubble("B", P(500));
  const s = setup([a, b]);
  s.session.arrowKey(a, "ArrowLeft", false);
  s.session.arrowKey(b, "ArrowLeft", false);
  assert.deepEqual(s.commits.map((c) => [c.id, c.placement.x]), [["A", 99]]);
  s.fire();
  assert.deepEqual(s.commits.map((c) => [c.id, c.placement.x]), [["A", 99], ["B", 499]]);
});

test("a burst that comes back to its start sends nothing and drops the preview", () => {
  const a = bubble("A", P(100));
  const s = setup([a]);
  s.session.arrowKey(a, "ArrowLeft", false);
  s.session.arrowKey(a, "ArrowRight", false);
  s.fire();
  assert.equal(s.commits.length, 0);
  assert.deepEqual(s.events.at(-1), ["discard"]);
});

test("a drag released where it started sends nothing; a real move sends once", () => {
  const a = bubble("A", P(100));
  const s = setup([a]);
  s.session.arrowKey(a, "ArrowDown", false);
  const start = s.session.dragStart(a);
  assert.equal(s.commits.length, 1, "the pending arrow edit is confirmed first");
  assert.equal(start.y, 101);
  assert.equal(s.session.dragEnd(a, { ...start }), null);
  assert.equal(s.session.dragEnd(a, null), null);
  assert.ok(s.session.dragEnd(a, { ...start, x: 150 }));
  assert.equal(s.commits.length, 2);
});

test("number fields: invalid, unchanged and committed texts", () => {
  const a = bubble("A", P(100), { dx: 0, dy: 120 });
  const n = bubble("N", P(300));
  const s = setup([a, n]);
  const table = [
    ["A", "x", "abc", { kind: "invalid", reason: "整数で入力してください" }],
    ["A", "x", "1000001", { kind: "invalid", reason: "値が大きすぎます" }],
    ["A", "start_offset_ms", "+5", { kind: "invalid", reason: "整数で入力してください" }],
    ["A", "end_offset_ms", "60001", { kind: "invalid", reason: "±60000 の範囲で入力してください" }],
    ["A", "x", " 100 ", { kind: "unchanged" }],
    ["N", "tail_dx", "5", { kind: "unchanged" }], // no tail: the field does not apply
    ["Z", "x", "5", { kind: "unchanged" }],
  ];
  for (const [id, field, text, want] of table) assert.deepEqual(s.session.commitNumber(id, field, text), want, `${id} ${field} ${text}`);
  assert.equal(s.commits.length, 0);
  const r = s.session.commitNumber("A", "tail_dy", "-30");
  assert.equal(r.kind, "commit");
  assert.deepEqual(s.commits[0], { id: "A", placement: { ...placementOf(a.placed), tail: { dx: 0, dy: -30 } }, fromNumber: true });
  assert.deepEqual(s.session.commitNumber("A", "tail_dy", "-30"), { kind: "unchanged" }, "Enter then change sends once");
  s.session.commitNumber("A", "start_offset_ms", "-250");
  assert.equal(s.commits[1].placement.start_offset_ms, -250);
  assert.deepEqual(s.commits[1].placement.tail, { dx: 0, dy: -30 }, "builds on the queued value");
});

test("revert drops this item's arrow edit and confirms null only for a hand placement", () => {
  const a = bubble("A", P(100));
  const b = bubble("B", P(500));
  const s = setup([a, b]);
  s.session.arrowKey(a, "ArrowLeft", false);
  assert.equal(s.session.revert("A"), null, "no hand placement: nothing to send");
  assert.equal(s.commits.length, 0);
  assert.deepEqual(s.events.at(-1), ["discard"]);
  s.editor.confirmed.set("B", placementOf(b.placed));
  s.session.arrowKey(a, "ArrowLeft", false);
  s.session.revert("B");
  assert.deepEqual(s.commits.map((c) => [c.id, c.placement && c.placement.x]), [["A", 99], ["B", null]]);
});

test("flushAll confirms the arrow edit and the field being typed in", async () => {
  const a = bubble("A", P(100));
  const s = setup([a]);
  s.session.arrowKey(a, "ArrowRight", false);
  s.setInput({ id: "A", field: "w", text: "250" });
  await s.session.flushAll();
  assert.deepEqual(s.commits.map((c) => [c.placement.x, c.placement.w, c.fromNumber]), [[101, 200, false], [101, 250, true]]);
  let blurred = false;
  s.setInput({ id: "A", field: "w", text: "250" });
  assert.deepEqual(s.session.releaseInput(() => (blurred = true)), { kind: "unchanged" });
  assert.ok(blurred);
});
