// Starts the real program for a test: a temporary home, stub desktop programs first on PATH,
// and helpers to talk to it over real HTTP.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const bin = process.env.MARLUNE_BIN || path.join(root, 'build/marlune');
export const stubDir = path.join(here, 'stubs');
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A fresh temporary folder, removed when the test process ends.
export function tempDir(prefix = 'marlune-') {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  process.on('exit', () => { try { fs.rmSync(d, { recursive: true, force: true }); } catch {} });
  return d;
}

// The lines the stub programs recorded: [{prog, args}].
export function stubCalls(logFile) {
  if (!fs.existsSync(logFile)) return [];
  return fs.readFileSync(logFile, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

// Waits until pred() gives a truthy value, polling every 50 ms; throws after timeoutMs.
export async function waitFor(pred, timeoutMs = 10000, what = 'condition') {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await pred();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A raw HTTP request with full control of the Host header. Resolves {status, headers, body}.
export function request(port, { method = 'GET', path: p = '/', host, headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const h = { ...headers };
    h.Host = host === undefined ? `127.0.0.1:${port}` : host;
    if (body !== undefined && h['Content-Length'] === undefined) h['Content-Length'] = Buffer.byteLength(body);
    const req = http.request({ host: '127.0.0.1', port, method, path: p, headers: h, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8'), raw: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// Starts the program. Options:
//   home: a folder to use as HOME (a fresh one by default)
//   env: more environment values
//   path: PATH to use after the stub folder (default: the current PATH)
//   without: names of stub programs to leave out, e.g. ['chromium'] (default: none); without
//            the chromium stub the window is learned from the fallback's xdg-open call
//   waitWindow: wait for the window opener's call and learn the port from it (default true)
// Gives {proc, port, base, token, home, log, calls(), exited, get(), api(), stop()}.
export async function startApp(opts = {}) {
  const home = opts.home || tempDir('marlune-home-');
  const log = path.join(home, '.stub-calls.jsonl');
  let stubs = stubDir;
  const without = opts.without || [];
  if (without.length) {
    stubs = tempDir('marlune-stubs-');
    for (const f of fs.readdirSync(stubDir)) {
      if (!without.includes(f)) fs.symlinkSync(path.join(stubDir, f), path.join(stubs, f));
    }
  }
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    PATH: `${stubs}:${opts.path ?? process.env.PATH}`,
    MARLUNE_STUB_LOG: log,
    ...(opts.env || {}),
  };
  const proc = spawn(bin, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  proc.stdout.on('data', () => {});
  const exited = new Promise((r) => proc.on('exit', (code, signal) => r({ code, signal, at: Date.now() })));
  process.on('exit', () => { try { proc.kill('SIGKILL'); } catch {} });
  const app = {
    proc, home, log, exited, startedAt: Date.now(),
    get stderr() { return stderr; },
    calls: () => stubCalls(log),
  };
  if (opts.waitWindow === false) return app;
  const url = await waitFor(() => {
    const calls = stubCalls(log);
    const c = calls.find((x) => x.prog === 'chromium' && x.args.some((a) => a.startsWith('--app=')));
    if (c) return c.args.find((a) => a.startsWith('--app=')).slice(6);
    const o = without.includes('chromium') && calls.find((x) => x.prog === 'xdg-open' && /^http:/.test(x.args[0] || ''));
    return o && o.args[0];
  }, 15000, 'the window opener');
  const u = new URL(url);
  app.port = Number(u.port);
  app.base = `http://127.0.0.1:${app.port}`;
  const page = await request(app.port, { path: '/' });
  const m = /var TOKEN = "([0-9a-f]+)"/.exec(page.body);
  app.token = m ? m[1] : '';
  app.get = (p, o = {}) => request(app.port, { ...o, path: p });
  // An API call with the token; body is an object (sent as JSON) or a string (sent as is).
  app.api = (p, body, o = {}) => request(app.port, {
    method: 'POST', path: p, ...o,
    headers: { 'X-Token': app.token, ...(o.headers || {}) },
    body: body === undefined ? undefined : (typeof body === 'string' ? body : JSON.stringify(body)),
  });
  app.stop = async () => { if (proc.exitCode === null && proc.signalCode === null) { proc.kill('SIGKILL'); await exited; } };
  return app;
}

// Launch options for Debian's Chromium under playwright-core, as root on this machine.
export function browserOptions(extra = {}) {
  return {
    executablePath: process.env.MARLUNE_REAL_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run', '--disable-quic', '--disable-sync'],
    ...extra,
  };
}
