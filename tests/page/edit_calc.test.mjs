import test from "node:test";
import assert from "node:assert/strict";
import { hitHandle, parseIntField, placementOf, samePlacement, withField } from "../../src/qrn-bubbles/web/edit_calc.js";

test("placementOf copies exactly the seven keys", () => {
  const src = { x: 1, y: 2, w: 3, h: 4, tail: { dx: 5, dy: 6, extra: 1 }, start_offset_ms: null, kind: "bubble" };
  const p = placementOf(src);
  assert.deepEqual(p, { x: 1, y: 2, w: 3, h: 4, tail: { dx: 5, dy: 6 }, start_offset_ms: 0, end_offset_ms: 0 });
  assert.notEqual(p.tail, src.tail);
  assert.deepEqual(placementOf({ x: 1 }), { x: 1, y: null, w: null, h: null, tail: null, start_offset_ms: 0, end_offset_ms: 0 });
  assert.equal(placementOf(null), null);
});

test("samePlacement compares key by key", () => {
  const a = { x: 1, y: 2, w: 3, h: 4, tail: { dx: 5, dy: 6 }, start_offset_ms: 0, end_offset_ms: 0 };
  const table = [
    [a, { ...a }, true],
    [a, { ...a, kind: "bubble", tail: { dx: 5, dy: 6 } }, true],
    [a, { ...a, tail: { dx: 5, dy: 7 } }, false],
    [a, { ...a, tail: null }, false],
    [{ ...a, tail: null }, { ...a, tail: undefined, end_offset_ms: null }, true],
    [a, { ...a, w: 30 }, false],
    [a, null, false],
    [null, undefined, true],
  ];
  for (const [x, y, want] of table) assert.equal(samePlacement(x, y), want, `${JSON.stringify(x)} ${JSON.stringify(y)}`);
});

test("hitHandle tries the tail, then the nearest corner, then the body", () => {
  const p = { x: 100, y: 100, w: 200, h: 100, tail: { dx: 0, dy: 100 } };
  const table = [
    // point, scale, want
    [[200, 250], 1, "tail"],
    [[207, 243], 1, "tail"],
    [[209, 250], 1, null], // 9 px from the tip, below the box
    [[104, 97], 1, "nw"],
    [[300, 100], 1, "ne"],
    [[96, 205], 1, "sw"],
    [[308, 208], 1, "se"],
    [[150, 150], 1, "body"],
    [[100, 150], 1, "body"], // edge
    [[309, 150], 1, null],
    [[115, 115], 0.5, "nw"], // 16 canvas px at half scale
    [[115, 115], 1, "body"],
  ];
  for (const [[x, y], scale, want] of table) assert.equal(hitHandle(p, x, y, scale), want, `${x},${y} @${scale}`);
  assert.equal(hitHandle(p, 0, 0, 0), "tail"); // a zero scale reaches everything, the tail first
});

test("hitHandle on a tiny box prefers the tail, then the nearer corner", () => {
  const tiny = { x: 100, y: 100, w: 4, h: 4, tail: { dx: 1, dy: 1 } };
  assert.equal(hitHandle(tiny, 101, 101, 1), "tail");
  const plain = { ...tiny, tail: null };
  assert.equal(hitHandle(plain, 101, 101, 1), "nw");
  assert.equal(hitHandle(plain, 103, 101, 1), "ne");
  assert.equal(hitHandle(plain, 103, 103.5, 1), "se");
  assert.equal(hitHandle(plain, 102, 102, 1), "nw"); // tie: the earlier corner
});

test("parseIntField reads signed integers up to a million", () => {
  const table = [
    ["12", { ok: true, value: 12 }],
    ["+7", { ok: true, value: 7 }],
    ["  -40 ", { ok: true, value: -40 }],
    ["\u3000 5\t", { ok: true, value: 5 }],
    ["-0", { ok: true, value: 0 }],
    ["1000000", { ok: true, value: 1000000 }],
    ["-1000000", { ok: true, value: -1000000 }],
    [42, { ok: true, value: 42 }],
    ["1000001", { ok: false, reason: "値が大きすぎます" }],
    ["99999999999999999999", { ok: false, reason: "値が大きすぎます" }],
    ["1.5", { ok: false, reason: "整数で入力してください" }],
    ["1e2", { ok: false, reason: "整数で入力してください" }],
    ["", { ok: false, reason: "整数で入力してください" }],
    ["abc", { ok: false, reason: "整数で入力してください" }],
    ["+-1", { ok: false, reason: "整数で入力してください" }],
    ["１２", { ok: false, reason: "整数で入力してください" }],
    [null, { ok: false, reason: "整数で入力してください" }],
  ];
  for (const [text, want] of table) assert.deepEqual(parseIntField(text), want, JSON.stringify(text));
});

test("withField replaces one field of a copy", () => {
  const base = { x: 1, y: 2, w: 3, h: 4, tail: { dx: 5, dy: 6 }, start_offset_ms: 7, end_offset_ms: 8, kind: "bubble" };
  assert.deepEqual(withField(base, "x", 10), { x: 10, y: 2, w: 3, h: 4, tail: { dx: 5, dy: 6 }, start_offset_ms: 7, end_offset_ms: 8 });
  assert.deepEqual(withField(base, "tail_dy", -9).tail, { dx: 5, dy: -9 });
  assert.deepEqual(withField(base, "end_offset_ms", -60000).end_offset_ms, -60000);
  assert.equal(base.tail.dy, 6);
  assert.equal(withField({ ...base, tail: null }, "tail_dx", 1), null);
  assert.equal(withField(base, "tail", 1), null);
  assert.equal(withField(base, "kind", 1), null);
  assert.equal(withField(base, "z", 1), null);
  assert.deepEqual(withField(base, "w", 0).w, 0); // the server judges ranges
});
