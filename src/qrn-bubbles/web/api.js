// Client of the editor server's JSON API. No operation throws: each gives its
// success value or {ok: false, status, errors}.

export const SESSION_LOST_TEXT = "セッションが切れました。bubbles を起動し直してください";
export const NO_CONNECTION_TEXT = "サーバーに接続できません";

function commFailed(status) {
  return "通信に失敗しました(" + status + ")";
}

function failure(status, errors) {
  return { ok: false, status, errors };
}

async function readJson(res) {
  try {
    return JSON.parse(await res.text());
  } catch {
    return undefined;
  }
}

async function errorOf(res) {
  const body = await readJson(res);
  if (res.status === 422 && body && Array.isArray(body.errors)) return failure(422, body.errors.map(String));
  if (body && typeof body.error === "string") return failure(res.status, [body.error]);
  return failure(res.status, [commFailed(res.status)]);
}

export function createApi(fetchFn, onSessionLost) {
  // Sends one request; gives {res} for a 200 answer, else {fail}.
  async function send(url, init) {
    let res;
    try {
      res = await fetchFn(url, { credentials: "same-origin", ...init });
    } catch {
      return { fail: failure(0, [NO_CONNECTION_TEXT]) };
    }
    if (res.status === 403) {
      onSessionLost();
      return { fail: failure(403, [SESSION_LOST_TEXT]) };
    }
    if (res.status !== 200) return { fail: await errorOf(res) };
    return { res };
  }

  function post(url, body) {
    return send(url, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  }

  // Reads a 200 answer with read(res); a body that cannot be read fails.
  async function answer(sent, read) {
    if (sent.fail) return sent.fail;
    try {
      const value = await read(sent.res);
      if (value !== undefined) return value;
    } catch {
      // falls through to the failure below
    }
    return failure(sent.res.status, [commFailed(sent.res.status)]);
  }

  return {
    async getState() {
      return answer(await send("/api/state", { method: "GET" }), async (res) => {
        const body = await readJson(res);
        return body !== null && typeof body === "object" && !Array.isArray(body) ? body : undefined;
      });
    },
    async render(body) {
      return answer(await post("/api/render", body), async (res) => {
        const origin = (res.headers.get("X-QRN-Origin") ?? "0,0").split(",").map(Number);
        return {
          ok: true,
          png: await res.blob(),
          origin: [origin[0] || 0, origin[1] || 0],
          clipped: res.headers.get("X-QRN-Clipped") === "1",
        };
      });
    },
    async layout(body) {
      return answer(await post("/api/layout", body), async (res) => {
        const items = await readJson(res);
        return Array.isArray(items) ? { ok: true, items } : undefined;
      });
    },
    async save(body) {
      return answer(await post("/api/save", body), async (res) => {
        const r = await readJson(res);
        if (r === undefined || r === null || typeof r !== "object") return undefined;
        return { ok: true, warnings: Array.isArray(r.warnings) ? r.warnings.map(String) : [] };
      });
    },
    async frame(cutId, n) {
      const url = "/media/frame/" + encodeURIComponent(cutId) + "?n=" + n;
      return answer(await send(url, { method: "GET" }), async (res) => ({ ok: true, blob: await res.blob() }));
    },
    async head(url) {
      let res;
      try {
        res = await fetchFn(url, { method: "HEAD", credentials: "same-origin" });
      } catch {
        return 0;
      }
      if (res.status === 403) onSessionLost();
      return res.status;
    },
    async quit() {
      return answer(await post("/api/quit", {}), async () => ({ ok: true }));
    },
  };
}
