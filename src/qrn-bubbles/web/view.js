// Draws the whole screen inside the page's skeleton.
import { fitView, toView } from "./geom.js";
import { sliderMax } from "./timeline.js";

const NUMBER_FIELDS = [
  ["x", "X"],
  ["y", "Y"],
  ["w", "幅"],
  ["h", "高さ"],
  ["tail_dx", "尻尾 dx"],
  ["tail_dy", "尻尾 dy"],
  ["start_offset_ms", "開始のずれ(ms)"],
  ["end_offset_ms", "終了のずれ(ms)"],
];

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function px(v) {
  return v + "px";
}

export function mountView(root, state, handlers) {
  const $ = (id) => root.querySelector("#" + id);
  const preview = $("preview");
  const statusEl = $("status");
  const dirtyEl = $("dirty");
  const saveBtn = $("save");
  const quitBtn = $("quit");
  const playBtn = $("play");
  const seek = $("seek");
  const frameLabel = $("frame-label");
  const listEl = $("list");
  const warningsEl = $("warnings");
  const numbersEl = $("numbers");

  const stage = el("div", "stage");
  const overlay = el("div", "overlay");
  preview.append(stage, overlay);

  const cw = state.canvas.w;
  const ch = state.canvas.h;
  let fit = computeFit();
  let bgKey = null;
  let bgElement = null;
  let lastFrame = null;
  const pictures = new Map(); // item ID -> img
  let selFrame = null;

  function computeFit() {
    return fitView(cw, ch, Math.max(preview.clientWidth, 1), Math.max(preview.clientHeight, 1));
  }

  function placeStage() {
    stage.style.left = px(fit.left);
    stage.style.top = px(fit.top);
    stage.style.width = px(cw * fit.scale);
    stage.style.height = px(ch * fit.scale);
  }

  placeStage();
  new ResizeObserver(() => {
    fit = computeFit();
    placeStage();
    if (lastFrame) renderFrame(lastFrame);
  }).observe(preview);

  // Background behind the items.
  function setBackground(spec) {
    stage.style.backgroundColor = spec.background || "";
    const key = JSON.stringify([spec.kind, spec.cutId ?? null, spec.url ?? null]);
    if (key !== bgKey) {
      bgKey = key;
      stage.replaceChildren();
      bgElement = null;
      if (spec.kind === "image" || spec.kind === "frame") {
        const img = el("img", "bg");
        img.alt = "";
        if (spec.onError) img.addEventListener("error", () => spec.onError("image"));
        img.src = spec.url;
        bgElement = img;
      } else if (spec.kind === "video") {
        const video = el("video", "bg");
        video.muted = true;
        video.volume = 0;
        video.playsInline = true;
        video.preload = "auto";
        if (spec.onError) video.addEventListener("error", () => spec.onError("video"));
        video.src = spec.url;
        bgElement = video;
      } else {
        stage.append(el("div", "bg-note", spec.kind === "unavailable" ? "プレビューできません" : "素材なし"));
      }
      if (bgElement) stage.append(bgElement);
    }
    if (bgElement) {
      bgElement.style.objectFit = spec.fit === "cover" ? "cover" : "contain";
      if (bgElement.tagName === "VIDEO" && typeof spec.time === "number") {
        if (Math.abs(bgElement.currentTime - spec.time) > 0.000001) {
          try {
            bgElement.currentTime = spec.time;
          } catch {
            // not loaded yet; the next drawing sets it again
          }
        }
      }
    }
  }

  // Stops the video's download; its last picture stays as a still. A picture
  // element has nothing left to load and stays as it is.
  function releaseBackground() {
    if (bgElement && bgElement.tagName === "VIDEO") {
      const still = el("canvas", "bg");
      still.width = Math.max(bgElement.videoWidth, 1);
      still.height = Math.max(bgElement.videoHeight, 1);
      still.style.objectFit = bgElement.style.objectFit;
      try {
        still.getContext("2d").drawImage(bgElement, 0, 0);
      } catch {
        // no picture yet: the still stays empty
      }
      bgElement.removeAttribute("src");
      bgElement.load();
      bgElement.replaceWith(still);
      bgElement = null;
    }
    bgKey = null;
  }

  function placeBox(node, x, y, w, h) {
    const a = toView(x, y, fit);
    node.style.left = px(a.x);
    node.style.top = px(a.y);
    node.style.width = px(w * fit.scale);
    node.style.height = px(h * fit.scale);
  }

  // Overlay pictures of the items at the frame, and the selection frame.
  function renderFrame(args) {
    lastFrame = args;
    const { items, cache, selected, onMissing } = args;
    const seen = new Set();
    for (const item of items) {
      seen.add(item.id);
      let url = cache.get(item.id);
      if (!url) {
        onMissing(item);
        url = null;
      }
      const image = item.image;
      if (!url || !image || image.w <= 0 || image.h <= 0 || !item.placed) {
        removePicture(item.id);
        continue;
      }
      let img = pictures.get(item.id);
      if (!img) {
        img = el("img", "ov");
        img.alt = "";
        pictures.set(item.id, img);
        overlay.append(img);
      }
      if (img.getAttribute("src") !== url) img.src = url;
      placeBox(img, item.placed.x + image.dx, item.placed.y + image.dy, image.w, image.h);
      img.style.zIndex = String(item.order);
    }
    for (const id of [...pictures.keys()]) {
      if (!seen.has(id)) removePicture(id);
    }
    const sel = items.find((it) => it.id === selected);
    if (sel && sel.placed) {
      if (!selFrame) {
        selFrame = el("div", "sel");
        overlay.append(selFrame);
      }
      placeBox(selFrame, sel.placed.x, sel.placed.y, sel.placed.w, sel.placed.h);
    } else if (selFrame) {
      selFrame.remove();
      selFrame = null;
    }
  }

  function removePicture(id) {
    const img = pictures.get(id);
    if (img) {
      img.remove();
      pictures.delete(id);
    }
  }

  // List of scenes, cuts and items.
  function cutOfFrame(n) {
    for (const scene of state.scenes) {
      for (const cut of scene.cuts) {
        if (cut.frames[0] <= n && n < cut.frames[1]) return cut;
      }
    }
    return null;
  }

  function itemRow(item, selected) {
    const b = el("button", "row item" + (item.id === selected ? " selected" : ""));
    b.type = "button";
    b.append(el("span", "id", item.id), el("span", "text", item.text));
    if (item.manual) b.append(el("span", "mark manual", "手動"));
    if (item.clipped) b.append(el("span", "mark clipped", "切詰"));
    b.addEventListener("click", () => handlers.onSelectItem(item.id));
    return b;
  }

  function renderList(items, selected) {
    const byCut = new Map();
    const byScene = new Map();
    const orphans = [];
    const sceneIds = new Set(state.scenes.map((s) => s.id));
    for (const item of items) {
      const cut = cutOfFrame(item.frames[0]);
      if (cut) {
        if (!byCut.has(cut.id)) byCut.set(cut.id, []);
        byCut.get(cut.id).push(item);
      } else if (sceneIds.has(item.scene)) {
        if (!byScene.has(item.scene)) byScene.set(item.scene, []);
        byScene.get(item.scene).push(item);
      } else {
        orphans.push(item);
      }
    }
    const sections = [];
    const listed = new Set();
    for (const scene of state.scenes) {
      const section = el("section", "scene");
      section.append(el("h3", "scene-title", scene.name ? scene.id + " " + scene.name : scene.id));
      for (const cut of scene.cuts) {
        const [first, end] = cut.frames;
        const b = el("button", "row cut");
        b.type = "button";
        const what = cut.asset ? " " + cut.asset.kind : " 素材なし";
        b.append(el("span", "id", cut.id), el("span", "text", "コマ " + first + "-" + end + what));
        b.addEventListener("click", () => handlers.onSeek(first));
        section.append(b);
        if (!listed.has(cut.id)) {
          listed.add(cut.id);
          for (const item of byCut.get(cut.id) ?? []) section.append(itemRow(item, selected));
        }
      }
      for (const item of byScene.get(scene.id) ?? []) section.append(itemRow(item, selected));
      byScene.delete(scene.id);
      sections.push(section);
    }
    if (orphans.length) {
      const section = el("section", "scene");
      for (const item of orphans) section.append(itemRow(item, selected));
      sections.push(section);
    }
    listEl.replaceChildren(...sections);
  }

  // Numbers panel.
  const numTitle = el("div", "num-title");
  const inputs = {};
  let shownId = null;
  numbersEl.append(numTitle);
  for (const [field, caption] of NUMBER_FIELDS) {
    const row = el("label", "num-row");
    const input = el("input", "num-input");
    input.type = "text";
    input.inputMode = "numeric";
    input.addEventListener("change", () => {
      if (shownId !== null) handlers.onNumberCommit(shownId, field, input.value);
    });
    inputs[field] = input;
    row.append(el("span", "num-label", caption), input);
    numbersEl.append(row);
  }
  const revertBtn = el("button", "revert", "自動に戻す");
  revertBtn.type = "button";
  revertBtn.addEventListener("click", () => {
    if (shownId !== null) handlers.onRevertAuto(shownId);
  });
  numbersEl.append(revertBtn);

  function setNumbers(item) {
    shownId = item ? item.id : null;
    numTitle.textContent = item ? item.id : "項目を選んでください";
    const p = item ? item.placed : null;
    for (const [field] of NUMBER_FIELDS) {
      const input = inputs[field];
      const isTail = field === "tail_dx" || field === "tail_dy";
      if (!p || (isTail && !p.tail)) {
        input.disabled = true;
        input.value = "";
        continue;
      }
      input.disabled = false;
      let v;
      if (field === "tail_dx") v = p.tail.dx;
      else if (field === "tail_dy") v = p.tail.dy;
      else v = p[field] ?? 0;
      input.value = String(v);
    }
    revertBtn.disabled = !(item && item.manual);
  }

  // Slider, buttons and texts.
  const max = sliderMax(state.total_frames);
  seek.min = "0";
  seek.max = String(max);
  seek.step = "1";
  seek.addEventListener("input", () => handlers.onSeek(Number(seek.value)));
  playBtn.addEventListener("click", () => handlers.onPlayToggle());
  saveBtn.addEventListener("click", () => handlers.onSave());
  quitBtn.addEventListener("click", () => handlers.onQuit());

  function setFrame(n) {
    seek.value = String(n);
    frameLabel.textContent = "コマ " + n + " / " + max + "(" + (n / state.fps).toFixed(2) + " 秒)";
  }

  return {
    renderList,
    renderFrame,
    setBackground,
    releaseBackground,
    setStatus(text) {
      statusEl.textContent = text;
    },
    setWarnings(list) {
      warningsEl.replaceChildren(...list.map((t) => el("li", "warn", t)));
    },
    setDirty(dirty) {
      dirtyEl.textContent = dirty ? "未保存の変更あり" : "";
    },
    setSaving(saving) {
      saveBtn.disabled = saving;
    },
    setNumbers,
    setFrame,
    setPlaying(playing) {
      playBtn.textContent = playing ? "停止" : "再生";
    },
    numberInputs: () => inputs,
    previewElement: () => preview,
    overlayLayer: () => overlay,
    videoElement: () => (bgElement && bgElement.tagName === "VIDEO" ? bgElement : null),
    currentFit: () => fit,
  };
}
