import test from "node:test";
import assert from "node:assert/strict";
import {
  assetFrame,
  cutAt,
  frameFromAudio,
  itemsAt,
  playerStep,
  redrawMode,
  sliderMax,
} from "../../src/qrn-bubbles/web/timeline.js";

const video = (frames, looped = false) => ({ url: "/media/asset/x", kind: "video", looped, frames, frame_url: "/media/frame/x" });
const png = { url: "/media/asset/p", kind: "png", looped: false, frames: null, frame_url: null };

// Three cuts at 30 fps: a still (0-30), a zero-length cut at 30, a 10-frame
// non-looping video (30-60), then a looping 10-frame video (60-90).
const state = {
  fps: 30,
  total_frames: 90,
  scenes: [
    { id: "S01", name: null, cuts: [{ id: "c1", frames: [0, 30], asset: png }, { id: "c0", frames: [30, 30], asset: null }] },
    { id: "S02", name: "二", cuts: [{ id: "c2", frames: [30, 60], asset: video(10) }, { id: "c3", frames: [60, 90], asset: video(10, true) }] },
  ],
};

test("cutAt picks the cut whose half-open range holds the frame", () => {
  const table = [
    [0, "c1"],
    [29, "c1"],
    [30, "c2"], // end frame of c1 and the zero-length cut: the next cut
    [59, "c2"],
    [60, "c3"],
    [89, "c3"],
    [90, null],
    [-1, null],
  ];
  for (const [n, want] of table) {
    const cut = cutAt(state, n);
    assert.equal(cut ? cut.id : null, want, `frame ${n}`);
  }
});

test("itemsAt keeps items in range sorted by order, stable on ties", () => {
  const items = [
    { id: "a", frames: [0, 10], order: 2 },
    { id: "b", frames: [5, 6], order: 1 },
    { id: "c", frames: [0, 10], order: 1 },
    { id: "d", frames: [10, 20], order: 0 },
    { id: "e", frames: [3, 3], order: 0 },
  ];
  assert.deepEqual(itemsAt(items, 5).map((i) => i.id), ["b", "c", "a"]);
  assert.deepEqual(itemsAt(items, 10).map((i) => i.id), ["d"]);
  assert.deepEqual(itemsAt(items, 3).map((i) => i.id), ["c", "a"]);
});

test("assetFrame holds, loops and clamps", () => {
  const table = [
    // n, start, frames, looped, want
    [5, 10, 10, false, 0], // before the cut start
    [10, 10, 10, false, 0],
    [19, 10, 10, false, 9],
    [20, 10, 10, false, 9],
    [100, 10, 10, false, 9],
    [33, 10, 10, true, 3], // d = 23
    [20, 10, 10, true, 0],
    [50, 10, 0, false, 0],
    [50, 10, -3, true, 0],
    [50, 10, null, true, 0],
  ];
  for (const [n, start, frames, looped, want] of table) {
    assert.equal(assetFrame(n, start, frames, looped), want, `${n} ${start} ${frames} ${looped}`);
  }
});

test("frameFromAudio absorbs rounding error and clamps", () => {
  const table = [
    // sec, fps, total, want
    [0, 30, 90, 0],
    [1 / 30, 30, 90, 1],
    [29 / 25, 25, 100, 29], // 1.16 * 25 = 28.999999999999996
    [123 / 30, 30, 200, 123], // 4.1 * 30 = 122.99999999999999
    [1.0 / 30 - 0.0001, 30, 90, 0],
    [2.9999999999, 30, 90, 89],
    [100, 30, 90, 89], // past the end
    [-1, 30, 90, 0],
    [5, 30, 0, 0],
  ];
  for (const [sec, fps, total, want] of table) {
    assert.equal(frameFromAudio(sec, fps, total), want, `${sec} s at ${fps} fps`);
  }
});

// The time of frame n as a media element reports it after a seek to n / fps:
// cut (or rounded) to whole microseconds, computed exactly on integers.
function reportedTime(n, fps, round) {
  const exact = BigInt(n) * 1000000n;
  const micro = round ? (2n * exact + BigInt(fps)) / (2n * BigInt(fps)) : exact / BigInt(fps);
  return Number(micro) / 1e6;
}

test("frameFromAudio of a frame's start as reported in microseconds gives that frame at every frame rate", () => {
  // Every rate the configuration allows; the first frames, a stretch an hour
  // in, and the frames of a day's length, where the product is largest.
  const frames = (fps) => {
    const out = [];
    for (let n = 1; n <= 600; n++) out.push(n);
    for (let n = 3600 * fps; n < 3600 * fps + 300; n++) out.push(n);
    for (let n = 86400 * fps - 300; n < 86400 * fps; n++) out.push(n);
    return out;
  };
  const total = 86400 * 120 + 1;
  let failures = [];
  for (let fps = 1; fps <= 120; fps++) {
    for (const n of frames(fps)) {
      for (const sec of [reportedTime(n, fps, false), reportedTime(n, fps, true), Math.trunc((n / fps) * 1e6) / 1e6, n / fps]) {
        if (frameFromAudio(sec, fps, total) !== n) failures.push(`${sec} s at ${fps} fps gives ${frameFromAudio(sec, fps, total)}, not ${n}`);
      }
      // Further inside the frame before than the microsecond, and its middle.
      for (const sec of [n / fps - 0.000002, (n - 0.5) / fps]) {
        if (frameFromAudio(sec, fps, total) !== n - 1) failures.push(`${sec} s at ${fps} fps gives ${frameFromAudio(sec, fps, total)}, not ${n - 1}`);
      }
      if (failures.length > 10) break;
    }
  }
  assert.deepEqual(failures, []);
  // The case that was seen: 475 / 30 reads back as 15.833333.
  assert.equal(frameFromAudio(15.833333, 30, 1000), 475);
});

test("sliderMax and redrawMode", () => {
  assert.equal(sliderMax(0), 0);
  assert.equal(sliderMax(1), 0);
  assert.equal(sliderMax(90), 89);
  assert.equal(redrawMode(true), "overlay");
  assert.equal(redrawMode(false), "full");
});

const types = (r) => r.actions.map((a) => (a.type === "cut-change" ? `cut-change:${a.cutId}` : a.time !== undefined ? `${a.type}@${a.time.toFixed(4)}` : a.type));

test("play seeks the audio and starts the video unless it rests at its end", () => {
  const stopped = { playing: false, n: 35, cutId: "c2" };
  const r = playerStep(state, stopped, { type: "play" });
  assert.deepEqual(types(r), ["audio-seek@1.1667", "audio-play", "video-seek@0.1667", "video-play"]);
  assert.equal(r.st.playing, true);
  const atEnd = playerStep(state, { playing: false, n: 45, cutId: "c2" }, { type: "play" });
  assert.deepEqual(types(atEnd), ["audio-seek@1.5000", "audio-play", "video-seek@0.3000"]);
  const still = playerStep(state, { playing: false, n: 3, cutId: "c1" }, { type: "play" });
  assert.deepEqual(types(still), ["audio-seek@0.1000", "audio-play"]);
});

test("stop pauses both and waits for the video's seek", () => {
  const r = playerStep(state, { playing: true, n: 62, cutId: "c3" }, { type: "stop" });
  assert.deepEqual(types(r), ["audio-pause", "video-pause", "video-seek@0.0667", "wait-seeked"]);
  assert.equal(r.st.playing, false);
  const still = playerStep(state, { playing: true, n: 2, cutId: "c1" }, { type: "stop" });
  assert.deepEqual(types(still), ["audio-pause", "video-pause"]);
});

test("seek table", () => {
  const table = [
    // st, target, actions, new cutId
    [{ playing: false, n: 31, cutId: "c2" }, 35, ["video-seek@0.1667", "wait-seeked"], "c2"],
    [{ playing: false, n: 3, cutId: "c1" }, 35, ["cut-change:c2", "video-seek@0.1667", "wait-seeked"], "c2"],
    [{ playing: true, n: 3, cutId: "c1" }, 35, ["audio-seek@1.1667", "cut-change:c2", "video-seek@0.1667", "video-play"], "c2"],
    [{ playing: true, n: 3, cutId: "c1" }, 50, ["audio-seek@1.6667", "cut-change:c2", "video-seek@0.3000", "video-pause"], "c2"],
    [{ playing: false, n: 35, cutId: "c2" }, 4, ["cut-change:c1"], "c1"],
    [{ playing: false, n: 35, cutId: "c2" }, 95, ["cut-change:null"], null],
  ];
  for (const [st, m, want, cutId] of table) {
    const r = playerStep(state, st, { type: "seek", n: m });
    assert.deepEqual(types(r), want, `seek ${JSON.stringify(st)} -> ${m}`);
    assert.equal(r.st.n, m);
    assert.equal(r.st.cutId, cutId);
    assert.equal(r.st.playing, st.playing);
  }
});

test("ticks follow the audio clock", () => {
  const idle = { playing: false, n: 3, cutId: "c1" };
  assert.deepEqual(playerStep(state, idle, { type: "tick", audioSec: 2, videoSec: null, ended: false }), { st: idle, actions: [] });

  const table = [
    // st, audioSec, videoSec, actions, n
    [{ playing: true, n: 3, cutId: "c1" }, 0.5, null, [], 15],
    [{ playing: true, n: 29, cutId: "c1" }, 1.0, null, ["cut-change:c2", "video-seek@0.0000", "video-play"], 30],
    // into a new cut whose non-looping video is already past its last frame
    [{ playing: true, n: 29, cutId: "c1" }, 1.5, null, ["cut-change:c2", "video-pause", "video-seek@0.3000"], 45],
    // same cut, video one frame behind: no drift
    [{ playing: true, n: 33, cutId: "c2" }, 34 / 30, 3 / 30, [], 34],
    // same cut, two frames behind: drift
    [{ playing: true, n: 33, cutId: "c2" }, 35 / 30, 3 / 30, ["video-seek@0.1667", "video-play"], 35],
    // unknown video time never drifts
    [{ playing: true, n: 33, cutId: "c2" }, 35 / 30, null, [], 35],
    // resting at its end: drift pauses and re-seeks, no drift does nothing
    [{ playing: true, n: 45, cutId: "c2" }, 50 / 30, 0.1, ["video-pause", "video-seek@0.3000"], 50],
    [{ playing: true, n: 45, cutId: "c2" }, 50 / 30, 0.3, [], 50],
    // looping video wraps
    [{ playing: true, n: 70, cutId: "c3" }, 73 / 30, 0.0, ["video-seek@0.1000", "video-play"], 73],
  ];
  for (const [st, audioSec, videoSec, want, n] of table) {
    const r = playerStep(state, st, { type: "tick", audioSec, videoSec, ended: false });
    assert.deepEqual(types(r), want, `tick ${JSON.stringify(st)} at ${audioSec}`);
    assert.equal(r.st.n, n);
    assert.equal(r.st.playing, true);
  }
});

test("the end of the audio stops on the last frame", () => {
  const r = playerStep(state, { playing: true, n: 50, cutId: "c2" }, { type: "tick", audioSec: 3, videoSec: 0, ended: true });
  assert.deepEqual(types(r), ["audio-pause", "video-pause", "cut-change:c3", "video-seek@0.3000", "wait-seeked"]);
  assert.deepEqual(r.st, { playing: false, n: 89, cutId: "c3" });
});

test("unknown events change nothing", () => {
  const st = { playing: true, n: 3, cutId: "c1" };
  assert.deepEqual(playerStep(state, st, { type: "jump" }), { st, actions: [] });
});

test("a video of unknown length rests on its first frame", () => {
  const s = { fps: 10, total_frames: 20, scenes: [{ id: "S", name: null, cuts: [{ id: "v", frames: [0, 20], asset: video(null) }] }] };
  const r = playerStep(s, { playing: false, n: 7, cutId: "v" }, { type: "play" });
  assert.deepEqual(types(r), ["audio-seek@0.7000", "audio-play", "video-seek@0.0000"]);
});
