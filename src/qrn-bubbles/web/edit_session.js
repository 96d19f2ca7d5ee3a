// Editing session: which placement the next operation starts from, arrow-key
// bursts, drags, number fields and the return to automatic placement.
import { nudge } from "./geom.js";
import { parseIntField, samePlacement, withField } from "./edit_calc.js";
import { validateOffset } from "./model.js";

export class EditSession {
  constructor({ editor, cw, ch, hooks, setTimer, clearTimer, delayMs = 300, activeInput }) {
    this.editor = editor;
    this.cw = cw;
    this.ch = ch;
    this.hooks = hooks;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.delayMs = delayMs;
    this.activeInput = activeInput ?? (() => null);
    this.arrow = null;
  }

  itemOf(id) {
    return this.editor.items.find((it) => it.id === id) ?? null;
  }

  baseOf(item) {
    if (this.arrow && this.arrow.id === item.id) return this.arrow.placed;
    return this.editor.lastQueued(item.id) ?? item.placed;
  }

  isUnchanged(item, next) {
    return samePlacement(next, this.editor.lastQueued(item.id) ?? item.placed);
  }

  arrowKey(item, key, shift) {
    const next = nudge(this.baseOf(item), key, shift, this.cw, this.ch);
    if (!next) return null;
    if (this.arrow && this.arrow.id !== item.id) this.flushArrow();
    if (this.arrow) this.clearTimer(this.arrow.timer);
    this.arrow = { id: item.id, placed: next, timer: null };
    this.arrow.timer = this.setTimer(() => this.flushArrow(), this.delayMs);
    this.hooks.preview(item.id, next);
    return next;
  }

  flushArrow() {
    const a = this.arrow;
    if (!a) return null;
    this.arrow = null;
    this.clearTimer(a.timer);
    const item = this.itemOf(a.id);
    if (!item || this.isUnchanged(item, a.placed)) {
      this.hooks.discard();
      return null;
    }
    return this.hooks.commit(a.id, a.placed, { fromNumber: false });
  }

  dragStart(item) {
    this.flushArrow();
    return this.baseOf(item);
  }

  dragEnd(item, placed) {
    if (!item || !placed || this.isUnchanged(item, placed)) return null;
    return this.hooks.commit(item.id, placed, { fromNumber: false });
  }

  commitNumber(id, field, text) {
    const read = field.endsWith("_ms") ? validateOffset(text) : parseIntField(text);
    if (!read.ok) return { kind: "invalid", reason: read.reason };
    this.flushArrow();
    const item = this.itemOf(id);
    if (!item) return { kind: "unchanged" };
    const next = withField(this.baseOf(item), field, read.value);
    if (!next || this.isUnchanged(item, next)) return { kind: "unchanged" };
    return { kind: "commit", promise: this.hooks.commit(id, next, { fromNumber: true }) };
  }

  revert(id) {
    if (this.arrow && this.arrow.id === id) {
      this.clearTimer(this.arrow.timer);
      this.arrow = null;
      this.hooks.discard();
    } else {
      this.flushArrow();
    }
    if (this.editor.lastQueued(id) == null) return null;
    return this.hooks.commit(id, null, { fromNumber: false });
  }

  beforeOther() {
    return this.flushArrow();
  }

  flushInput() {
    const input = this.activeInput();
    if (!input) return null;
    return this.commitNumber(input.id, input.field, input.text);
  }

  releaseInput(blur) {
    const r = this.flushInput();
    if (blur) blur();
    return r;
  }

  async flushAll() {
    const arrow = this.flushArrow();
    const input = this.flushInput();
    await Promise.all([arrow, input && input.kind === "commit" ? input.promise : null]);
  }
}
