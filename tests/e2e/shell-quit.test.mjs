// "/api/quit": the answer comes first, and the process is gone about 300 ms later.
import test from 'node:test';
import assert from 'node:assert/strict';
import { request, sleep } from './lib.mjs';
import { startBeside, releaseHolder, timedRequest, portOpen, alive } from './shell-lib.mjs';

test.after(releaseHolder);

test('quit with the token: {"ok":true} first, then the process ends with status 0 about 300 ms later', async () => {
  for (const [method, body] of [['POST', '{}'], ['GET', undefined], ['POST', '']]) {
    const app = await startBeside();
    // Refused quits change nothing.
    for (const headers of [{}, { 'X-Token': app.token.slice(1) }]) {
      const r = await request(app.port, { method: 'POST', path: '/api/quit', headers, body: '{}' });
      assert.equal(r.status, 403);
    }
    const put = await request(app.port, { method: 'PUT', path: '/api/quit', headers: { 'X-Token': app.token } });
    assert.equal(put.status, 405);
    await sleep(800);
    assert.ok(alive(app), `${method}: still running after refused quits`);

    const quit = await timedRequest(app.port, { method, path: '/api/quit', headers: { 'X-Token': app.token }, body });
    assert.equal(quit.status, 200);
    assert.equal(quit.headers['content-type'], 'application/json; charset=utf-8');
    assert.equal(quit.headers['cache-control'], 'no-store');
    assert.equal(quit.body, '{"ok":true}\n', `${method} quit answers before ending`);
    const ex = await app.exited;
    assert.equal(ex.code, 0, `${method}: exit status`);
    assert.equal(ex.signal, null);
    const fromSend = ex.at - quit.sentAt;
    const fromAnswer = ex.at - quit.answeredAt;
    assert.ok(fromSend >= 250, `${method}: ended ${fromSend} ms after the request, before 300 ms`);
    assert.ok(fromAnswer <= 1500, `${method}: ended ${fromAnswer} ms after the answer`);
    assert.equal(await portOpen(app.port), false, `${method}: nothing listens on its port any more`);
  }
});
