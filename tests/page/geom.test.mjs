import test from "node:test";
import assert from "node:assert/strict";
import {
  clampRect,
  clampTail,
  dragCorner,
  dragMove,
  dragTail,
  fitView,
  hitTest,
  nudge,
  round,
  tailCenter,
  tailTip,
  toCanvas,
  toView,
} from "../../src/qrn-bubbles/web/geom.js";

const CW = 1920;
const CH = 1080;
const box = (x, y, w, h, tail = null) => ({ x, y, w, h, tail, start_offset_ms: 100, end_offset_ms: -200 });

test("round sends halves towards positive infinity", () => {
  const table = [
    [-2.5, -2],
    [2.5, 3],
    [-0.4, 0],
    [-0.6, -1],
    [7, 7],
  ];
  for (const [v, want] of table) assert.equal(round(v) + 0, want, `${v}`);
});

test("fitView centres the canvas and keeps its aspect ratio", () => {
  const table = [
    // canvas, box, fit
    [[1920, 1080], [960, 540], { left: 0, top: 0, scale: 0.5 }],
    [[1920, 1080], [960, 1000], { left: 0, top: 230, scale: 0.5 }],
    [[1080, 1920], [1000, 960], { left: 230, top: 0, scale: 0.5 }],
    [[100, 100], [1, 1], { left: 0, top: 0, scale: 0.01 }],
  ];
  for (const [[cw, ch], [bw, bh], want] of table) assert.deepEqual(fitView(cw, ch, bw, bh), want);
});

test("toCanvas and toView are inverse and unrounded", () => {
  const view = { left: 10, top: 230, scale: 0.5 };
  assert.deepEqual(toCanvas(11, 231, view), { x: 2, y: 2 });
  assert.deepEqual(toCanvas(10.25, 230, view), { x: 0.5, y: 0 });
  assert.deepEqual(toView(2, 2, view), { x: 11, y: 231 });
  const back = toView(...Object.values(toCanvas(123.4, 567.8, view)), view);
  assert.ok(Math.abs(back.x - 123.4) < 1e-9 && Math.abs(back.y - 567.8) < 1e-9);
});

test("clampRect sizes first, then positions inside the canvas", () => {
  const table = [
    [box(10, 20, 300, 200), box(10, 20, 300, 200)],
    [box(-5, -7, 300, 200), box(0, 0, 300, 200)],
    [box(1800, 1000, 300, 200), box(1620, 880, 300, 200)],
    [box(50, 50, 5000, 200), box(0, 50, 1920, 200)], // wider than the canvas
    [box(50, 50, 0, -3), box(50, 50, 1, 1)],
    [box(10.5, -0.5, 99.5, 100.4), box(11, 0, 100, 100)],
  ];
  for (const [r, want] of table) assert.deepEqual(clampRect(r, CW, CH), want, JSON.stringify(r));
});

test("tail centre rounds the half size down and the tip follows", () => {
  assert.deepEqual(tailCenter(box(10, 20, 301, 201)), { x: 160, y: 120 });
  assert.equal(tailTip(box(10, 20, 300, 200)), null);
  assert.deepEqual(tailTip(box(10, 20, 300, 200, { dx: -40, dy: 250 })), { x: 120, y: 370 });
});

test("clampTail keeps the tip on the canvas, edges included", () => {
  const table = [
    [box(10, 20, 300, 200, { dx: -400, dy: 0 }), { dx: -160, dy: 0 }],
    [box(10, 20, 300, 200, { dx: 0, dy: 2000 }), { dx: 0, dy: 960 }],
    [box(1600, 900, 300, 180, { dx: 200, dy: 100 }), { dx: 170, dy: 90 }],
    [box(10, 20, 300, 200, { dx: 5, dy: -6 }), { dx: 5, dy: -6 }],
  ];
  for (const [p, want] of table) {
    const r = clampTail(p, CW, CH);
    assert.deepEqual(r.tail, want);
    assert.equal(r.start_offset_ms, 100);
  }
  const plain = box(1, 2, 3, 4);
  assert.equal(clampTail(plain, CW, CH), plain);
});

test("dragMove moves the box and its tail and stops at the edges", () => {
  const start = box(100, 100, 200, 100, { dx: 0, dy: 150 });
  const table = [
    [[10.4, -20.5], box(110, 80, 200, 100, { dx: 0, dy: 150 })],
    [[-500, 0], box(0, 100, 200, 100, { dx: 0, dy: 150 })],
    [[0, 2000], box(100, 980, 200, 100, { dx: 0, dy: 50 })], // tip clamped to the bottom edge
  ];
  for (const [[dx, dy], want] of table) assert.deepEqual(dragMove(start, dx, dy, CW, CH), want, `${dx},${dy}`);
});

test("dragCorner keeps the opposite corner and a size of at least 1", () => {
  const start = box(100, 100, 200, 100);
  const table = [
    ["se", 50, 30, box(100, 100, 250, 130)],
    ["nw", -50, -30, box(50, 70, 250, 130)],
    ["ne", 10, 10, box(100, 110, 210, 90)],
    ["sw", 10, 10, box(110, 100, 190, 110)],
    ["nw", 1000, 1000, box(299, 199, 1, 1)], // past the se corner
    ["se", -1000, -1000, box(100, 100, 1, 1)],
    ["nw", -500, -500, box(0, 0, 300, 200)],
    ["se", 5000, 5000, box(100, 100, 1820, 980)],
    ["se", 0.5, -0.5, box(100, 100, 201, 100)],
  ];
  for (const [corner, dx, dy, want] of table) {
    assert.deepEqual(dragCorner(start, corner, dx, dy, CW, CH), want, `${corner} ${dx},${dy}`);
  }
  const tailed = dragCorner(box(100, 100, 200, 100, { dx: 0, dy: 100 }), "se", 100, 0, CW, CH);
  assert.deepEqual(tailed.tail, { dx: 0, dy: 100 });
});

test("dragTail gives the tip relative to the start centre", () => {
  const start = box(100, 100, 200, 100, { dx: 0, dy: 0 });
  assert.deepEqual(dragTail(start, 250.5, 400.4, CW, CH), { dx: 51, dy: 250 });
  assert.deepEqual(dragTail(start, -50, 5000, CW, CH), { dx: -200, dy: 930 });
});

test("nudge moves by one or ten pixels and ignores other keys", () => {
  const p = box(100, 100, 50, 50);
  const table = [
    ["ArrowLeft", false, [99, 100]],
    ["ArrowRight", false, [101, 100]],
    ["ArrowUp", false, [100, 99]],
    ["ArrowDown", false, [100, 101]],
    ["ArrowLeft", true, [90, 100]],
    ["ArrowDown", true, [100, 110]],
  ];
  for (const [key, shift, [x, y]] of table) {
    const r = nudge(p, key, shift, CW, CH);
    assert.deepEqual([r.x, r.y, r.w, r.h, r.start_offset_ms], [x, y, 50, 50, 100], key);
  }
  assert.equal(nudge(p, "Enter", false, CW, CH), null);
  assert.equal(nudge(p, "toString", false, CW, CH), null);
  assert.deepEqual(nudge(box(0, 0, 50, 50), "ArrowLeft", true, CW, CH).x, 0);
});

test("hitTest picks the highest order, then the earlier item", () => {
  const items = [
    { id: "a", order: 1, placed: box(0, 0, 100, 100) },
    { id: "b", order: 3, placed: box(50, 50, 100, 100) },
    { id: "c", order: 3, placed: box(50, 50, 10, 10) },
    { id: "d", order: 9, placed: null },
  ];
  const table = [
    [10, 10, "a"],
    [100, 100, "b"], // edges included, b over a
    [55, 55, "b"], // equal order: the earlier one
    [150, 150, "b"],
    [151, 150, null],
  ];
  for (const [x, y, want] of table) assert.equal(hitTest(items, x, y), want, `${x},${y}`);
});
