// Bad input against the real program: bodies past the 40 MiB cap, malformed HTTP, headers that
// never end, slow clients, invalid UTF-8, NUL bytes and megabyte-long JSON values. Each gets its
// refusal or the server's plain error, the program keeps serving, and nothing is written.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { startApp, request, sleep, tempDir, waitFor } from './lib.mjs';
import {
  rawExchange, parseAnswer, streamBody, snapshot, alive, BAD_DATA, BODY_CAP,
} from './shell-lib.mjs';

const tmp = tempDir('marlune-tmp-');
const app = await startApp({ env: { TMPDIR: tmp } });
test.after(() => app.stop());
const host = `127.0.0.1:${app.port}`;
const before = snapshot(app.home, [app.log]);
const xdgOpens = () => app.calls().filter((c) => c.prog === 'xdg-open').map((c) => c.args);
const link = (body) => request(app.port, { method: 'POST', path: '/api/link', headers: { 'X-Token': app.token }, body });

// The program still answers, with the same token as at start.
async function stillServing(what) {
  assert.ok(alive(app), `${what}: the process is running`);
  const ping = await request(app.port, { path: '/api/ping', headers: { 'X-Token': app.token } });
  assert.equal(ping.body, '{"ok":true}\n', `${what}: ping`);
  const page = await request(app.port, { path: '/' });
  assert.ok(page.body.includes(`var TOKEN = "${app.token}"`), `${what}: the same page`);
}

function assertBadData(a, what) {
  assert.ok(a, `${what}: an answer came`);
  assert.equal(a.status, 400, `${what}: status`);
  assert.equal(a.headers['content-type'], 'application/json; charset=utf-8', `${what}: Content-Type`);
  assert.equal(a.headers['cache-control'], 'no-store', `${what}: Cache-Control`);
  assert.deepEqual(JSON.parse(a.body), { error: BAD_DATA }, `${what}: body`);
}

const apiHead = (len, extra = '') =>
  `POST /api/link HTTP/1.1\r\nHost: ${host}\r\nX-Token: ${app.token}\r\n${extra}` +
  (len === null ? 'Transfer-Encoding: chunked' : `Content-Length: ${len}`);

// A body that opens {"url":"https:// and then runs on with letters.
const prefix = Buffer.from('{"url":"https://');
const letters = (i, n) => {
  const b = Buffer.alloc(n, 'a');
  if (i < prefix.length) prefix.copy(b, 0, i, Math.min(prefix.length, i + n));
  return b;
};

test('a JSON value that does not end within 41,943,040 bytes gets 400 "המידע שנשלח לא תקין"', async () => {
  // The client keeps sending its body while the answer comes, as a browser uploading does; the
  // answer must reach it every time, not only when the close happens to come late. Hence a few
  // rounds of each.
  for (let round = 1; round <= 4; round++) {
    // A declared length over the cap: refused from the header, before the body is read.
    const declared = await streamBody(app.port, apiHead(BODY_CAP + 1), BODY_CAP + 1, letters);
    assertBadData(declared.answer, `round ${round}, Content-Length one byte over the cap (${declared.error || 'no error'})`);
    // A chunked body running past the cap.
    const chunked = await streamBody(app.port, apiHead(null), BODY_CAP + (2 << 20), letters, { chunked: true });
    assertBadData(chunked.answer, `round ${round}, a chunked body past the cap (${chunked.error || 'no error'})`);
  }
  // A declared 400 MiB with only the start of the body ever sent.
  const huge = await rawExchange(app.port, apiHead(10 * BODY_CAP) + '\r\n\r\n{"url":"https://', { timeoutMs: 5000 });
  assertBadData(parseAnswer(huge.text), 'Content-Length of 400 MiB');
  // The value's last byte exactly at the cap still decodes; one byte later it does not.
  const closing = (total) => (i, n) => {
    const b = letters(i, n);
    for (const [at, c] of [[total - 2, 0x22], [total - 1, 0x7d]]) if (at >= i && at < i + n) b[at - i] = c;
    return b;
  };
  const fits = await streamBody(app.port, apiHead(BODY_CAP), BODY_CAP, closing(BODY_CAP));
  assert.equal(fits.answer?.status, 200, 'a value ending at byte 41,943,040');
  assert.deepEqual(JSON.parse(fits.answer.body), { ok: true });
  const over = await streamBody(app.port, apiHead(BODY_CAP + 1), BODY_CAP + 1, closing(BODY_CAP + 1));
  assertBadData(over.answer, 'a value ending at byte 41,943,041');
  const fitsChunked = await streamBody(app.port, apiHead(null), BODY_CAP, closing(BODY_CAP), { chunked: true });
  assert.equal(fitsChunked.answer?.status, 200, 'a chunked value ending at byte 41,943,040');
  // A short value padded with blanks up to the cap opens its address.
  const pad = Buffer.from('{"url":"https://fits.example/"}');
  const padded = await streamBody(app.port, apiHead(BODY_CAP), BODY_CAP, (i, n) => {
    const b = Buffer.alloc(n, ' ');
    if (i === 0) pad.copy(b);
    return b;
  });
  assert.equal(padded.answer?.status, 200, 'a short value padded to the cap');
  await waitFor(() => xdgOpens().some((a) => a[0] === 'https://fits.example/'), 5000, 'the padded address opened');
  await stillServing('after the bodies over the cap');
});

test('malformed requests get the plain 4xx error or are closed, and the program serves on', async () => {
  const cases = [
    ['a garbage request line', 'GARBAGE\r\n\r\n'],
    ['a request line without a target', 'GET\r\n\r\n'],
    ['a version that is not HTTP', 'GET / FTP/1.1\r\n\r\n'],
    ['binary bytes', Buffer.from([0, 1, 2, 3, 255, 254, 13, 10, 13, 10])],
    ['a header line without a colon', `GET / HTTP/1.1\r\nHost ${host}\r\n\r\n`],
    ['a NUL in a header value', `GET / HTTP/1.1\r\nHost: ${host}\r\nX-A: a\u0000b\r\n\r\n`],
    ['a length that is not a number', `POST /api/link HTTP/1.1\r\nHost: ${host}\r\nX-Token: ${app.token}\r\nContent-Length: abc\r\n\r\n{}`],
    ['two different lengths', `POST /api/link HTTP/1.1\r\nHost: ${host}\r\nX-Token: ${app.token}\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}`],
    ['a negative length', `POST /api/link HTTP/1.1\r\nHost: ${host}\r\nX-Token: ${app.token}\r\nContent-Length: -5\r\n\r\n{}`],
    ['a request line of 2 MiB', `GET /${'a'.repeat(2 << 20)} HTTP/1.1\r\nHost: ${host}\r\n\r\n`],
    ['a header value of 2 MiB', `GET / HTTP/1.1\r\nHost: ${host}\r\nX-Junk: ${'b'.repeat(2 << 20)}\r\n\r\n`],
    ['200,000 header lines', `GET / HTTP/1.1\r\nHost: ${host}\r\n${'X-H: v\r\n'.repeat(200000)}\r\n`],
  ];
  for (const [what, bytes] of cases) {
    const r = await rawExchange(app.port, bytes, { timeoutMs: 12000 });
    const a = parseAnswer(r.text);
    if (a) {
      assert.ok(a.status >= 400 && a.status < 500, `${what}: status ${a.status}`);
      assert.equal(a.headers['content-type'], 'text/plain; charset=utf-8', `${what}: a plain error`);
      assert.match(a.body, /^\d{3} [A-Za-z ]+\n$/, `${what}: the error's text and a line feed`);
    } else {
      assert.equal(r.text, '', `${what}: no half answer`);
    }
    assert.ok(r.closed, `${what}: the connection is closed, not left hanging`);
    await stillServing(what);
  }
  // The plain cases are answered, not only closed.
  for (const bytes of ['GARBAGE\r\n\r\n', `GET / HTTP/1.1\r\nHost ${host}\r\n\r\n`]) {
    const a = parseAnswer((await rawExchange(app.port, bytes)).text);
    assert.equal(a?.status, 400, `${JSON.stringify(bytes.slice(0, 20))} gets 400`);
    assert.equal(a.body, '400 Bad Request\n');
  }
});

test('a body that cannot be read as chunks is answered with 400, not dropped', async () => {
  const bodies = [
    ['a chunk size that is not hex', 'zz\r\n{"url":"https://chunk.example/"}\r\n0\r\n\r\n'],
    ['a chunk longer than its size', '3\r\n{"url":"https://chunk.example/"}\r\n0\r\n\r\n'],
  ];
  for (const [what, body] of bodies) {
    const r = await rawExchange(app.port, apiHead(null) + '\r\n\r\n' + body, { timeoutMs: 5000 });
    const a = parseAnswer(r.text);
    assert.equal(a?.status, 400, `${what}: got ${JSON.stringify(r.text.slice(0, 60))}`);
    // Either the body that does not decode, or the server's plain error for a broken request.
    if (a.headers['content-type'].startsWith('application/json')) assertBadData(a, what);
    else assert.equal(a.body, '400 Bad Request\n', what);
    await stillServing(what);
  }
});

test('headers that never end: the connection is dropped after about 10 s while others are served', async () => {
  const t0 = Date.now();
  // One byte a second never finishes the header; nothing at all is sent on the second.
  const dripping = rawExchange(app.port, [`GET /alive HTTP/1.1\r\nHost: ${host}\r\nX-Slow: `, ...'abcdefghijklmnopqrstuvwxyz'],
    { gapMs: 1000, timeoutMs: 30000 });
  const silent = rawExchange(app.port, [], { timeoutMs: 30000 });
  const many = Array.from({ length: 30 }, () => rawExchange(app.port, `POST /api/link HTTP/1.1\r\nHost: ${host}\r\n`, { timeoutMs: 30000 }));
  const lags = [];
  while (Date.now() - t0 < 8000) {
    const s = Date.now();
    const r = await request(app.port, { path: '/api/ping', headers: { 'X-Token': app.token } });
    assert.equal(r.status, 200);
    lags.push(Date.now() - s);
    await sleep(250);
  }
  assert.ok(Math.max(...lags) < 1000, `others are served meanwhile (slowest ${Math.max(...lags)} ms)`);
  for (const [what, p] of [['one byte a second', dripping], ['nothing sent', silent], ['30 unfinished headers', Promise.all(many)]]) {
    const rs = [].concat(await p);
    for (const r of rs) {
      assert.ok(r.closed, `${what}: dropped`);
      assert.ok(r.closedAfterMs > 9500 && r.closedAfterMs < 12500, `${what}: dropped after ${r.closedAfterMs} ms`);
      const a = parseAnswer(r.text);
      assert.ok(!a || a.status >= 400, `${what}: nothing is served for an unfinished header`);
    }
  }
  await stillServing('after the unfinished headers');
});

test('slow clients: a body sent a byte at a time and a client that never reads block no one', async () => {
  const body = '{"url":"https://slow.example/"}';
  const slow = rawExchange(app.port, [apiHead(Buffer.byteLength(body)) + '\r\n\r\n', ...body], { gapMs: 100, timeoutMs: 20000 });
  // Pipelined page requests whose answers are never read.
  const stuck = net.connect({ host: '127.0.0.1', port: app.port });
  stuck.pause();
  await new Promise((r) => stuck.once('connect', r));
  stuck.write(`GET / HTTP/1.1\r\nHost: ${host}\r\n\r\n`.repeat(2000));
  const t0 = Date.now();
  let served = 0;
  while (Date.now() - t0 < 2500) {
    const s = Date.now();
    const r = await request(app.port, { path: '/api/ping', headers: { 'X-Token': app.token } });
    assert.equal(r.status, 200);
    assert.ok(Date.now() - s < 1000, 'a ping waits for no slow client');
    served++;
  }
  assert.ok(served > 5);
  const a = parseAnswer((await slow).text);
  assert.equal(a?.status, 200, 'the slow body is answered once complete');
  assert.deepEqual(JSON.parse(a.body), { ok: true });
  await waitFor(() => xdgOpens().some((x) => x[0] === 'https://slow.example/'), 5000, 'the slow address opened');
  stuck.destroy();
  await stillServing('after the slow clients');
});

test('invalid UTF-8, NUL bytes and megabyte-long values in JSON members', async () => {
  const MB = 1 << 20;
  const b = (...parts) => Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p) : Buffer.from(p))));
  const refused = [
    ['a stray continuation byte', b('{"url":"https://x.example/', [0x80], '"}')],
    ['a byte that never occurs in UTF-8', b('{"url":"https://x.example/', [0xff], '"}')],
    ['an overlong slash', b('{"url":"https://x.example/', [0xc0, 0xaf], '"}')],
    ['an encoded surrogate', b('{"url":"https://x.example/', [0xed, 0xa0, 0x80], '"}')],
    ['a cut sequence', b('{"url":"https://x.example/', [0xe2, 0x82], '"}')],
    ['invalid UTF-8 in a member name', b('{"', [0xff], '":1,"url":"https://x.example/"}')],
    ['a raw NUL inside the text', b('{"url":"https://x.example/', [0], '--evil"}')],
    ['a NUL before the value', b([0], '{"url":"https://x.example/"}')],
    ['a NUL between members', b('{"url":"https://x.example/"', [0], '}')],
    ['a megabyte-long number', '{"url":' + '1'.repeat(MB) + '}'],
    ['a megabyte of nesting', '{"url":' + '['.repeat(MB / 2) + ']'.repeat(MB / 2) + '}'],
    ['a megabyte of unclosed nesting', '{"url":' + '['.repeat(MB)],
    ['a megabyte-long unterminated text', '{"url":"https://' + 'a'.repeat(MB)],
    ['a megabyte of escapes', '{"url":"https://' + '\\'.repeat(MB + 1) + '"}'],
  ];
  for (const [what, body] of refused) {
    const res = await link(body);
    assertBadData(res, what);
    await stillServing(what);
  }
  const accepted = [
    ['a megabyte-long address', '{"url":"https://' + 'a'.repeat(MB) + '"}', null],
    ['a megabyte of Hebrew in the address', '{"url":"https://x.example/' + 'ב'.repeat(MB / 2) + '"}', null],
    ['a megabyte-long member beside the address', `{"junk":"${'j'.repeat(MB)}","url":"https://beside.example/"}`, 'https://beside.example/'],
    ['a megabyte-long member name', `{"${'n'.repeat(MB)}":0,"url":"https://name.example/"}`, 'https://name.example/'],
    ['a NUL after the value', b('{"url":"https://nul-after.example/"}', [0], 'anything'), 'https://nul-after.example/'],
    ['invalid UTF-8 after the value', b('{"url":"https://utf-after.example/"}', [0xff, 0xfe]), 'https://utf-after.example/'],
  ];
  for (const [what, body] of accepted) {
    const res = await link(body);
    assert.equal(res.status, 200, `${what}: status`);
    assert.deepEqual(JSON.parse(res.body), { ok: true }, what);
    await stillServing(what);
  }
  await waitFor(() => ['https://beside.example/', 'https://name.example/', 'https://nul-after.example/', 'https://utf-after.example/']
    .every((u) => xdgOpens().some((a) => a.length === 1 && a[0] === u)), 8000, 'the accepted addresses opened');
  // An escaped NUL decodes to a text with a NUL in it: the desktop gets that whole text or
  // nothing, never the part before the NUL.
  const res = await link('{"url":"https://cut.example/\\u0000--and-more"}');
  assert.ok(res.status === 200 || res.status === 400, `escaped NUL: status ${res.status}`);
  await sleep(1500);
  const cut = xdgOpens().filter((a) => a.some((x) => x.startsWith('https://cut.example/')));
  assert.deepEqual(cut, [], 'an address cut at its NUL reached the desktop');
  for (const args of xdgOpens()) {
    assert.equal(args.length, 1, 'xdg-open always gets exactly one argument');
    assert.ok(args[0].startsWith('https://'), 'only https addresses reach the desktop');
  }
});

test('bad input wrote nothing: the home and temporary folders are as at start', async () => {
  await stillServing('at the end');
  assert.deepEqual(snapshot(app.home, [app.log]), before, 'nothing new under HOME');
  assert.deepEqual(fs.readdirSync(tmp), [], 'nothing in the temporary folder');
  assert.ok(!fs.existsSync(path.join(app.home, 'Documents')), 'no output folder was made');
});
