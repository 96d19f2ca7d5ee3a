// Editing by pointer, keyboard and number fields, and the handles on the
// selected item.
import { EditSession } from "./edit_session.js";
import { hitHandle } from "./edit_calc.js";
import { dragCorner, dragMove, dragTail, hitTest, toCanvas, toView } from "./geom.js";
import { itemsAt } from "./timeline.js";

const CORNERS = ["nw", "ne", "sw", "se"];
const NOT_FOR_ARROWS = new Set(["INPUT", "TEXTAREA", "BUTTON", "SELECT"]);

export function attachEditing({ view, editor, state, ui, player, cache, redraw, toast }) {
  const cw = state.canvas.w;
  const ch = state.canvas.h;
  const preview = view.previewElement();
  let shadow = null;
  let drag = null;

  function activeInput() {
    const inputs = view.numberInputs();
    for (const field of Object.keys(inputs)) {
      if (inputs[field] === document.activeElement && ui.selected !== null) {
        return { id: ui.selected, field, text: inputs[field].value };
      }
    }
    return null;
  }

  function focusedInputText() {
    const a = activeInput();
    return a ? { input: view.numberInputs()[a.field], text: a.text } : null;
  }

  async function commit(id, placement, { fromNumber }) {
    if (ui.sessionLost) return;
    let mine = null;
    if (placement) {
      mine = { id, placed: placement };
      shadow = mine;
      sync();
    }
    const r = await editor.enqueue(id, placement);
    if (mine && shadow === mine) shadow = null;
    if (ui.sessionLost) return;
    if (r.rejected) {
      toast("確定できません: " + r.errors.join(" / "));
    } else {
      cache.drop(r.changed);
      if (r.png && r.changed.includes(id)) cache.set(id, URL.createObjectURL(r.png), cache.version(id));
    }
    const typing = fromNumber ? null : focusedInputText();
    redraw();
    if (typing) typing.input.value = typing.text;
  }

  const session = new EditSession({
    editor,
    cw,
    ch,
    hooks: {
      commit,
      preview(id, placed) {
        shadow = { id, placed };
        sync();
      },
      discard() {
        shadow = null;
        sync();
      },
    },
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (t) => clearTimeout(t),
    delayMs: 300,
    activeInput,
  });
  editor.addPendingFlusher(() => session.flushAll());

  // Handles and the drag outline live in the overlay layer.
  const overlay = view.overlayLayer();
  const handles = {};
  for (const c of CORNERS) {
    handles[c] = document.createElement("div");
    handles[c].className = "handle";
  }
  handles.tail = document.createElement("div");
  handles.tail.className = "handle tail";
  const outline = document.createElement("div");
  outline.className = "drag-outline";

  function show(node, visible) {
    if (visible && !node.isConnected) overlay.append(node);
    if (!visible && node.isConnected) node.remove();
  }

  function selectedVisible() {
    if (ui.selected === null) return null;
    return itemsAt(editor.items, ui.n).find((it) => it.id === ui.selected) ?? null;
  }

  function shownPlacement(item) {
    return shadow && shadow.id === item.id ? shadow.placed : item.placed;
  }

  function sync() {
    const item = ui.sessionLost ? null : selectedVisible();
    const p = item ? shownPlacement(item) : null;
    if (!p) {
      for (const node of [...Object.values(handles), outline]) show(node, false);
      return;
    }
    const fit = view.currentFit();
    const points = { nw: [p.x, p.y], ne: [p.x + p.w, p.y], sw: [p.x, p.y + p.h], se: [p.x + p.w, p.y + p.h] };
    for (const c of CORNERS) {
      const v = toView(points[c][0], points[c][1], fit);
      handles[c].style.left = v.x + "px";
      handles[c].style.top = v.y + "px";
      show(handles[c], true);
    }
    if (p.tail) {
      const v = toView(p.x + Math.floor(p.w / 2) + p.tail.dx, p.y + Math.floor(p.h / 2) + p.tail.dy, fit);
      handles.tail.style.left = v.x + "px";
      handles.tail.style.top = v.y + "px";
      show(handles.tail, true);
    } else {
      show(handles.tail, false);
    }
    if (shadow && shadow.id === item.id) {
      const a = toView(p.x, p.y, fit);
      outline.style.left = a.x + "px";
      outline.style.top = a.y + "px";
      outline.style.width = p.w * fit.scale + "px";
      outline.style.height = p.h * fit.scale + "px";
      show(outline, true);
    } else {
      show(outline, false);
    }
  }

  new ResizeObserver(() => sync()).observe(preview);

  function canvasPoint(e) {
    const rect = preview.getBoundingClientRect();
    return toCanvas(e.clientX - rect.left - preview.clientLeft, e.clientY - rect.top - preview.clientTop, view.currentFit());
  }

  function blurInput() {
    const a = document.activeElement;
    if (a && Object.values(view.numberInputs()).includes(a)) a.blur();
  }

  preview.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || drag || ui.sessionLost) return;
    session.releaseInput(blurInput);
    const c = canvasPoint(e);
    const item = selectedVisible();
    const kind = item ? hitHandle(shownPlacement(item), c.x, c.y, view.currentFit().scale) : null;
    if (kind) {
      e.preventDefault();
      try {
        preview.setPointerCapture(e.pointerId);
      } catch {
        return;
      }
      player.stop();
      const start = session.dragStart(item);
      drag = { id: item.id, kind, start, point: c, pointerId: e.pointerId };
      ui.dragging = true;
      return;
    }
    session.beforeOther();
    ui.selected = hitTest(itemsAt(editor.items, ui.n), c.x, c.y);
    redraw();
  });

  preview.addEventListener("pointermove", (e) => {
    if (ui.sessionLost) return;
    const c = canvasPoint(e);
    if (!drag) {
      const item = selectedVisible();
      const kind = item ? hitHandle(shownPlacement(item), c.x, c.y, view.currentFit().scale) : null;
      preview.style.cursor = kind === "body" ? "move" : kind ? "pointer" : "";
      return;
    }
    if (e.pointerId !== drag.pointerId) return;
    const s = drag.start;
    let placed;
    if (drag.kind === "body") placed = dragMove(s, c.x - drag.point.x, c.y - drag.point.y, cw, ch);
    else if (drag.kind === "tail") placed = { ...s, tail: dragTail(s, c.x, c.y, cw, ch) };
    else placed = dragCorner(s, drag.kind, c.x - drag.point.x, c.y - drag.point.y, cw, ch);
    shadow = { id: drag.id, placed };
    sync();
  });

  function endDrag(e, confirm) {
    if (!drag || e.pointerId !== drag.pointerId) return;
    const d = drag;
    drag = null;
    ui.dragging = false;
    try {
      preview.releasePointerCapture(e.pointerId);
    } catch {
      // already released
    }
    const placed = shadow && shadow.id === d.id ? shadow.placed : null;
    const item = editor.items.find((it) => it.id === d.id) ?? null;
    const sent = confirm && !ui.sessionLost ? session.dragEnd(item, placed) : null;
    if (!sent) {
      shadow = null;
      sync();
    }
  }

  preview.addEventListener("pointerup", (e) => endDrag(e, true));
  preview.addEventListener("pointercancel", (e) => endDrag(e, false));

  document.addEventListener("keydown", (e) => {
    if (!e.key.startsWith("Arrow")) return;
    if (ui.sessionLost || drag || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.target && NOT_FOR_ARROWS.has(e.target.tagName)) return;
    const item = editor.items.find((it) => it.id === ui.selected);
    if (!item) return;
    e.preventDefault();
    player.stop();
    session.arrowKey(item, e.key, e.shiftKey);
  });

  for (const [field, input] of Object.entries(view.numberInputs())) {
    input.addEventListener("keydown", (e) => {
      if (e.key !== "Enter") return;
      e.preventDefault();
      if (ui.selected !== null) commitNumber(ui.selected, field, input.value);
    });
  }

  function commitNumber(id, field, text) {
    if (ui.sessionLost) return null;
    const r = session.commitNumber(id, field, text);
    if (r.kind === "invalid") toast(r.reason);
    if (r.kind !== "commit" && ui.selected === id) {
      view.setNumbers(editor.items.find((it) => it.id === id) ?? null);
    }
    return r;
  }

  return {
    flushPending: () => session.flushAll(),
    sync,
    commitNumber,
    revertAuto(id) {
      if (ui.sessionLost) return null;
      return session.revert(id);
    },
  };
}
