import test from "node:test";
import assert from "node:assert/strict";
import { createPlayer } from "../../src/qrn-bubbles/web/player.js";

// Media elements as far as the player uses them.
class FakeMedia extends EventTarget {
  constructor(log, name) {
    super();
    this.log = log;
    this.name = name;
    this.time = 0;
    this.ended = false;
    this.readyState = 4;
    this.refusePlay = null;
  }
  get currentTime() {
    return this.time;
  }
  set currentTime(t) {
    this.time = t;
    this.log.push(`${this.name}@${Math.round(t * 1000)}`);
  }
  play() {
    this.log.push(`${this.name} play`);
    return this.refusePlay ? Promise.reject(this.refusePlay) : Promise.resolve();
  }
  pause() {
    this.log.push(`${this.name} pause`);
  }
}

const png = { url: "/p", kind: "png", looped: false, frames: null, frame_url: null };
const video = { url: "/v", kind: "video", looped: false, frames: 30, frame_url: "/f" };
const state = {
  fps: 10,
  total_frames: 60,
  scenes: [{ id: "S", name: null, cuts: [{ id: "a", frames: [0, 30], asset: png }, { id: "b", frames: [30, 60], asset: video }] }],
};

function setup(start = 0) {
  const log = [];
  const audio = new FakeMedia(log, "audio");
  const vid = new FakeMedia(log, "video");
  let n = start;
  const frames = [];
  let rafs = [];
  globalThis.requestAnimationFrame = (fn) => rafs.push(fn);
  globalThis.cancelAnimationFrame = () => (rafs = []);
  const player = createPlayer({
    audio,
    video: () => vid,
    state,
    getN: () => n,
    setN: (v) => (n = v),
    frames: { clear: () => log.push("frames cleared") },
    showCut: (cut) => log.push(`show ${cut ? cut.id : null}`),
    redraw: (v) => frames.push(["full", v]),
    onFrame: (v) => frames.push(["overlay", v]),
    onPlayingChange: (p) => log.push(p ? "playing" : "stopped"),
    isLost: () => false,
    onAudioError: () => log.push("audio error"),
  });
  const runFrame = () => {
    const pending = rafs;
    rafs = [];
    for (const fn of pending) fn();
  };
  return { player, log, audio, vid, frames, runFrame, n: () => n };
}

test("play on the last frame starts from frame 0", () => {
  const s = setup(59);
  s.player.play();
  assert.equal(s.n(), 0);
  assert.deepEqual(s.log, ["show a", "frames cleared", "audio@0", "audio play", "playing"]);
  assert.deepEqual(s.frames, [["overlay", 0]]);
});

test("ticks follow the audio into the video cut and stop at its end", async () => {
  const s = setup(25);
  s.player.play();
  s.log.length = 0;
  s.audio.time = 3.1;
  s.runFrame();
  assert.equal(s.n(), 31);
  assert.deepEqual(s.log, ["show b", "video@100", "video play"]);
  s.log.length = 0;
  s.audio.ended = true;
  s.runFrame();
  assert.equal(s.n(), 59);
  assert.deepEqual(s.log, ["audio pause", "video pause", "video@2900", "stopped"]);
  assert.deepEqual(s.frames.at(-1), ["overlay", 31], "the full redraw waits for the seek");
  s.vid.dispatchEvent(new Event("seeked"));
  assert.deepEqual(s.frames.at(-1), ["full", 59]);
});

test("a seek while stopped draws the overlay at once and the frame after seeked", () => {
  const s = setup(40);
  s.player.seek(45);
  assert.deepEqual(s.frames, [["overlay", 45]]);
  s.player.seek(47); // overtakes the first wait
  s.vid.dispatchEvent(new Event("seeked"));
  assert.deepEqual(s.frames, [["overlay", 45], ["overlay", 47], ["full", 47]]);
  s.player.seek(5);
  assert.deepEqual(s.frames.at(-1), ["full", 5], "a still redraws at once");
});

test("a refused audio play stops playback and reports it", async () => {
  const s = setup(0);
  s.audio.refusePlay = Object.assign(new Error("no"), { name: "NotAllowedError" });
  s.player.play();
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(s.log.slice(-2), ["stopped", "audio error"]);
  s.log.length = 0;
  s.audio.refusePlay = Object.assign(new Error("x"), { name: "AbortError" });
  s.player.play();
  s.player.stop();
  await new Promise((r) => setTimeout(r, 0));
  assert.ok(!s.log.includes("audio error"), "a play interrupted by a pause is no error");
});

test("an audio error event stops playback", () => {
  const s = setup(0);
  s.player.play();
  s.audio.dispatchEvent(new Event("error"));
  assert.deepEqual(s.log.slice(-2), ["stopped", "audio error"]);
});
