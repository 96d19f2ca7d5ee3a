// What a save answer shows, and the steps of quitting.
import { NO_CONNECTION_TEXT, SESSION_LOST_TEXT } from "./api.js";

export const QUIT_CONFIRM_TEXT = "保存していない変更があります。終了しますか";
export const QUIT_DONE_TEXT = "終了しました。このタブは閉じてかまいません";
export const SESSION_LOST_QUIT_TEXT = "セッションが切れているため、終了の操作は送りません。bubbles を起動し直してください";

// {ok, text: the status text, lines: the lines to add to the warnings}.
export function formatSaveResult(r) {
  if (r.ok) return { ok: true, text: "保存しました", lines: [...(r.warnings ?? [])] };
  const errors = r.errors ?? [];
  switch (r.status) {
    case 422:
      return {
        ok: false,
        text: "保存できません(" + errors.length + " 件の理由を下に示します)",
        lines: errors.map((e) => "保存できません: " + e),
      };
    case 0:
      return { ok: false, text: NO_CONNECTION_TEXT, lines: [] };
    case 403:
      return { ok: false, text: SESSION_LOST_TEXT, lines: [] };
    default:
      return { ok: false, text: "保存できません(状態コード " + r.status + ")", lines: [] };
  }
}

// Settles to {result: "lost" | "cancelled" | "quit" | "failed", errors}.
export async function decideQuit({ pendingSave, flushers, flush, isDirty, confirm, quit, sessionLost }) {
  const lost = { result: "lost", errors: [] };
  if (sessionLost()) return lost;
  const running = typeof pendingSave === "function" ? pendingSave() : pendingSave;
  if (running) {
    try {
      await running;
    } catch {
      // the save shows its own outcome
    }
  }
  if (sessionLost()) return lost;
  await flushers();
  await flush();
  if (sessionLost()) return lost;
  if (isDirty()) {
    const yes = await confirm(QUIT_CONFIRM_TEXT);
    if (sessionLost()) return lost;
    if (!yes) return { result: "cancelled", errors: [] };
  }
  const r = await quit();
  if (r.ok) return { result: "quit", errors: [] };
  if (r.status === 403 || sessionLost()) return lost;
  return { result: "failed", errors: r.errors && r.errors.length ? r.errors : ["失敗しました"] };
}
