import test from "node:test";
import assert from "node:assert/strict";
import { createApi } from "../../src/qrn-bubbles/web/api.js";

function response(status, body, headers = {}) {
  return new Response(body, { status, headers });
}

function client(answer) {
  const requests = [];
  let lost = 0;
  const api = createApi(
    async (url, init) => {
      requests.push({ url, init });
      return answer(url, init);
    },
    () => (lost += 1),
  );
  return { api, requests, lost: () => lost };
}

test("failures are normalised in order", async () => {
  const table = [
    [() => Promise.reject(new TypeError("Failed to fetch")), 0, ["サーバーに接続できません"], 0],
    [() => response(403, '{"error":"許可されていない要求です"}'), 403, ["セッションが切れました。bubbles を起動し直してください"], 1],
    [() => response(422, '{"errors":["a","b"]}'), 422, ["a", "b"], 0],
    [() => response(422, '{"error":"x"}'), 422, ["x"], 0],
    [() => response(500, '{"error":"bubbles.json を書けません"}'), 500, ["bubbles.json を書けません"], 0],
    [() => response(502, ""), 502, ["通信に失敗しました(502)"], 0],
    [() => response(404, '{"error":5}'), 404, ["通信に失敗しました(404)"], 0],
    [() => response(200, "not json"), 200, ["通信に失敗しました(200)"], 0],
  ];
  for (const [answer, status, errors, lost] of table) {
    const c = client(answer);
    assert.deepEqual(await c.api.save({ manual: {} }), { ok: false, status, errors }, `status ${status}`);
    assert.equal(c.lost(), lost);
  }
});

test("requests carry credentials, JSON and the right paths", async () => {
  const c = client((url) => {
    if (url === "/api/state") return response(200, '{"fps":30}');
    if (url === "/api/layout") return response(200, '[{"id":"a"}]');
    if (url === "/api/save") return response(200, '{"saved":true,"warnings":["w"]}');
    if (url === "/api/quit") return response(200, '{"quitting":true}');
    return response(200, "PNG", { "X-QRN-Origin": "-4,7", "X-QRN-Clipped": "1" });
  });
  assert.deepEqual(await c.api.getState(), { fps: 30 });
  assert.deepEqual(await c.api.layout({ manual: {} }), { ok: true, items: [{ id: "a" }] });
  assert.deepEqual(await c.api.save({ manual: {} }), { ok: true, warnings: ["w"] });
  assert.deepEqual(await c.api.quit(), { ok: true });
  const r = await c.api.render({ id: "a", manual: {} });
  assert.deepEqual([r.ok, r.origin, r.clipped, await r.png.text()], [true, [-4, 7], true, "PNG"]);
  const f = await c.api.frame("S01 C/1", 12);
  assert.equal(await f.blob.text(), "PNG");
  assert.equal(c.requests.at(-1).url, "/media/frame/S01%20C%2F1?n=12");
  for (const { init } of c.requests) assert.equal(init.credentials, "same-origin");
  const quit = c.requests.find((q) => q.url === "/api/quit").init;
  assert.deepEqual([quit.method, quit.headers["Content-Type"], quit.body], ["POST", "application/json", "{}"]);
});

test("render without origin headers reads 0,0; save without warnings gives an empty list", async () => {
  const c = client((url) => (url === "/api/save" ? response(200, '{"saved":true}') : response(200, "P")));
  const r = await c.api.render({ id: "a", manual: {} });
  assert.deepEqual([r.origin, r.clipped], [[0, 0], false]);
  assert.deepEqual(await c.api.save({ manual: {} }), { ok: true, warnings: [] });
});

test("head reports the bare status and reports a lost session", async () => {
  let status = 200;
  const c = client(() => (status < 0 ? Promise.reject(new Error("x")) : response(status, null)));
  assert.equal(await c.api.head("/media/audio"), 200);
  status = 404;
  assert.equal(await c.api.head("/media/audio"), 404);
  status = 403;
  assert.equal(await c.api.head("/media/audio"), 403);
  assert.equal(c.lost(), 1);
  status = -1;
  assert.equal(await c.api.head("/media/audio"), 0);
  assert.equal(c.requests[0].init.method, "HEAD");
});
