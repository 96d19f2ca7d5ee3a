// Playback with the audio element as the clock; the background video follows.
import { cutAt, playerStep } from "./timeline.js";

export const SEEKED_TIMEOUT_MS = 1500;

export function createPlayer({ audio, video, state, getN, setN, frames, showCut, redraw, onFrame, onPlayingChange, isLost, onAudioError }) {
  const videoOf = typeof video === "function" ? video : () => video;
  let st = { playing: false, n: getN(), cutId: idOf(cutAt(state, getN())) };
  let raf = null;
  let generation = 0;
  let waiting = null;

  function idOf(cut) {
    return cut ? cut.id : null;
  }

  function cutById(id) {
    for (const scene of state.scenes) {
      for (const cut of scene.cuts) if (cut.id === id) return cut;
    }
    return null;
  }

  function currentVideo() {
    const v = videoOf();
    if (v) {
      v.muted = true;
      v.volume = 0;
    }
    return v;
  }

  function setTime(media, time) {
    try {
      media.currentTime = time;
    } catch {
      // before the data is loaded; set again later
    }
  }

  // Applies the actions in order; true when a redraw must wait for seeked.
  function apply(actions) {
    let wait = false;
    for (const a of actions) {
      const v = a.type.startsWith("video-") ? currentVideo() : null;
      switch (a.type) {
        case "audio-seek":
          setTime(audio, a.time);
          break;
        case "audio-play": {
          const p = audio.play();
          if (p && typeof p.catch === "function") {
            p.catch((err) => {
              if (err && err.name === "AbortError") return;
              if (!st.playing) return;
              stop();
              onAudioError();
            });
          }
          break;
        }
        case "audio-pause":
          audio.pause();
          break;
        case "cut-change":
          showCut(a.cutId === null ? null : cutById(a.cutId));
          break;
        case "video-seek":
          if (v) setTime(v, a.time);
          break;
        case "video-play":
          if (v) {
            const p = v.play();
            if (p && typeof p.catch === "function") p.catch(() => {});
          }
          break;
        case "video-pause":
          if (v) v.pause();
          break;
        case "wait-seeked":
          wait = true;
          break;
      }
    }
    return wait;
  }

  function cancelWait() {
    generation += 1;
    if (waiting) {
      waiting.video.removeEventListener("seeked", waiting.listener);
      clearTimeout(waiting.timer);
      waiting = null;
    }
  }

  // Redraws after the video's next seeked event, or after the time-out.
  function afterSeeked(fn) {
    cancelWait();
    const v = videoOf();
    if (!v) {
      fn();
      return;
    }
    const mine = generation;
    const w = { video: v, listener: null, timer: null };
    w.listener = () => {
      if (waiting !== w) return;
      v.removeEventListener("seeked", w.listener);
      clearTimeout(w.timer);
      waiting = null;
      if (mine === generation) fn();
    };
    w.timer = setTimeout(w.listener, SEEKED_TIMEOUT_MS);
    v.addEventListener("seeked", w.listener);
    waiting = w;
  }

  function redrawNow(wait) {
    const n = st.n;
    if (wait) afterSeeked(() => redraw(n));
    else redraw(n);
  }

  function loop() {
    raf = null;
    if (!st.playing) return;
    tick();
    if (st.playing) raf = requestAnimationFrame(loop);
  }

  function stopLoop() {
    if (raf !== null) cancelAnimationFrame(raf);
    raf = null;
  }

  function play() {
    if (st.playing || isLost()) return;
    cancelWait();
    st = { ...st, n: getN() };
    if (state.total_frames > 1 && st.n >= state.total_frames - 1) {
      setN(0);
      const r = playerStep(state, st, { type: "seek", n: 0 });
      st = r.st;
      apply(r.actions);
    }
    frames.clear();
    const r = playerStep(state, st, { type: "play" });
    st = r.st;
    apply(r.actions);
    onPlayingChange(true);
    onFrame(st.n);
    stopLoop();
    raf = requestAnimationFrame(loop);
  }

  function tick() {
    if (!st.playing) return;
    const v = videoOf();
    const videoSec = v && v.readyState >= 1 ? v.currentTime : null;
    const before = st.n;
    const step = playerStep(state, st, { type: "tick", audioSec: audio.currentTime, videoSec, ended: audio.ended });
    st = step.st;
    setN(st.n);
    const wait = apply(step.actions);
    if (st.playing) {
      if (st.n !== before) onFrame(st.n);
      return;
    }
    stopLoop();
    onPlayingChange(false);
    redrawNow(wait);
  }

  function stop() {
    stopLoop();
    if (!st.playing) return;
    st = { ...st, n: getN() };
    const r = playerStep(state, st, { type: "stop" });
    st = r.st;
    const wait = apply(r.actions);
    onPlayingChange(false);
    redrawNow(wait);
  }

  function seek(n) {
    cancelWait();
    setN(n);
    const r = playerStep(state, st, { type: "seek", n });
    st = r.st;
    const wait = apply(r.actions);
    if (st.playing) {
      onFrame(n);
    } else if (wait) {
      onFrame(n);
      afterSeeked(() => redraw(n));
    } else {
      redraw(n);
    }
  }

  audio.addEventListener("error", () => {
    stop();
    onAudioError();
  });

  return {
    play,
    stop,
    seek,
    onCutChange(cut) {
      st = { ...st, cutId: idOf(cut) };
    },
    tick,
  };
}
