// The page's data: hand placements and the queue that confirms them with the
// server, saving, the overlay picture cache and the frame fetcher.
import { PLACEMENT_KEYS, placementOf } from "./edit_calc.js";
import { SESSION_LOST_TEXT } from "./api.js";
import { acceptFrame } from "./request_guard.js";

function entriesOf(manual) {
  if (manual instanceof Map) return [...manual];
  return Object.entries(manual ?? {});
}

// The set as sent to the server: seven keys per placement plus the item's kind.
export function withKind(manual, items) {
  const kinds = new Map(items.map((it) => [it.id, it.kind]));
  return Object.fromEntries(
    entriesOf(manual).map(([id, p]) => {
      const kind = kinds.get(id);
      return [id, kind === undefined ? placementOf(p) : { kind, ...placementOf(p) }];
    }),
  );
}

// {ok: true, value} or {ok: false, reason}.
export function validateOffset(v) {
  let value;
  if (typeof v === "number") {
    value = v;
  } else if (typeof v === "string" && /^-?[0-9]+$/.test(v.trim())) {
    value = Number(v.trim());
  } else {
    return { ok: false, reason: "整数で入力してください" };
  }
  if (!Number.isInteger(value)) return { ok: false, reason: "整数で入力してください" };
  if (Math.abs(value) > 60000) return { ok: false, reason: "±60000 の範囲で入力してください" };
  return { ok: true, value: value === 0 ? 0 : value };
}

function sameTail(a, b) {
  const ta = a ?? null;
  const tb = b ?? null;
  if (ta === null || tb === null) return ta === tb;
  return ta.dx === tb.dx && ta.dy === tb.dy;
}

function sameImage(a, b) {
  if (!a || !b) return !a && !b;
  return a.dx === b.dx && a.dy === b.dy && a.w === b.w && a.h === b.h;
}

export function changedImages(oldItems, newItems) {
  const old = new Map(oldItems.map((it) => [it.id, it]));
  const changed = [];
  for (const it of newItems) {
    const o = old.get(it.id);
    const p = it.placed ?? {};
    const q = o ? (o.placed ?? {}) : null;
    const differs =
      !o ||
      p.x !== q.x ||
      p.y !== q.y ||
      p.w !== q.w ||
      p.h !== q.h ||
      !sameTail(p.tail, q.tail) ||
      it.clipped !== o.clipped ||
      !sameImage(it.image, o.image);
    if (differs) changed.push(it.id);
  }
  return changed;
}

function copySet(set) {
  return new Map([...set].map(([id, p]) => [id, placementOf(p)]));
}

function canonical(set) {
  const ids = [...set.keys()].sort();
  return JSON.stringify(
    ids.map((id) => {
      const p = placementOf(set.get(id));
      return [id, PLACEMENT_KEYS.map((k) => (k === "tail" ? (p.tail ? [p.tail.dx, p.tail.dy] : null) : p[k]))];
    }),
  );
}

function rejection(id, errors) {
  return { rejected: true, id, errors: errors && errors.length ? errors : ["失敗しました"] };
}

// Hand placements, confirmed by the server one change at a time, in order.
export class Editor {
  constructor(api, state, isSessionLost) {
    this.api = api;
    this.isSessionLost = isSessionLost;
    this.items = state.items;
    this.confirmed = new Map();
    for (const it of state.items) {
      if (it.manual) this.confirmed.set(it.id, placementOf(it.manual));
    }
    this.saved = copySet(this.confirmed);
    this.chain = Promise.resolve();
    this.unfinished = 0;
    this.queued = new Map(); // id -> {value}
    this.queuedCount = new Map(); // id -> changes still in the queue
    this.flushers = [];
  }

  addPendingFlusher(fn) {
    this.flushers.push(fn);
  }

  lastQueued(id) {
    const rec = this.queued.get(id);
    if (rec) return rec.value;
    return this.confirmed.get(id) ?? null;
  }

  enqueue(id, placement) {
    const value = placement == null ? null : placementOf(placement);
    const rec = { value };
    this.queued.set(id, rec);
    this.queuedCount.set(id, (this.queuedCount.get(id) ?? 0) + 1);
    this.unfinished += 1;
    const run = this.chain.then(() => this.confirm(id, value));
    this.chain = run.then(
      () => undefined,
      () => undefined,
    );
    return run.finally(() => {
      this.unfinished -= 1;
      const left = this.queuedCount.get(id) - 1;
      if (left > 0) {
        this.queuedCount.set(id, left);
      } else {
        this.queuedCount.delete(id);
        if (this.queued.get(id) === rec) this.queued.delete(id);
      }
    });
  }

  async confirm(id, value) {
    try {
      const copy = copySet(this.confirmed);
      if (value) copy.set(id, value);
      else copy.delete(id);
      const manual = withKind(copy, this.items);
      const r = await this.api.render({ id, manual });
      if (!r.ok) return rejection(id, r.errors);
      const l = await this.api.layout({ manual });
      if (!l.ok) return rejection(id, l.errors);
      const changed = changedImages(this.items, l.items);
      this.confirmed = copy;
      this.items = l.items;
      return { ok: true, id, changed, png: r.png };
    } catch (e) {
      return rejection(id, [String(e && e.message ? e.message : e)]);
    }
  }

  async runPendingFlushers() {
    await Promise.all(this.flushers.map((fn) => fn()));
  }

  async flush() {
    while (this.unfinished > 0) await this.chain;
  }

  async save() {
    await this.runPendingFlushers();
    await this.flush();
    if (this.isSessionLost()) return { ok: false, status: 403, errors: [SESSION_LOST_TEXT] };
    const copy = copySet(this.confirmed);
    const r = await this.api.save({ manual: withKind(copy, this.items) });
    if (r.ok) this.saved = copy;
    return r;
  }

  isDirty() {
    return canonical(this.confirmed) !== canonical(this.saved);
  }
}

// Extracted frames: one request at a time, one waiting, stale answers dropped.
export class FrameFetcher {
  constructor(fetchFrame) {
    this.fetchFrame = fetchFrame;
    this.current = null;
    this.running = false;
    this.waiting = null;
  }

  setCurrent(cutId, n) {
    this.current = { cutId, n };
  }

  clear() {
    this.current = null;
  }

  request(cutId, n, onResult, onError) {
    const job = { cutId, n, onResult, onError };
    if (this.running) {
      this.waiting = job;
      return;
    }
    this.run(job);
  }

  async run(job) {
    this.running = true;
    let r;
    try {
      r = await this.fetchFrame(job.cutId, job.n);
    } catch (e) {
      r = { ok: false, status: 0, errors: [String(e && e.message ? e.message : e)] };
    }
    try {
      if (acceptFrame(this.current, job)) {
        if (r && r.ok) job.onResult(r.blob);
        else job.onError({ status: r ? r.status : 0, errors: r && r.errors && r.errors.length ? r.errors : ["失敗しました"] });
      }
    } finally {
      this.running = false;
      const next = this.waiting;
      this.waiting = null;
      if (next) this.run(next);
    }
  }
}

// Overlay pictures: one object address per item, least recently used first out.
export class ImageCache {
  constructor(max, revoke) {
    this.max = max;
    this.revoke = revoke;
    this.urls = new Map();
    this.versions = new Map();
  }

  version(id) {
    return this.versions.get(id) ?? 0;
  }

  get(id) {
    const url = this.urls.get(id);
    if (url === undefined) return null;
    this.urls.delete(id);
    this.urls.set(id, url);
    return url;
  }

  set(id, url, requestedVersion) {
    if (requestedVersion !== this.version(id)) {
      this.revoke(url);
      return false;
    }
    const old = this.urls.get(id);
    this.urls.delete(id);
    if (old !== undefined && old !== url) this.revoke(old);
    this.urls.set(id, url);
    while (this.urls.size > this.max) {
      const [oldestId, oldestUrl] = this.urls.entries().next().value;
      this.urls.delete(oldestId);
      this.revoke(oldestUrl);
    }
    return true;
  }

  drop(ids) {
    for (const id of ids) {
      const url = this.urls.get(id);
      if (url !== undefined) {
        this.urls.delete(id);
        this.revoke(url);
      }
      this.versions.set(id, this.version(id) + 1);
    }
  }
}
