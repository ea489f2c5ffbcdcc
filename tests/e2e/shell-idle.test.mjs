// The idle exit: the process ends with status 0 between 45 and 50 s after the last sign of life.
// Requests the host guard refuses are no sign of life; a 404 or a refused token is one; the
// heartbeat keeps the process alive. The copies run side by side, beside a holder of 47842.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { request, sleep } from './lib.mjs';
import { startBeside, releaseHolder, timedRequest, expectIdleExit, alive, PREFERRED } from './shell-lib.mjs';

// Sends refused requests every 2 s until the process ends; gives how many were refused.
async function refuseUntilExit(app) {
  let refused = 0;
  const hosts = [`localhost:${app.port}`, '127.0.0.1', `127.0.0.1:${PREFERRED}`, `LOCALHOST:${app.port}`];
  while (alive(app)) {
    for (const host of hosts) {
      for (const r of [{ path: '/alive' }, { path: '/api/ping', headers: { 'X-Token': app.token } }, { path: '/' }]) {
        let res;
        try {
          res = await request(app.port, { ...r, host });
        } catch (e) {
          // A request cut off by the end of the process is no failure; any other is.
          const ended = await Promise.race([app.exited, sleep(3000).then(() => null)]);
          if (ended) return refused;
          throw e;
        }
        assert.equal(res.status, 403, `Host ${host} is refused`);
        refused++;
      }
    }
    await sleep(2000);
  }
  return refused;
}

describe('idle exit', { concurrency: true }, () => {
  test.after(releaseHolder);

  test('a process that is never asked anything ends 45 to 50 s after it started', async () => {
    const app = await startBeside({ waitWindow: false });
    const ex = await app.exited;
    const after = (ex.at - app.startedAt) / 1000;
    assert.equal(ex.code, 0);
    assert.ok(after > 44.8 && after < 51, `ended ${after.toFixed(2)} s after start`);
  });

  test('after its last request the process ends with status 0 between 45 and 50 s later', async () => {
    const app = await startBeside();
    const last = await timedRequest(app.port, { path: '/alive' });
    assert.equal(last.status, 204);
    await expectIdleExit(app, last);
  });

  test('requests refused by the host guard are no sign of life', async () => {
    const app = await startBeside();
    const last = await timedRequest(app.port, { path: '/alive' });
    const refusing = refuseUntilExit(app).then((n) => ({ n }), (error) => ({ error }));
    await expectIdleExit(app, last, 'with only refused requests after the last one');
    const { n, error } = await refusing;
    if (error) throw error;
    assert.ok(n > 60, `refused requests kept coming until the end (${n})`);
  });

  // Each of these passes the host guard, so each is a sign of life, whatever its answer.
  for (const [what, req, status] of [
    ['a path outside the table (404)', { path: '/favicon.ico' }, 404],
    ['a wrong token (403)', { path: '/api/ping', headers: { 'X-Token': '0'.repeat(48) } }, 403],
    ['no token (403)', { method: 'POST', path: '/api/quit', body: '{}' }, 403],
    ['a refused method (405)', { method: 'PUT', path: '/api/ping', headers: { 'X-Token': null } }, 405],
    ['a body that does not decode (400)', { method: 'POST', path: '/api/link', headers: { 'X-Token': null }, body: 'x' }, 400],
  ]) {
    test(`${what} is a sign of life`, async () => {
      const app = await startBeside();
      const first = await timedRequest(app.port, { path: '/alive' });
      await sleep(20000);
      const headers = Object.fromEntries(Object.entries(req.headers || {}).map(([k, v]) => [k, v ?? app.token]));
      const later = await timedRequest(app.port, { ...req, headers });
      assert.equal(later.status, status);
      // 50 s after the first request the process would be gone without the later one.
      await sleep(first.answeredAt + 51000 - Date.now());
      assert.ok(alive(app), `alive 51 s after the first request, 31 s after ${what}`);
      await expectIdleExit(app, later, `after ${what}`);
    });
  }

  test('"/alive" every 5 s keeps the process past 60 s; it ends 45 to 50 s after the last', async () => {
    const app = await startBeside();
    const t0 = Date.now();
    let last;
    const methods = ['GET', 'POST', 'PUT', 'HEAD'];
    for (let i = 0; Date.now() - t0 < 66000; i++) {
      last = await timedRequest(app.port, { method: methods[i % methods.length], path: '/alive' });
      assert.equal(last.status, 204);
      await sleep(5000);
    }
    assert.ok(alive(app), 'alive after 66 s of heartbeats');
    await expectIdleExit(app, last, 'after the last heartbeat');
  });
});
