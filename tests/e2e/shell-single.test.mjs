// One copy at the preferred port 47842: a copy of the same version gets a window and the new one
// ends; a copy of another version is asked to quit with its own token; anything else sends the
// new copy to a port of the system's choosing, which its host guard then expects.
import test from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import path from 'node:path';
import { startApp, request, waitFor } from './lib.mjs';
import { holdPort, portOpen, PREFERRED, alive } from './shell-lib.mjs';

const HEX = 'a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718';

// The window-opener calls a copy recorded: the --app= addresses, in order.
const appUrls = (app) => app.calls().filter((c) => c.prog === 'chromium')
  .map((c) => c.args.find((a) => a.startsWith('--app='))?.slice(6)).filter(Boolean);

// A stand-in on the preferred port serving page; it answers POST "/api/quit" with {"ok":true}
// and, when release is a number of ms, stops listening that long after.
async function fakePeer(page, { release = null, status = 200, chunked = false } = {}) {
  let peer;
  const closing = [];
  peer = await holdPort(PREFERRED, (req, body, res) => {
    if (req.url === '/api/quit' && req.method === 'POST') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{"ok":true}\n');
      if (release !== null) closing.push(new Promise((r) => setTimeout(() => peer.close().then(r), release)));
      return;
    }
    res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8' });
    // In two pieces the page goes out chunked, without a length.
    if (chunked) res.write(page.slice(0, 100));
    res.end(chunked ? page.slice(100) : page);
  });
  peer.closing = closing;
  holders.push(peer);
  return peer;
}

const pageOf = ({ app = 'KavlorBingo', version, token }) => `<!doctype html>
<html lang="he" dir="rtl" data-app="${app}"${version === undefined ? '' : ` data-version="${version}"`}>
<head><title>x</title><script>
${token === undefined ? '' : `var TOKEN = "${token}";`}
</script></head><body>שלום</body></html>`;

// Every copy started here is stopped when its test ends, whatever happened, and so is every
// stand-in, so that each test finds the preferred port free.
const started = [];
const holders = [];
async function cleanUp() {
  for (const a of started.splice(0)) {
    if (alive(a)) { a.proc.kill('SIGKILL'); await a.exited; }
  }
  for (const h of holders.splice(0)) await h.close().catch(() => {});
}
test.afterEach(cleanUp);
async function startCopy(opts) {
  const app = await startApp(opts);
  started.push(app);
  return app;
}

test('a second copy of the same version opens a window on the first and ends at once', async () => {
  const first = await startCopy();
  assert.equal(first.port, PREFERRED);
  const t0 = Date.now();
  const second = await startCopy({ waitWindow: false });
  const ex = await Promise.race([second.exited, new Promise((r) => setTimeout(() => r(null), 10000))]);
  assert.ok(ex, 'the second copy ended');
  assert.equal(ex.code, 0, 'with status 0');
  assert.ok(ex.at - t0 < 5000, `at once (${ex.at - t0} ms)`);
  // The window's browser was started without waiting; it may record its call a moment later.
  await waitFor(() => appUrls(second).length, 15000, 'the window call of the second copy');
  await new Promise((r) => setTimeout(r, 500));
  const calls = second.calls().filter((c) => c.prog === 'chromium');
  assert.equal(calls.length, 1, 'one window');
  assert.deepEqual(calls[0].args.slice(0, 7), [
    `--app=http://127.0.0.1:${PREFERRED}/`,
    `--user-data-dir=${path.join(second.home, '.cache', 'KavlorBingo', 'window')}`,
    '--no-first-run', '--no-default-browser-check', '--disable-features=Translate',
    '--autoplay-policy=no-user-gesture-required', '--window-size=1400,900',
  ]);
  assert.deepEqual(second.calls().filter((c) => c.prog === 'xdg-open'), [], 'no fallback was needed');
  // The first copy serves on, with its own token; no other server came up.
  const ping = await request(PREFERRED, { path: '/api/ping', headers: { 'X-Token': first.token } });
  assert.equal(ping.body, '{"ok":true}\n');
  assert.ok(alive(first));
  assert.deepEqual(appUrls(first), [`http://127.0.0.1:${PREFERRED}/`]);
  await first.stop();
  assert.equal(await portOpen(PREFERRED), false, 'nothing else listens on the preferred port');
});

test('a copy of another version is asked to quit with its token and the new copy takes 47842', async (t) => {
  const long = pageOf({ version: '0.9.0', token: HEX }).replace('<body>', `<body>${'x'.repeat(8 << 20)}`);
  for (const [what, page, release, status = 200, chunked = false] of [
    ['version 0.9.0, gone at once', pageOf({ version: '0.9.0', token: HEX }), 0],
    ['version 2.0.0, gone after 2 s', pageOf({ version: '2.0.0', token: HEX }), 2000],
    ['no version but a token', pageOf({ token: HEX }), 0],
    ['its page sent with status 500', pageOf({ version: '0.9.0', token: HEX }), 0, 500],
    ['a page of more than 8 MiB, the token at its head', long, 0],
    ['the same page sent in chunks', long, 0, 200, true],
    ['a short page sent in chunks', pageOf({ version: '0.9.0', token: HEX }), 0, 200, true],
  ]) await t.test(what, async () => {
    const peer = await fakePeer(page, { release, status, chunked });
    const app = await startCopy();
    try {
      await checkTakeOver(what, peer, app);
    } finally {
      await cleanUp();
    }
  });
});

async function checkTakeOver(what, peer, app) {
  assert.equal(app.port, PREFERRED, `${what}: the new copy listens on 47842`);
  assert.deepEqual(appUrls(app), [`http://127.0.0.1:${PREFERRED}/`], `${what}: its window opens there`);
  const quits = peer.requests.filter((r) => r.url === '/api/quit');
  assert.equal(quits.length, 1, `${what}: asked once to quit`);
  assert.equal(quits[0].method, 'POST');
  assert.equal(quits[0].headers['x-token'], HEX, `${what}: with the token from its page`);
  assert.equal(quits[0].body, '{}', `${what}: body {}`);
  assert.equal(quits[0].headers['content-type'], undefined, `${what}: no content type`);
  const probe = peer.requests.find((r) => r.url === '/');
  assert.ok(probe && probe.method === 'GET' && probe.at <= quits[0].at, `${what}: probed with GET / first`);
  // The one serving now is the new copy.
  const page2 = await request(PREFERRED, { path: '/' });
  assert.ok(page2.body.includes(`var TOKEN = "${app.token}"`), `${what}: 47842 serves the new copy`);
  await Promise.all(peer.closing);
}

test('a copy of another version that keeps the port: the new copy moves on after 40 tries', async () => {
  const peer = await fakePeer(pageOf({ version: '0.9.0', token: HEX }));
  const t0 = Date.now();
  const app = await startCopy();
  const waited = Date.now() - t0;
  assert.notEqual(app.port, PREFERRED);
  assert.ok(waited > 9500 && waited < 16000, `it tried for about 10 s (${waited} ms)`);
  assert.equal(peer.requests.filter((r) => r.url === '/api/quit').length, 1);
  assert.equal((await request(app.port, { path: '/api/ping', headers: { 'X-Token': app.token } })).status, 200);
  await app.stop();
  await peer.close();
});

test('anything else on 47842: nothing is asked, and the new copy serves on a port of its own', async (t) => {
  const cases = [
    ['an unrelated program', null],
    ['a page of another application with a token', pageOf({ app: 'OtherBingo', version: '0.9.0', token: HEX })],
    ['our application name with neither version nor token', pageOf({})],
    ['our application name and a version but no token', pageOf({ version: '0.9.0' })],
    ['a token line of upper-case hex only', pageOf({ version: '0.9.0', token: HEX.toUpperCase().replace(/[0-9]/g, 'F') })],
    // Only the first 8 MiB of the page are read.
    ['a token line past the first 8 MiB', pageOf({ version: '0.9.0', token: HEX }).replace('<script>', `${'x'.repeat(8 << 20)}<script>`)],
  ];
  for (const [what, page] of cases) await t.test(what, async () => {
    const holder = page === null ? await holdPort(PREFERRED) : await fakePeer(page);
    if (page === null) holders.push(holder);
    const app = await startCopy();
    try {
      await checkMovedOn(what, holder, app);
    } finally {
      await cleanUp();
    }
  });
});

async function checkMovedOn(what, holder, app) {
  assert.notEqual(app.port, PREFERRED, `${what}: moved to another port`);
  assert.deepEqual(appUrls(app), [`http://127.0.0.1:${app.port}/`], `${what}: the window opens on the new port`);
  assert.deepEqual(holder.requests.map((r) => `${r.method} ${r.url}`), ['GET /'], `${what}: only the probe`);
  // The host guard expects the new address, and only it.
  const own = `127.0.0.1:${app.port}`;
  assert.equal((await request(app.port, { path: '/', host: own })).status, 200, `${what}: own address`);
  for (const host of [`127.0.0.1:${PREFERRED}`, `localhost:${app.port}`]) {
    const r = await request(app.port, { path: '/', host });
    assert.equal(r.status, 403, `${what}: Host ${host}`);
    assert.equal(r.body, 'forbidden\n');
  }
  const ping = await request(app.port, { path: '/api/ping', headers: { 'X-Token': app.token } });
  assert.equal(ping.body, '{"ok":true}\n');
  // The holder is untouched and still answers.
  assert.ok(await portOpen(PREFERRED), `${what}: the holder still listens`);
}

test('a copy of the same version is recognised by its page alone', async () => {
  const peer = await fakePeer(pageOf({ version: '1.0.0', token: HEX }));
  const copy = await startCopy({ waitWindow: false });
  const ex = await copy.exited;
  assert.equal(ex.code, 0);
  await waitFor(() => appUrls(copy).length, 15000, 'the window call');
  assert.deepEqual(appUrls(copy), [`http://127.0.0.1:${PREFERRED}/`]);
  assert.deepEqual(peer.requests.map((r) => `${r.method} ${r.url}`), ['GET /'], 'no quit for the same version');
  await peer.close();
});

test('a holder that accepts but never answers: the probe gives up after 3 s and the copy moves on', async () => {
  const sockets = [];
  const silent = net.createServer((sock) => sockets.push(sock));
  await new Promise((r) => silent.listen(PREFERRED, '127.0.0.1', r));
  holders.push({ close: () => new Promise((r) => { sockets.forEach((x) => x.destroy()); silent.close(r); }) });
  const t0 = Date.now();
  const app = await startCopy();
  const waited = Date.now() - t0;
  assert.notEqual(app.port, PREFERRED);
  assert.ok(waited > 2800 && waited < 8000, `the probe waited about 3 s (${waited} ms)`);
  assert.equal((await request(app.port, { path: '/api/ping', headers: { 'X-Token': app.token } })).status, 200);
});
