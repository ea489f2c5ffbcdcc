// The request guard against the real program: host check, token, methods, unknown paths, the
// page writer, the API envelope's JSON, and the two desktop routes "/api/link" and "/gosite".
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { request, sleep, tempDir, waitFor } from './lib.mjs';
import {
  startBeside, releaseHolder, rawExchange, parseAnswer, BAD_DATA, BAD_LINK, SITE,
} from './shell-lib.mjs';

const API = ['/api/ping', '/api/state', '/api/accept', '/api/draft', '/api/saved', '/api/save', '/api/load',
  '/api/delete', '/api/itemfile', '/api/play', '/api/export', '/api/print', '/api/pdf', '/api/docx',
  '/api/folder', '/api/link', '/api/news', '/api/adseen', '/api/quit'];

const app = await startBeside();
const other = await startBeside();
test.after(async () => { await app.stop(); await other.stop(); await releaseHolder(); });

const host = `127.0.0.1:${app.port}`;
const xdgOpens = () => app.calls().filter((c) => c.prog === 'xdg-open').map((c) => c.args);

function assertPlain(r, status, text, what) {
  assert.equal(r.status, status, `${what}: status`);
  assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8', `${what}: Content-Type`);
  assert.equal(r.headers['x-content-type-options'], 'nosniff', `${what}: X-Content-Type-Options`);
  assert.equal(r.body, text + '\n', `${what}: body`);
}

function assertJson(r, status, what) {
  assert.equal(r.status, status, `${what}: status`);
  assert.equal(r.headers['content-type'], 'application/json; charset=utf-8', `${what}: Content-Type`);
  assert.equal(r.headers['cache-control'], 'no-store', `${what}: Cache-Control`);
  assert.ok(r.body.endsWith('\n') && !r.body.endsWith('\n\n'), `${what}: one JSON text and a line feed`);
  return JSON.parse(r.body);
}

test('a foreign host is refused with the plain "forbidden" on every kind of route', async () => {
  const hosts = [`localhost:${app.port}`, '127.0.0.1', `127.0.0.1:${app.port + 1}`, `127.0.0.1:0${app.port}`,
    `127.0.0.1:${app.port}.`, `[::1]:${app.port}`, `127.0.0.01:${app.port}`,
    `127.0.0.1:${app.port}:${app.port}`, 'example.com'];
  const routes = [
    { path: '/' }, { path: '/alive' }, { path: '/gosite' }, { path: '/favicon.ico' }, { path: '/play?job=x' },
    { path: '/api/ping', headers: { 'X-Token': app.token } },
    { path: '/api/link', method: 'POST', headers: { 'X-Token': app.token }, body: '{"url":"https://guard.example/"}' },
    { path: '/api/ping', method: 'PUT' },
  ];
  for (const h of hosts) {
    for (const r of routes) {
      const res = await request(app.port, { ...r, host: h });
      assertPlain(res, 403, 'forbidden', `${r.method || 'GET'} ${r.path} with Host "${h}"`);
      assert.equal(res.headers['cache-control'], undefined, 'a refusal is no page');
    }
  }
  // Requests without a Host header, and with an empty one.
  for (const [line, hostLine] of [['GET / HTTP/1.1', ''], ['GET /alive HTTP/1.0', ''], ['GET / HTTP/1.1', 'Host: \r\n']]) {
    const a = parseAnswer((await rawExchange(app.port, `${line}\r\n${hostLine}Connection: close\r\n\r\n`)).text);
    assert.ok(a, `${line} without a host gets an answer`);
    assert.equal(a.status, 403, `${line} without a host`);
    assert.equal(a.body, 'forbidden\n');
  }
  await sleep(500);
  assert.deepEqual(xdgOpens(), [], 'no refused request reached the desktop');
  // The right host passes, the same port spelled as the program spells it.
  assert.equal((await request(app.port, { path: '/alive', host })).status, 204);
});

test('the session token: missing, wrong or of another run is refused before anything else', async () => {
  assert.match(app.token, /^[0-9a-f]{48}$/);
  assert.match(other.token, /^[0-9a-f]{48}$/);
  assert.notEqual(app.token, other.token, 'each run makes its own token');
  const wrong = [
    ['missing', undefined], ['empty', ''], ['of another run', other.token], ['upper case', app.token.toUpperCase()],
    ['one character short', app.token.slice(0, 47)], ['one character more', app.token + '0'],
    ['last character changed', app.token.slice(0, 47) + (app.token[47] === '0' ? '1' : '0')],
    ['first character changed', (app.token[0] === '0' ? '1' : '0') + app.token.slice(1)],
    ['twice', app.token + app.token], ['of another length, all zero', '0'.repeat(64)],
  ];
  for (const p of API) {
    for (const [what, tok] of wrong) {
      const headers = tok === undefined ? {} : { 'X-Token': tok };
      for (const method of ['GET', 'POST']) {
        const res = await request(app.port, { method, path: p, headers, body: method === 'POST' ? '{}' : undefined });
        assertPlain(res, 403, 'forbidden', `${method} ${p}, token ${what}`);
      }
    }
  }
  // The process that was asked to quit without its token is still there.
  const ping = await request(app.port, { path: '/api/ping', headers: { 'X-Token': app.token } });
  assert.deepEqual(assertJson(ping, 200, 'GET /api/ping with the token'), { ok: true });
  assert.equal(ping.body, '{"ok":true}\n');
  const post = await request(app.port, { method: 'POST', path: '/api/ping', headers: { 'X-Token': app.token }, body: '{}' });
  assert.equal(post.body, '{"ok":true}\n');
  // The other run accepts its own token and not this one.
  assert.equal((await request(other.port, { path: '/api/ping', headers: { 'X-Token': other.token } })).status, 200);
  assert.equal((await request(other.port, { path: '/api/ping', headers: { 'X-Token': app.token } })).status, 403);
  await sleep(300);
  assert.deepEqual(xdgOpens(), []);
});

test('API methods other than exactly GET and POST: 405 "method" with the token, 403 without', async () => {
  const methods = ['PUT', 'DELETE', 'PATCH', 'OPTIONS', 'HEAD', 'TRACE', 'CONNECT'];
  for (const p of API) {
    for (const m of methods.filter((x) => x !== 'CONNECT')) {
      const withToken = await request(app.port, { method: m, path: p, headers: { 'X-Token': app.token } });
      assert.equal(withToken.status, 405, `${m} ${p} with the token`);
      if (m !== 'HEAD') assertPlain(withToken, 405, 'method', `${m} ${p} with the token`);
      const without = await request(app.port, { method: m, path: p });
      assert.equal(without.status, 403, `${m} ${p} without the token`);
      if (m !== 'HEAD') assertPlain(without, 403, 'forbidden', `${m} ${p} without the token`);
    }
  }
  // Methods spelled otherwise than exactly, sent as raw requests.
  for (const m of ['get', 'Post', 'PROPFIND', 'PURGE', 'CONNECT']) {
    const target = m === 'CONNECT' ? `127.0.0.1:${app.port}` : '/api/ping';
    const pathPart = m === 'CONNECT' ? target : '/api/ping';
    const withToken = await rawExchange(app.port,
      `${m} ${pathPart} HTTP/1.1\r\nHost: ${host}\r\nX-Token: ${app.token}\r\nContent-Length: 0\r\n\r\n`, { timeoutMs: 3000 });
    const a = parseAnswer(withToken.text);
    if (m === 'CONNECT') {
      // The authority form has no path of the table: no route answers it with a success.
      assert.ok(!a || a.status >= 400, `CONNECT: ${withToken.text.slice(0, 40)}`);
      continue;
    }
    assert.ok(a, `${m} /api/ping gets an answer`);
    assert.equal(a.status, 405, `${m} /api/ping with the token`);
    assert.equal(a.body, 'method\n');
    const without = parseAnswer((await rawExchange(app.port,
      `${m} /api/ping HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 0\r\n\r\n`, { timeoutMs: 3000 })).text);
    assert.equal(without.status, 403, `${m} /api/ping without the token`);
  }
});

test('paths outside the table: plain 404 "404 page not found"; queries take no part in matching', async () => {
  const missing = ['/favicon.ico', '/index.html', '/api/ping/', '/API/PING', '/Api/Ping', '/alive/', '/gosite/',
    '/api', '/api/', '/api/unknown', '/%2F', '/%61live', '//', '/play/', '/kit/x', '/robots.txt', '/ALIVE',
    '/api/ping%20', '/%C3%A9'];
  for (const p of missing) {
    for (const method of ['GET', 'POST', 'PUT']) {
      const res = await request(app.port, { method, path: p, headers: { 'X-Token': app.token } });
      assertPlain(res, 404, '404 page not found', `${method} ${p}`);
    }
  }
  const page = await request(app.port, { path: '/?x=1&y=%3C' });
  assert.equal(page.status, 200, '"/" with a query is the page');
  assert.match(page.body, /data-app="KavlorBingo"/);
  assert.equal((await request(app.port, { path: '/alive?now=1' })).status, 204);
  assert.equal((await request(app.port, { path: '/api/ping?x=1', headers: { 'X-Token': app.token } })).body, '{"ok":true}\n');
});

test('the editor page: the three headers, the identity, the token line and no placeholder left', async () => {
  const first = await request(app.port, { path: '/' });
  assert.equal(first.status, 200);
  assert.equal(first.headers['content-type'], 'text/html; charset=utf-8');
  assert.equal(first.headers['cache-control'], 'no-store');
  assert.equal(first.headers['x-frame-options'], 'DENY');
  const body = first.body;
  assert.doesNotMatch(body, /__[A-Z]+__/, 'every placeholder is filled');
  assert.match(body, /data-app="KavlorBingo"/);
  assert.match(body, /data-version="1\.0\.0"/);
  const lines = [...body.matchAll(/var TOKEN = "([^"]*)"/g)].map((m) => m[1]);
  assert.deepEqual(lines, [app.token], 'one TOKEN line, holding the token');
  assert.match(lines[0], /^[0-9a-f]{48}$/);
  // The same text for every request of the run and for any method.
  for (const method of ['GET', 'POST', 'PUT', 'DELETE']) {
    const again = await request(app.port, { method, path: '/' });
    assert.equal(again.status, 200, `${method} /`);
    assert.equal(again.body, body, `${method} / gives the same page`);
  }
  // Another run: the same page apart from its token.
  const theirs = await request(other.port, { path: '/' });
  assert.notEqual(theirs.body, body);
  assert.equal(theirs.body.split(other.token).join('T'), body.split(app.token).join('T'));
});

test('every API answer is JSON with Cache-Control "no-store", success and error alike', async () => {
  const calls = [
    ['/api/ping', undefined, 200], ['/api/link', '{"url":"ftp://x"}', 400], ['/api/link', 'nonsense', 400],
    ['/api/state', undefined, 200], ['/api/saved', undefined, 200], ['/api/load', '{"id":"nope"}', 400],
    ['/api/delete', '{"id":"00000000000000000000"}', 200], ['/api/news', undefined, null],
    ['/api/adseen', '{}', null], ['/api/docx', 'nonsense', 400], ['/api/draft', '', 400],
    ['/api/pdf', 'nonsense', 400], ['/api/itemfile', 'nonsense', 400], ['/api/export', 'nonsense', 400],
  ];
  for (const [p, body, status] of calls) {
    for (const method of ['GET', 'POST']) {
      const res = await request(app.port, { method, path: p, headers: { 'X-Token': app.token }, body });
      assert.ok(res.status === 200 || res.status === 400, `${method} ${p}: status ${res.status}`);
      if (status !== null) assert.equal(res.status, status, `${method} ${p}`);
      const v = assertJson(res, res.status, `${method} ${p}`);
      if (res.status === 400) {
        assert.deepEqual(Object.keys(v), ['error'], `${method} ${p}: an error is {"error": text}`);
        assert.equal(typeof v.error, 'string');
        assert.ok(v.error.length > 0);
      }
    }
  }
});

test('an empty result is written as it is; members of a map answer come in name order', async () => {
  // Nothing is saved in the other run: its list is empty, and stays an empty list.
  const saved = await request(other.port, { path: '/api/saved', headers: { 'X-Token': other.token } });
  assertJson(saved, 200, 'saved');
  assert.equal(saved.body, '[]\n');
  const state = await request(other.port, { method: 'POST', path: '/api/state', headers: { 'X-Token': other.token } });
  const v = assertJson(state, 200, 'state');
  const keys = Object.keys(v);
  assert.ok(keys.length > 1);
  assert.deepEqual(keys, [...keys].sort(), 'members in ascending order of their names');
  assert.equal(v.version, '1.0.0');
});

test('many connections at once each get their own answer', async () => {
  const kinds = [
    [{ path: '/alive' }, 204, ''],
    [{ path: '/api/ping', headers: { 'X-Token': app.token } }, 200, '{"ok":true}\n'],
    [{ path: '/nothing-here' }, 404, '404 page not found\n'],
    [{ path: '/api/ping' }, 403, 'forbidden\n'],
    [{ path: '/', host: `localhost:${app.port}` }, 403, 'forbidden\n'],
    [{ method: 'PUT', path: '/api/saved', headers: { 'X-Token': app.token } }, 405, 'method\n'],
  ];
  const page = (await request(app.port, { path: '/' })).body;
  const all = await Promise.all(Array.from({ length: 300 }, (_, i) => {
    if (i % 7 === 6) return request(app.port, { path: '/' }).then((r) => [r, 200, page]);
    const [req, status, body] = kinds[i % kinds.length];
    return request(app.port, req).then((r) => [r, status, body]);
  }));
  for (const [r, status, body] of all) {
    assert.equal(r.status, status);
    assert.equal(r.body, body);
  }
});

test('JSON answers escape <, > and & inside strings and come compact', async () => {
  const game = { title: '<b>Tom & "Jerry"</b>', list: ['a > b', '&amp;', 'x\u2028y'], n: 1.5, nested: { k: '</script>' } };
  const sent = JSON.stringify({ data: game }, null, 2).replace('"data"', '"data" ');
  const saved = await request(app.port, { method: 'POST', path: '/api/save', headers: { 'X-Token': app.token }, body: sent });
  const { id } = assertJson(saved, 200, 'save');
  assert.match(id, /^[0-9a-f]{20}$/);
  const loaded = await request(app.port, { method: 'POST', path: '/api/load', headers: { 'X-Token': app.token }, body: JSON.stringify({ id }) });
  assertJson(loaded, 200, 'load');
  const text = loaded.body.slice(0, -1);
  assert.doesNotMatch(text, /[<>&]/, 'no raw <, > or & in the answer');
  assert.doesNotMatch(text, /\u2028/, 'no raw line separator in the answer');
  assert.match(text, /\\u003cb\\u003eTom \\u0026 \\"Jerry\\"\\u003c\/b\\u003e/);
  assert.match(text, /\\u003c\/script\\u003e/);
  assert.doesNotMatch(text, /[\n\r\t]|": | ,|, /, 'written compactly');
  assert.deepEqual(JSON.parse(loaded.body), game, 'the escapes read back as the same value');
});

test('"/api/link" opens only https addresses, each as one argument, and decodes its body', async () => {
  const dir = tempDir('marlune-link-');
  const trap = path.join(dir, 'ran');
  const opens = [
    ['{"url":"https://"}', 'https://'],
    ['{"url":"https://kavlor.example/a?b=1&c=2#d"}', 'https://kavlor.example/a?b=1&c=2#d'],
    ['{"URL":"https://upper.example/"}', 'https://upper.example/'],
    ['{"Url":"https://mixed.example/"}', 'https://mixed.example/'],
    ['{"URL":"https://folded.example/","url":"https://exact.example/1"}', 'https://exact.example/1'],
    ['{"url":"https://exact.example/2","URL":"https://folded.example/"}', 'https://exact.example/2'],
    ['{"other":[1,{"url":"https://nested.example/"}],"url":"https://top.example/"}', 'https://top.example/'],
    ['  {"url":"https://trailing.example/"} and then anything {', 'https://trailing.example/'],
    ['{"url":"https://x.example/p q\\"r\'s"}', 'https://x.example/p q"r\'s'],
    [JSON.stringify({ url: `https://x.example/$(touch ${trap});touch ${trap} \`touch ${trap}\` | touch ${trap} & -rf` }),
      `https://x.example/$(touch ${trap});touch ${trap} \`touch ${trap}\` | touch ${trap} & -rf`],
    [JSON.stringify({ url: 'https://x.example/\n--help\t-v' }), 'https://x.example/\n--help\t-v'],
    ['{"url":"https://h\u00e9brew.example/\u05d1\u05d9\u05e0\u05d2\u05d5"}', 'https://h\u00e9brew.example/\u05d1\u05d9\u05e0\u05d2\u05d5'],
    ['{"url":"https://esc.example/\\u05d0\\/"}', 'https://esc.example/\u05d0/'],
  ];
  const badLink = ['{"url":"HTTPS://x.example"}', '{"url":"Https://x.example"}', '{"url":"http://x.example/"}',
    '{"url":"https:/"}', '{"url":"https:"}', '{"url":" https://x.example"}', '{"url":"file:///etc/passwd"}',
    '{"url":"/etc/passwd"}', '{"url":"-https://x"}', '{"url":""}', '{}', 'null', '{"url":null}', '{"uri":"https://x"}',
    '{"url":"javascript:alert(1)//https://"}'];
  const badData = ['', ' ', 'nonsense', '{"url":5}', '{"url":["https://x.example"]}', '{"url":{"a":"https://x"}}',
    '{"url":true}', '[1]', '"https://x.example"', '42', '{"url":"https://x.example"', '{"url":"https://x\\q"}',
    '{url:"https://x.example"}', "{'url':'https://x.example'}", '{"URL":1}', '\ufeff', '\ufeff{"url":"https://bom.example/"}'];
  for (const [body, url] of opens) {
    const res = await request(app.port, { method: 'POST', path: '/api/link', headers: { 'X-Token': app.token }, body });
    assert.deepEqual(assertJson(res, 200, `link ${body}`), { ok: true }, `link ${body}`);
  }
  for (const body of badLink) {
    const res = await request(app.port, { method: 'POST', path: '/api/link', headers: { 'X-Token': app.token }, body });
    assert.deepEqual(assertJson(res, 400, `link ${body}`), { error: BAD_LINK }, `link ${body}`);
  }
  for (const body of badData) {
    const res = await request(app.port, { method: 'POST', path: '/api/link', headers: { 'X-Token': app.token }, body });
    assert.deepEqual(assertJson(res, 400, `link ${body}`), { error: BAD_DATA }, `link ${JSON.stringify(body)}`);
  }
  // GET reads a body like POST; a GET without one does not decode.
  const getWith = await request(app.port, { path: '/api/link', headers: { 'X-Token': app.token }, body: '{"url":"https://get.example/"}' });
  assert.deepEqual(assertJson(getWith, 200, 'GET with a body'), { ok: true });
  const getWithout = await request(app.port, { path: '/api/link', headers: { 'X-Token': app.token } });
  assert.deepEqual(assertJson(getWithout, 400, 'GET without a body'), { error: BAD_DATA });
  const expected = [...opens.map(([, u]) => [u]), ['https://get.example/']];
  await waitFor(() => xdgOpens().length >= expected.length, 15000, 'the xdg-open calls');
  await sleep(1000);
  assert.deepEqual(xdgOpens().map((a) => a).sort(), expected.sort(),
    'exactly the https addresses reached xdg-open, each as its one argument');
  assert.ok(!fs.existsSync(trap), 'no shell ran any part of an address');
});

test('"/alive" answers 204 to any method without a token; "/gosite" opens the site', async () => {
  for (const method of ['GET', 'POST', 'PUT', 'DELETE', 'PATCH', 'OPTIONS', 'HEAD']) {
    const res = await request(app.port, { method, path: '/alive', body: method === 'POST' ? 'x'.repeat(1000) : undefined });
    assert.equal(res.status, 204, `${method} /alive`);
    assert.equal(res.body, '', `${method} /alive has no body`);
    const t = await request(app.port, { method, path: '/alive', headers: { 'X-Token': 'bogus' } });
    assert.equal(t.status, 204, `${method} /alive with a bogus token`);
  }
  const before = xdgOpens().length;
  for (const method of ['GET', 'POST']) {
    const res = await request(app.port, { method, path: '/gosite' });
    assert.equal(res.status, 204, `${method} /gosite`);
    assert.equal(res.body, '');
  }
  await waitFor(() => xdgOpens().length >= before + 2, 5000, 'two xdg-open calls');
  await sleep(500);
  assert.deepEqual(xdgOpens().slice(before), [[SITE], [SITE]]);
  // A foreign host on /gosite opens nothing.
  assert.equal((await request(app.port, { path: '/gosite', host: `localhost:${app.port}` })).status, 403);
  await sleep(500);
  assert.equal(xdgOpens().length, before + 2);
});

test('keep-alive serves several requests on one connection; after a refusal the rest is not read', async () => {
  const two = await rawExchange(app.port, `GET /alive HTTP/1.1\r\nHost: ${host}\r\n\r\n`.repeat(2) +
    `GET /api/ping HTTP/1.1\r\nHost: ${host}\r\nX-Token: ${app.token}\r\nConnection: close\r\n\r\n`, { timeoutMs: 5000 });
  assert.equal((two.text.match(/^HTTP\/1\.1 204 /gm) || []).length, 2, 'two heartbeats answered');
  assert.match(two.text, /HTTP\/1\.1 200 [^]*\{"ok":true\}\n$/, 'then the ping');
  // A body dressed as a request must not be served as the next one once its request is refused.
  const before = xdgOpens().length;
  const hidden = `GET /gosite HTTP/1.1\r\nHost: ${host}\r\n\r\n`;
  const refusals = [
    ['no token', `POST /api/link HTTP/1.1\r\nHost: ${host}\r\n`],
    ['a foreign host', `POST /api/link HTTP/1.1\r\nHost: localhost:${app.port}\r\nX-Token: ${app.token}\r\n`],
    ['a refused method', `PUT /api/link HTTP/1.1\r\nHost: ${host}\r\nX-Token: ${app.token}\r\n`],
  ];
  for (const [what, head] of refusals) {
    const r = await rawExchange(app.port, `${head}Content-Length: ${hidden.length}\r\n\r\n${hidden}`, { timeoutMs: 5000 });
    assert.equal((r.text.match(/^HTTP\/1\.1 /gm) || []).length, 1, `${what}: one answer only`);
    assert.match(r.text, /^HTTP\/1\.1 40[35] /, what);
    assert.ok(r.closed, `${what}: the connection is closed after the refusal`);
  }
  await sleep(1500);
  assert.equal(xdgOpens().length, before, 'the hidden request opened nothing');
});
