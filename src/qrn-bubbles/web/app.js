// Entry: start-up, the page's state, background and overlay wiring, saving
// and quitting.
import { SESSION_LOST_TEXT, createApi } from "./api.js";
import { Editor, FrameFetcher, ImageCache, withKind } from "./model.js";
import { ImageRequestTracker, acceptFrame } from "./request_guard.js";
import { mountView } from "./view.js";
import { attachEditing } from "./editor_ui.js";
import { createPlayer } from "./player.js";
import { assetFrame, cutAt, itemsAt, redrawMode } from "./timeline.js";
import { QUIT_DONE_TEXT, SESSION_LOST_QUIT_TEXT, decideQuit, formatSaveResult } from "./save_quit.js";

const ui = {
  n: 0,
  selected: null,
  playing: false,
  dragging: false,
  sessionLost: false,
  saving: false,
  savePromise: null,
};

let view = null;
let player = null;
let editing = null;

function loseSession() {
  if (ui.sessionLost) return;
  ui.sessionLost = true;
  if (player) player.stop();
  if (view) {
    view.releaseBackground();
    view.setStatus(SESSION_LOST_TEXT);
  } else {
    document.getElementById("status").textContent = SESSION_LOST_TEXT;
  }
  if (editing) editing.sync();
}

async function start() {
  const api = createApi((url, init) => fetch(url, init), loseSession);
  const got = await api.getState();
  if (!got || got.ok === false) {
    const errors = got && got.errors && got.errors.length ? got.errors : ["状態を取得できません"];
    document.getElementById("status").textContent = errors.join(" / ");
    return;
  }
  const state = got;
  const editor = new Editor(api, state, () => ui.sessionLost);
  const cache = new ImageCache(300, (url) => URL.revokeObjectURL(url));
  const fetcher = new FrameFetcher((cutId, n) => api.frame(cutId, n));
  const tracker = new ImageRequestTracker();
  const frameMode = new Set();
  let frameShown = null; // {cutId, n, url}
  const common = { fit: state.fit, background: state.background };

  function selectedItem() {
    return editor.items.find((it) => it.id === ui.selected) ?? null;
  }

  function drawPanels() {
    view.renderList(editor.items, ui.selected);
    view.setNumbers(selectedItem());
    view.setDirty(editor.isDirty());
  }

  function dropFrame() {
    if (frameShown) URL.revokeObjectURL(frameShown.url);
    frameShown = null;
  }

  function onScreen() {
    const cut = cutAt(state, ui.n);
    return cut ? { cutId: cut.id, n: ui.n } : null;
  }

  function showExtracted(cut, n) {
    fetcher.setCurrent(cut.id, n);
    if (frameShown && frameShown.cutId === cut.id && frameShown.n === n) {
      view.setBackground({ ...common, kind: "frame", url: frameShown.url, cutId: cut.id });
      return;
    }
    const wanted = { cutId: cut.id, n };
    fetcher.request(
      cut.id,
      n,
      (blob) => {
        if (ui.sessionLost || !acceptFrame(onScreen(), wanted)) return;
        const url = URL.createObjectURL(blob);
        view.setBackground({ ...common, kind: "frame", url, cutId: cut.id });
        const previous = frameShown;
        frameShown = { cutId: cut.id, n, url };
        if (previous) URL.revokeObjectURL(previous.url);
      },
      () => {
        if (ui.sessionLost || !acceptFrame(onScreen(), wanted)) return;
        view.setBackground({ ...common, kind: "unavailable", cutId: cut.id });
        dropFrame();
      },
    );
  }

  async function assetCheck(cut) {
    if (ui.sessionLost) return;
    const asset = cut.asset;
    const status = await api.head(asset.url);
    if (status === 403 || ui.sessionLost) return;
    const framesOffered = asset.kind === "video" && !!asset.frame_url;
    const here = cutAt(state, ui.n);
    if (!here || here.id !== cut.id) {
      if (framesOffered) frameMode.add(cut.id);
      return;
    }
    if (framesOffered) {
      frameMode.add(cut.id);
      refresh();
    } else {
      view.setBackground({ ...common, kind: "unavailable", cutId: cut.id });
      dropFrame();
    }
  }

  function chooseBackground(cut, n) {
    if (ui.sessionLost) return;
    fetcher.clear();
    const asset = cut ? cut.asset : null;
    if (!asset) {
      view.setBackground({ ...common, kind: "none" });
      dropFrame();
    } else if (asset.kind !== "video") {
      view.setBackground({ ...common, kind: "image", url: asset.url, cutId: cut.id, onError: () => assetCheck(cut) });
      dropFrame();
    } else if (frameMode.has(cut.id)) {
      if (!ui.playing) showExtracted(cut, n);
      else if (frameShown) view.setBackground({ ...common, kind: "frame", url: frameShown.url, cutId: frameShown.cutId });
      else view.setBackground({ ...common, kind: "none" });
    } else {
      const k = assetFrame(n, cut.frames[0], asset.frames, asset.looped);
      view.setBackground({
        ...common,
        kind: "video",
        url: asset.url,
        cutId: cut.id,
        time: k / state.fps,
        onError: () => assetCheck(cut),
      });
      dropFrame();
    }
    if (player) player.onCutChange(cut);
  }

  function requestPicture(item) {
    if (ui.sessionLost) return;
    const v = cache.version(item.id);
    if (!tracker.shouldRequest(item.id, v)) return;
    api.render({ id: item.id, manual: withKind(editor.confirmed, editor.items) }).then((r) => {
      tracker.done(item.id, v);
      if (ui.sessionLost) return;
      if (!r.ok) {
        view.setStatus("重ね画像を取得できません: " + r.errors.join(" / "));
        return;
      }
      if (cache.set(item.id, URL.createObjectURL(r.png), v)) refresh();
    });
  }

  function drawOverlay(n) {
    view.renderFrame({
      n,
      cut: cutAt(state, n),
      items: itemsAt(editor.items, n),
      cache,
      selected: ui.selected,
      onMissing: requestPicture,
    });
  }

  function redraw(n) {
    if (ui.sessionLost) return;
    ui.n = n;
    view.setFrame(n);
    chooseBackground(cutAt(state, n), n);
    drawOverlay(n);
    if (editing) editing.sync();
  }

  function drawPlaying(n) {
    if (ui.sessionLost) return;
    ui.n = n;
    view.setFrame(n);
    drawOverlay(n);
    if (editing) editing.sync();
  }

  function refresh() {
    if (redrawMode(ui.playing) === "overlay") drawPlaying(ui.n);
    else redraw(ui.n);
  }

  const audio = new Audio();
  audio.preload = "auto";
  audio.src = "/media/audio";

  function save() {
    if (ui.sessionLost || ui.saving) return ui.savePromise;
    ui.saving = true;
    view.setSaving(true);
    const running = (async () => {
      try {
        const r = await editor.save();
        if (!ui.sessionLost) {
          const shown = formatSaveResult(r);
          view.setWarnings([...state.warnings, ...shown.lines]);
          view.setStatus(shown.text);
        }
      } finally {
        ui.saving = false;
        if (ui.savePromise === running) ui.savePromise = null;
        view.setSaving(false);
        view.setDirty(editor.isDirty());
      }
    })();
    ui.savePromise = running;
    return running;
  }

  async function quit() {
    if (ui.sessionLost) {
      view.setStatus(SESSION_LOST_QUIT_TEXT);
      return;
    }
    const d = await decideQuit({
      pendingSave: ui.savePromise,
      flushers: () => editor.runPendingFlushers(),
      flush: () => editor.flush(),
      isDirty: () => editor.isDirty(),
      confirm: (text) => window.confirm(text),
      quit: () => api.quit(),
      sessionLost: () => ui.sessionLost,
    });
    if (d.result === "quit") {
      player.stop();
      view.setStatus(QUIT_DONE_TEXT);
    } else if (d.result === "lost") {
      view.setStatus(SESSION_LOST_QUIT_TEXT);
    } else if (d.result === "failed") {
      view.setStatus("終了できません: " + d.errors.join(" / "));
    }
    view.setDirty(editor.isDirty());
  }

  view = mountView(document.body, state, {
    onSelectItem(id) {
      if (ui.sessionLost) return;
      ui.selected = id;
      drawPanels();
      const item = selectedItem();
      if (item && !(item.frames[0] <= ui.n && ui.n < item.frames[1])) player.seek(item.frames[0]);
      else refresh();
    },
    onSeek(n) {
      if (ui.sessionLost) return;
      player.seek(n);
    },
    onPlayToggle() {
      if (ui.sessionLost) return;
      if (ui.playing) player.stop();
      else player.play();
    },
    onSave: () => save(),
    onQuit: () => quit(),
    onRevertAuto(id) {
      if (editing) editing.revertAuto(id);
    },
    onNumberCommit(id, field, text) {
      if (editing) editing.commitNumber(id, field, text);
    },
  });

  player = createPlayer({
    audio,
    video: () => view.videoElement(),
    state,
    getN: () => ui.n,
    setN: (n) => {
      ui.n = n;
    },
    frames: fetcher,
    showCut: (cut) => chooseBackground(cut, ui.n),
    redraw,
    onFrame: drawPlaying,
    onPlayingChange(playing) {
      ui.playing = playing;
      view.setPlaying(playing);
    },
    isLost: () => ui.sessionLost,
    async onAudioError() {
      const status = await api.head("/media/audio");
      if (status === 403 || ui.sessionLost) return;
      view.setStatus("音声を読み込めません");
    },
  });

  view.setWarnings(state.warnings);
  editing = attachEditing({
    view,
    editor,
    state,
    ui,
    player,
    cache,
    redraw: () => {
      drawPanels();
      refresh();
    },
    toast: (text) => view.setStatus(text),
  });
  view.setStatus(
    "シーン " + state.scenes.length + " 件、項目 " + state.items.length + " 件、警告 " + state.warnings.length + " 件",
  );

  document.addEventListener("keydown", (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
    if (e.key !== "s" && e.key !== "S") return;
    e.preventDefault();
    save();
  });

  window.addEventListener("beforeunload", (e) => {
    if (!editor.isDirty()) return;
    e.preventDefault();
    e.returnValue = "";
  });

  drawPanels();
  redraw(0);
  if (ui.sessionLost) view.setStatus(SESSION_LOST_TEXT);
}

start();
