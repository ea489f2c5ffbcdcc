// Helpers of the shell tests: raw sockets, stand-in programs on the preferred port, and the
// timing of the process's end.
import net from 'node:net';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { startApp, request, sleep } from './lib.mjs';

// Every started program and temporary folder adds an exit listener to this process.
process.setMaxListeners(100);

export const PREFERRED = 47842;
export const BAD_DATA = 'המידע שנשלח לא תקין';
export const BAD_LINK = 'קישור לא תקין';
export const NOT_BUILT = 'האפשרות הזאת עדיין לא זמינה בגרסה הזאת';
export const BODY_CAP = 41943040;
export const SITE = 'https://kavlor.example/';

// Resolves when the socket can take more, or has closed.
function drained(sock) {
  return new Promise((resolve) => {
    const done = () => { sock.off('drain', done); sock.off('close', done); resolve(); };
    sock.on('drain', done);
    sock.on('close', done);
  });
}

// Sends raw bytes (a string, a Buffer, or a list of them sent with pauses of gapMs) and gathers
// everything that comes back until the server closes the connection or timeoutMs passes.
// Resolves {text, raw, closed, closedAfterMs, error}.
export function rawExchange(port, pieces, { timeoutMs = 15000, gapMs = 0 } = {}) {
  const list = Array.isArray(pieces) ? pieces : [pieces];
  return new Promise((resolve) => {
    const chunks = [];
    const t0 = Date.now();
    let done = false;
    let error = null;
    const sock = net.connect({ host: '127.0.0.1', port });
    const finish = (closed) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      sock.destroy();
      const raw = Buffer.concat(chunks);
      resolve({ raw, text: raw.toString('latin1'), closed, closedAfterMs: Date.now() - t0, error });
    };
    const timer = setTimeout(() => finish(false), timeoutMs);
    sock.on('data', (c) => chunks.push(c));
    sock.on('end', () => finish(true));
    sock.on('close', () => finish(true));
    sock.on('error', (e) => { error = e.code; });
    sock.on('connect', async () => {
      for (const p of list) {
        if (done || sock.destroyed) return;
        if (!sock.write(p)) await drained(sock);
        if (gapMs) await sleep(gapMs);
      }
    });
  });
}

// The status line, headers and body of the first HTTP answer in a raw text (latin1).
export function parseAnswer(text) {
  const m = /^HTTP\/1\.[01] (\d{3})[^\r]*\r\n([\s\S]*?)\r\n\r\n([\s\S]*)$/.exec(text);
  if (!m) return null;
  const headers = {};
  for (const line of m[2].split('\r\n')) {
    const i = line.indexOf(':');
    headers[line.slice(0, i).trim().toLowerCase()] = line.slice(i + 1).trim();
  }
  let body = m[3];
  if (headers['content-length'] !== undefined) body = body.slice(0, Number(headers['content-length']));
  return { status: Number(m[1]), headers, body: Buffer.from(body, 'latin1').toString('utf8') };
}

// Sends a body of totalBytes over a raw socket, in pieces of 1 MiB, reading the answer while
// still writing, as a browser does. head: the request and header lines without the blank line
// that ends them; piece(i, n): the n body bytes from offset i. Stops writing once an answer has
// come. Resolves {text, answer, error}.
export function streamBody(port, head, totalBytes, piece, { timeoutMs = 60000, chunked = false } = {}) {
  return new Promise((resolve) => {
    const chunks = [];
    let done = false;
    let error = null;
    const sock = net.connect({ host: '127.0.0.1', port });
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      sock.destroy();
      const raw = Buffer.concat(chunks);
      resolve({ text: raw.toString('latin1'), answer: parseAnswer(raw.toString('latin1')), error });
    };
    const timer = setTimeout(finish, timeoutMs);
    sock.on('data', (c) => {
      chunks.push(c);
      const a = parseAnswer(Buffer.concat(chunks).toString('latin1'));
      if (a && a.headers['content-length'] !== undefined &&
          Buffer.byteLength(a.body) >= Number(a.headers['content-length'])) finish();
    });
    sock.on('end', finish);
    sock.on('close', finish);
    sock.on('error', (e) => { error = e.code; });
    sock.on('connect', async () => {
      if (!sock.write(head + '\r\n\r\n')) await drained(sock);
      const step = 1 << 20;
      for (let i = 0; i < totalBytes && !done && !sock.destroyed; i += step) {
        const n = Math.min(step, totalBytes - i);
        const data = piece(i, n);
        const out = chunked ? Buffer.concat([Buffer.from(n.toString(16) + '\r\n'), data, Buffer.from('\r\n')]) : data;
        if (!sock.write(out)) await drained(sock);
      }
      if (chunked && !done && !sock.destroyed) sock.write('0\r\n\r\n');
    });
  });
}

// A plain HTTP server on 127.0.0.1:port that records every request. handle(req, body, res)
// answers; by default the text "hello". Resolves {server, port, requests, close()}.
export function holdPort(port, handle) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      requests.push({ method: req.method, url: req.url, headers: req.headers, body, at: Date.now() });
      if (handle) handle(req, body, res);
      else { res.writeHead(200, { 'Content-Type': 'text/plain' }); res.end('hello'); }
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve({
      server, port: server.address().port, requests,
      close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(() => r()); }),
    }));
  });
}

// Whether something accepts connections on 127.0.0.1:port.
export function portOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port });
    s.on('connect', () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
  });
}

// Holds the preferred port with an unrelated program for the rest of this test file, so that
// several copies of the program can run side by side, each on a port of the system's choosing.
let holder = null;
export async function startBeside(opts = {}) {
  if (!holder) holder = holdPort(PREFERRED);
  await holder;
  const app = await startApp(opts);
  assert.notEqual(app.port, PREFERRED, 'a copy started beside the holder moves off the preferred port');
  return app;
}
export async function releaseHolder() {
  if (holder) { const h = holder; holder = null; await (await h).close(); }
}

// A request whose moment of arrival is known within the span [sentAt, answeredAt].
export async function timedRequest(port, opts) {
  const sentAt = Date.now();
  const r = await request(port, opts);
  return { ...r, sentAt, answeredAt: Date.now() };
}

// Checks that the process ended with status 0 between 45 and 50 s after the last sign of life,
// known to lie between last.sentAt and last.answeredAt.
export async function expectIdleExit(app, last, what = 'idle exit') {
  const ex = await app.exited;
  assert.equal(ex.code, 0, `${what}: exit status`);
  const early = (ex.at - last.sentAt) / 1000;
  const late = (ex.at - last.answeredAt) / 1000;
  assert.ok(early > 44.8, `${what}: ended ${early.toFixed(2)} s after the last request, before 45 s`);
  assert.ok(late < 51, `${what}: ended ${late.toFixed(2)} s after the last request, after 50 s`);
  return (ex.at - last.answeredAt) / 1000;
}

// Whether the process is still running.
export const alive = (app) => app.proc.exitCode === null && app.proc.signalCode === null;

// Every file under dir with its size and modification time, except the stub log; for checking
// that bad input writes nothing.
export function snapshot(dir, skip = []) {
  const out = {};
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (skip.includes(p)) continue;
      if (e.isDirectory()) { out[p + '/'] = 'dir'; walk(p); } else {
        const st = fs.statSync(p);
        out[p] = `${st.size}:${st.mtimeMs}`;
      }
    }
  };
  walk(dir);
  return out;
}
