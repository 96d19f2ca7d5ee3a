// Frame arithmetic and the playback state machine. Pure: no elements, no network.

function inRange(range, n) {
  return range[0] <= n && n < range[1];
}

export function cutAt(state, n) {
  for (const scene of state.scenes) {
    for (const cut of scene.cuts) {
      if (inRange(cut.frames, n)) return cut;
    }
  }
  return null;
}

export function itemsAt(items, n) {
  // Array.prototype.sort is stable, so equal orders keep their list order.
  return items.filter((it) => inRange(it.frames, n)).sort((a, b) => a.order - b.order);
}

export function assetFrame(n, start, frames, looped) {
  const d = Math.max(n - start, 0);
  if (!(frames > 0)) return 0;
  if (d < frames) return d;
  return looped ? d % frames : frames - 1;
}

// Media elements report their time cut or rounded to whole microseconds, so
// the start of frame n can read up to a microsecond early. That microsecond
// is taken back before the floor, and no more: a time further inside frame
// n - 1 stays there. The last term absorbs the floating-point error.
const REPORTED_TIME_STEP = 0.000001;

export function frameFromAudio(sec, fps, total) {
  const raw = Math.floor((sec + REPORTED_TIME_STEP) * fps + 0.000000001);
  const n = Number.isFinite(raw) ? raw : 0;
  return Math.min(Math.max(n, 0), Math.max(total - 1, 0));
}

export function sliderMax(total) {
  return Math.max(total - 1, 0);
}

// Where the material video of the cut stands at frame n, or null when the
// cut shows no video. An unknown length counts as 0 frames.
function videoAt(cut, n) {
  const asset = cut ? cut.asset : null;
  if (!asset || asset.kind !== "video") return null;
  const frames = asset.frames == null ? 0 : asset.frames;
  const first = cut.frames[0];
  const k = assetFrame(n, first, frames, asset.looped);
  const d = Math.max(n - first, 0);
  return { k, atEnd: !asset.looped && d >= frames - 1 };
}

function cutIdOf(cut) {
  return cut ? cut.id : null;
}

export function playerStep(state, st, ev) {
  const fps = state.fps;
  const secOf = (k) => k / fps;
  const actions = [];
  switch (ev && ev.type) {
    case "play": {
      const v = videoAt(cutAt(state, st.n), st.n);
      actions.push({ type: "audio-seek", time: secOf(st.n) }, { type: "audio-play" });
      if (v) {
        actions.push({ type: "video-seek", time: secOf(v.k) });
        if (!v.atEnd) actions.push({ type: "video-play" });
      }
      return { st: { ...st, playing: true }, actions };
    }
    case "stop": {
      actions.push({ type: "audio-pause" }, { type: "video-pause" });
      const v = videoAt(cutAt(state, st.n), st.n);
      if (v) actions.push({ type: "video-seek", time: secOf(v.k) }, { type: "wait-seeked" });
      return { st: { ...st, playing: false }, actions };
    }
    case "seek": {
      const m = ev.n;
      const cut = cutAt(state, m);
      if (st.playing) actions.push({ type: "audio-seek", time: secOf(m) });
      if (cutIdOf(cut) !== st.cutId) actions.push({ type: "cut-change", cutId: cutIdOf(cut) });
      const v = videoAt(cut, m);
      if (v) {
        actions.push({ type: "video-seek", time: secOf(v.k) });
        if (!st.playing) actions.push({ type: "wait-seeked" });
        else actions.push({ type: v.atEnd ? "video-pause" : "video-play" });
      }
      return { st: { ...st, n: m, cutId: cutIdOf(cut) }, actions };
    }
    case "tick":
      if (!st.playing) return { st, actions };
      return ev.ended ? tickEnded(state, secOf) : tickPlaying(state, st, ev, secOf);
    default:
      return { st, actions };
  }

  function tickEnded(state, secOf) {
    const n = Math.max(state.total_frames - 1, 0);
    const cut = cutAt(state, n);
    actions.push({ type: "audio-pause" }, { type: "video-pause" });
    if (cutIdOf(cut) !== st.cutId) actions.push({ type: "cut-change", cutId: cutIdOf(cut) });
    const v = videoAt(cut, n);
    if (v) actions.push({ type: "video-seek", time: secOf(v.k) }, { type: "wait-seeked" });
    return { st: { playing: false, n, cutId: cutIdOf(cut) }, actions };
  }

  function tickPlaying(state, st, ev, secOf) {
    const n = frameFromAudio(ev.audioSec, state.fps, state.total_frames);
    const cut = cutAt(state, n);
    const v = videoAt(cut, n);
    if (cutIdOf(cut) !== st.cutId) {
      actions.push({ type: "cut-change", cutId: cutIdOf(cut) });
      if (v && v.atEnd) actions.push({ type: "video-pause" }, { type: "video-seek", time: secOf(v.k) });
      else if (v) actions.push({ type: "video-seek", time: secOf(v.k) }, { type: "video-play" });
    } else if (v) {
      const known = typeof ev.videoSec === "number" && Number.isFinite(ev.videoSec);
      const drift = known && Math.abs(ev.videoSec - secOf(v.k)) >= 2 / state.fps - 0.000001;
      if (drift && v.atEnd) actions.push({ type: "video-pause" }, { type: "video-seek", time: secOf(v.k) });
      else if (drift) actions.push({ type: "video-seek", time: secOf(v.k) }, { type: "video-play" });
    }
    return { st: { playing: true, n, cutId: cutIdOf(cut) }, actions };
  }
}

export function redrawMode(playing) {
  return playing ? "overlay" : "full";
}
