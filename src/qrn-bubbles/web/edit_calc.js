// Handle hit test, number-field parsing and placement comparison. Pure.
import { tailTip } from "./geom.js";

export const PLACEMENT_KEYS = ["x", "y", "w", "h", "tail", "start_offset_ms", "end_offset_ms"];

export function placementOf(p) {
  if (p == null) return null;
  const get = (k) => (p[k] === undefined ? null : p[k]);
  return {
    x: get("x"),
    y: get("y"),
    w: get("w"),
    h: get("h"),
    tail: p.tail ? { dx: p.tail.dx, dy: p.tail.dy } : null,
    start_offset_ms: get("start_offset_ms") ?? 0,
    end_offset_ms: get("end_offset_ms") ?? 0,
  };
}

export function samePlacement(a, b) {
  if (a == null || b == null) return a == null && b == null;
  const pa = placementOf(a);
  const pb = placementOf(b);
  for (const k of PLACEMENT_KEYS) {
    if (k === "tail") {
      if ((pa.tail === null) !== (pb.tail === null)) return false;
      if (pa.tail && (pa.tail.dx !== pb.tail.dx || pa.tail.dy !== pb.tail.dy)) return false;
    } else if (pa[k] !== pb[k]) {
      return false;
    }
  }
  return true;
}

export function hitHandle(p, cx, cy, scale, grab = 8) {
  const r = grab / Math.max(scale, 0.000000001);
  const near = (x, y) => Math.abs(cx - x) <= r && Math.abs(cy - y) <= r;
  const tip = tailTip(p);
  if (tip && near(tip.x, tip.y)) return "tail";
  const corners = [
    ["nw", p.x, p.y],
    ["ne", p.x + p.w, p.y],
    ["sw", p.x, p.y + p.h],
    ["se", p.x + p.w, p.y + p.h],
  ];
  let best = null;
  let bestDist = Infinity;
  for (const [name, x, y] of corners) {
    if (!near(x, y)) continue;
    const dist = Math.abs(cx - x) + Math.abs(cy - y);
    if (dist < bestDist) {
      best = name;
      bestDist = dist;
    }
  }
  if (best) return best;
  if (p.x <= cx && cx <= p.x + p.w && p.y <= cy && cy <= p.y + p.h) return "body";
  return null;
}

// {ok: true, value} or {ok: false, reason}.
export function parseIntField(text) {
  const t = String(text).trim();
  if (!/^[+-]?[0-9]+$/.test(t)) return { ok: false, reason: "整数で入力してください" };
  const v = Number(t);
  if (!Number.isSafeInteger(v) || Math.abs(v) > 1000000) return { ok: false, reason: "値が大きすぎます" };
  return { ok: true, value: v === 0 ? 0 : v };
}

export function withField(base, field, value) {
  const p = placementOf(base);
  if (!p) return null;
  if (field === "tail_dx" || field === "tail_dy") {
    if (!p.tail) return null;
    p.tail = field === "tail_dx" ? { dx: value, dy: p.tail.dy } : { dx: p.tail.dx, dy: value };
    return p;
  }
  if (field === "tail" || !PLACEMENT_KEYS.includes(field)) return null;
  p[field] = value;
  return p;
}
