// Canvas and screen coordinates, dragging with clamping, nudges and the hit
// test. Pure: every function answers from its arguments alone.

// Nearest integer, halves towards positive infinity (-2.5 gives -2).
export function round(v) {
  return Math.floor(v + 0.5);
}

export function clamp(v, lo, hi) {
  return Math.min(Math.max(v, lo), hi);
}

export function fitView(canvasW, canvasH, boxW, boxH) {
  const scale = Math.min(boxW / canvasW, boxH / canvasH);
  return { left: (boxW - canvasW * scale) / 2, top: (boxH - canvasH * scale) / 2, scale };
}

export function toCanvas(px, py, view) {
  return { x: (px - view.left) / view.scale, y: (py - view.top) / view.scale };
}

export function toView(cx, cy, view) {
  return { x: view.left + cx * view.scale, y: view.top + cy * view.scale };
}

export function clampRect(r, cw, ch) {
  const w = clamp(round(r.w), 1, cw);
  const h = clamp(round(r.h), 1, ch);
  return { ...r, x: clamp(round(r.x), 0, cw - w), y: clamp(round(r.y), 0, ch - h), w, h };
}

export function tailCenter(p) {
  return { x: p.x + Math.floor(p.w / 2), y: p.y + Math.floor(p.h / 2) };
}

export function tailTip(p) {
  if (!p.tail) return null;
  const c = tailCenter(p);
  return { x: c.x + p.tail.dx, y: c.y + p.tail.dy };
}

export function clampTail(p, cw, ch) {
  if (!p.tail) return p;
  const c = tailCenter(p);
  const tip = tailTip(p);
  return { ...p, tail: { dx: clamp(tip.x, 0, cw) - c.x, dy: clamp(tip.y, 0, ch) - c.y } };
}

export function dragMove(start, dx, dy, cw, ch) {
  return clampTail(clampRect({ ...start, x: start.x + dx, y: start.y + dy }, cw, ch), cw, ch);
}

export function dragCorner(start, corner, dx, dy, cw, ch) {
  let l = start.x;
  let t = start.y;
  let r = start.x + start.w;
  let b = start.y + start.h;
  if (corner === "nw" || corner === "sw") l = clamp(round(l + dx), 0, r - 1);
  else r = clamp(round(r + dx), l + 1, cw);
  if (corner === "nw" || corner === "ne") t = clamp(round(t + dy), 0, b - 1);
  else b = clamp(round(b + dy), t + 1, ch);
  return clampTail(clampRect({ ...start, x: l, y: t, w: r - l, h: b - t }, cw, ch), cw, ch);
}

// The new tail for the tip dragged to (px, py), relative to the box centre.
export function dragTail(start, px, py, cw, ch) {
  const c = tailCenter(start);
  return { dx: clamp(round(px), 0, cw) - c.x, dy: clamp(round(py), 0, ch) - c.y };
}

const ARROWS = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

export function nudge(p, key, shift, cw, ch) {
  if (!Object.hasOwn(ARROWS, key)) return null;
  const step = shift ? 10 : 1;
  const [ux, uy] = ARROWS[key];
  return dragMove(p, ux * step, uy * step, cw, ch);
}

export function hitTest(items, cx, cy) {
  let best = null;
  for (const it of items) {
    const p = it.placed;
    if (!p) continue;
    if (p.x <= cx && cx <= p.x + p.w && p.y <= cy && cy <= p.y + p.h) {
      if (best === null || it.order > best.order) best = it;
    }
  }
  return best ? best.id : null;
}
