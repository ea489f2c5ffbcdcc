// Jobs and job windows, the print-kit page in a real browser, and the stand-alone export.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { startApp, tempDir, waitFor, sleep, browserOptions } from './lib.mjs';
import { load } from '../js/load.mjs';

process.setMaxListeners(100);

const BAD_DATA = 'המידע שנשלח לא תקין';
const SAVE_FAILED = 'השמירה לא הצליחה';
const GONE = 'החלון הזה כבר לא פעיל. אפשר לפתוח אותו שוב מהתוכנה.';
const SUB = 'מכריז וכרטיסים';
const errorOf = (r) => (r.status === 400 ? JSON.parse(r.body).error : null);
const outDir = (app) => path.join(app.home, 'Documents', 'בינגו');

// The windows the program asked the browser to open: [{url, size}].
const windows = (app) => app.calls().filter((c) => c.prog === 'chromium' && c.args.some((a) => a.startsWith('--app=')))
  .map((c) => ({ url: c.args.find((a) => a.startsWith('--app=')).slice(6), size: c.args.find((a) => a.startsWith('--window-size=')) }));

// Makes a job through a route and gives the URL of the window opened for it.
async function openJob(app, route, body) {
  const before = windows(app).length;
  const r = await app.api(route, body);
  assert.equal(r.status, 200, r.body);
  assert.equal(r.body, '{"ok":true}\n');
  return waitFor(() => windows(app).length > before && windows(app)[before], 10000, 'the job window');
}
const pathOf = (url) => { const u = new URL(url); return u.pathname + u.search; };

// The argument texts of the page's unpacking and kit calls.
const kitCall = (html) => /Core\.kitParts\(Core\.unpack\(([\s\S]*)\), ([\s\S]*?)\);\n/.exec(html);

function game(extra = {}) {
  return { v: 1, kind: 'bingo', title: 'חנוכה', audience: '', theme: 'general', type: 'numbers', size: 5, free: true,
    cards: 4, perPage: 4, win: 'line', max: 75, seed: 777, items: [], ...extra };
}

describe('jobs and job windows', () => {
  let app;
  before(async () => { app = await startApp(); });
  after(async () => { await app.stop(); });

  test('/api/play opens the caller window; the page is the same on every load', async () => {
    const data = '{"packed" : "abc\\u05d0", "n": 7}';
    const w = await openJob(app, '/api/play', `{"data": ${data}}`);
    assert.match(w.url, new RegExp(`^http://127\\.0\\.0\\.1:${app.port}/play\\?job=[0-9a-f]{20}$`));
    assert.equal(w.size, '--window-size=1280,800');
    const a = await app.get(pathOf(w.url));
    const b = await app.get(pathOf(w.url));
    assert.equal(a.status, 200);
    assert.equal(a.headers['cache-control'], 'no-store');
    assert.equal(a.headers['x-frame-options'], 'DENY');
    assert.equal(a.body, b.body);
    assert.ok(a.body.includes(`Core.unpack(${data})`), 'the data bytes as sent');
    assert.ok(!a.body.includes('__DATA__'));
  });

  test('/api/print opens the kit window with auto=1; parts as sent, [] or null', async () => {
    const cases = [
      [{ data: game(), parts: ['board', 'cards'] }, '["board","cards"]'],
      [{ data: game(), parts: [] }, '[]'],
      [{ data: game() }, 'null'],
      [{ data: game(), parts: null }, 'null'],
      [{ parts: ['guide'] }, '["guide"]'],
    ];
    for (const [body, parts] of cases) {
      const w = await openJob(app, '/api/print', body);
      assert.match(w.url, new RegExp(`^http://127\\.0\\.0\\.1:${app.port}/kit\\?auto=1&job=[0-9a-f]{20}$`));
      assert.equal(w.size, '--window-size=1000,800');
      const page = await app.get(pathOf(w.url));
      assert.equal(page.status, 200);
      const m = kitCall(page.body);
      assert.ok(m, 'the kit call');
      assert.equal(m[1], 'data' in body ? JSON.stringify(body.data).replaceAll('<', '\\u003c') : 'null');
      assert.equal(m[2], parts, JSON.stringify(body));
    }
  });

  test('/api/play with {} gives the page null; markup in data cannot end the script', async () => {
    let w = await openJob(app, '/api/play', {});
    assert.ok((await app.get(pathOf(w.url))).body.includes('Core.unpack(null)'));
    w = await openJob(app, '/api/play', { data: { title: '</script><script>alert(1)</script>\u2028' } });
    const html = (await app.get(pathOf(w.url))).body;
    assert.ok(html.includes('"\\u003c/script>\\u003cscript>alert(1)\\u003c/script>\\u2028"'));
    assert.ok(!html.includes('alert(1)</script>'));
  });

  test('unknown, missing and malformed job ids answer the plain 404 text', async () => {
    for (const route of ['/play', '/kit']) {
      for (const q of ['', '?job=', '?job=00000000000000000000', '?job=../../etc/passwd', '?auto=1']) {
        const r = await app.get(route + q);
        assert.equal(r.status, 404, route + q);
        assert.equal(r.body, GONE + '\n');
        assert.match(r.headers['content-type'], /^text\/plain; charset=utf-8/);
      }
      const post = await app.get(route, { method: 'POST' });
      assert.equal(post.status, 404);
    }
  });

  test('bodies that do not decode make no job and open no window', async () => {
    await sleep(300);
    const before = windows(app).length;
    for (const body of ['', 'nope', '[1]', '{"data": ']) {
      assert.equal(errorOf(await app.api('/api/play', body)), BAD_DATA, body);
      assert.equal(errorOf(await app.api('/api/print', body)), BAD_DATA, body);
    }
    assert.equal(errorOf(await app.api('/api/print', { data: 1, parts: 'cards' })), BAD_DATA);
    assert.equal(errorOf(await app.api('/api/print', { data: 1, parts: [1] })), BAD_DATA);
    await sleep(1000);
    assert.equal(windows(app).length, before);
  });
});

describe('job windows without any browser', () => {
  test('/api/play still answers ok and falls back to the default browser', async () => {
    const bin = tempDir('marlune-bin-');
    // The stub programs need node and dirname; the browser is nowhere on this PATH.
    fs.symlinkSync(process.execPath, path.join(bin, 'node'));
    fs.symlinkSync('/usr/bin/dirname', path.join(bin, 'dirname'));
    const app = await startApp({ without: ['chromium'], path: bin });
    try {
      const r = await app.api('/api/play', { data: 1 });
      assert.equal(r.body, '{"ok":true}\n');
      const url = await waitFor(() => app.calls().map((c) => c.prog === 'xdg-open' && c.args[0]).find((u) => u && u.includes('/play?job=')), 10000, 'xdg-open');
      assert.equal((await app.get(pathOf(url))).status, 200);
    } finally { await app.stop(); }
  });

  test('an export is written even where no file manager can show it', async () => {
    const bin = tempDir('marlune-bin-');
    fs.symlinkSync(process.execPath, path.join(bin, 'node'));
    fs.symlinkSync('/usr/bin/dirname', path.join(bin, 'dirname'));
    const app = await startApp({ without: ['chromium', 'dbus-send'], path: bin });
    try {
      const r = await app.api('/api/export', { name: 'Alone', data: 1 });
      assert.equal(JSON.parse(r.body).path, path.join(outDir(app), `Alone - ${SUB}.html`));
      assert.ok(fs.statSync(JSON.parse(r.body).path).size > 1000);
    } finally { await app.stop(); }
  });
});

describe('the print-kit page in the browser', () => {
  let app, browser;
  before(async () => {
    app = await startApp();
    browser = await chromium.launch(browserOptions());
  });
  after(async () => { await browser.close(); await app.stop(); });

  test('shows the kit on a grey desk, keeps the heartbeat, without printing', async () => {
    const w = await openJob(app, '/api/print', { data: game({ title: 'חנוכה <b>' }), parts: ['guide', 'cards'] });
    const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
    const alive = [];
    page.on('request', (r) => { if (new URL(r.url()).pathname === '/alive') alive.push(Date.now()); });
    await page.addInitScript(() => { window.__printed = 0; window.print = () => { window.__printed++; }; });
    await page.goto(w.url.replace('auto=1&', ''));
    assert.equal(await page.title(), 'חנוכה <b> · ערכה להדפסה');
    assert.equal(await page.locator('.card').count(), 4);
    assert.deepEqual(await page.locator('.card .ch b').allTextContents(), Array(4).fill('חנוכה <b>'));
    // The cards come first whatever the order of the parts.
    assert.equal(await page.evaluate(() => document.body.firstElementChild.className), 'sheet');
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor), 'rgb(143, 151, 171)');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).direction), 'rtl');
    assert.equal(await page.evaluate(() => document.getElementById('kitcss').textContent.includes('@page')), true);
    await page.screenshot({ path: path.join(tempDir('marlune-shot-'), 'kit.png') });
    await sleep(5600);
    assert.ok(alive.length >= 1, 'a heartbeat within 5.6 s');
    assert.equal(await page.evaluate(() => window.__printed), 0);
    await page.close();
  });

  test('with auto=1 it prints 500 ms after loading and closes 200 ms after printing', async () => {
    const w = await openJob(app, '/api/print', { data: game(), parts: ['cards'] });
    const page = await browser.newPage();
    await page.addInitScript(() => {
      window.__log = [];
      window.print = () => window.__log.push(['print', performance.now()]);
      window.close = () => window.__log.push(['close', performance.now()]);
    });
    await page.goto(w.url);
    await page.waitForFunction(() => window.__log.length === 1, null, { timeout: 3000 });
    const [[what, at]] = await page.evaluate(() => window.__log);
    assert.equal(what, 'print');
    const loaded = await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventStart);
    assert.ok(at - loaded >= 490 && at - loaded < 1500, `printed ${at - loaded} ms after loading`);
    await sleep(300);
    assert.equal(await page.evaluate(() => window.__log.length), 1, 'no close before printing ends');
    const t = await page.evaluate(() => { window.dispatchEvent(new Event('afterprint')); return performance.now(); });
    await page.waitForFunction(() => window.__log.length === 2, null, { timeout: 2000 });
    const [, [closeWhat, closeAt]] = await page.evaluate(() => window.__log);
    assert.equal(closeWhat, 'close');
    assert.ok(closeAt - t >= 195 && closeAt - t < 1000, `closed ${closeAt - t} ms after printing`);
    await page.close();
  });

  test('a damaged packed form leaves the page empty, titled, and silent', async () => {
    const w = await openJob(app, '/api/print', { data: { packed: '!!!not base64', n: 3 } });
    const page = await browser.newPage();
    const alive = [];
    page.on('request', (r) => { if (new URL(r.url()).pathname === '/alive') alive.push(1); });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await page.goto(w.url.replace('auto=1&', ''));
    await sleep(5600);
    assert.equal(await page.title(), 'ערכת בינגו');
    assert.equal(await page.locator('.card, .sec').count(), 0);
    assert.equal(alive.length, 0);
    assert.equal(errors.length, 1);
    await page.close();
  });
});

describe('stand-alone export', () => {
  let app;
  before(async () => { app = await startApp(); });
  after(async () => { await app.stop(); });

  const exp = async (name, data) => {
    const r = await app.api('/api/export', { name, data });
    assert.equal(r.status, 200, r.body);
    return JSON.parse(r.body).path;
  };

  test('names: subtitle, counter, fallback, long and odd names', async () => {
    const cases = [
      ['Purim', `Purim - ${SUB}.html`],
      ['Purim', `Purim - ${SUB} (2).html`],
      ['', `Marlune - ${SUB}.html`],
      ['???', `Marlune - ${SUB} (2).html`],
      ['a/b\\c', `a b c - ${SUB}.html`],
      ['א'.repeat(100), `${'א'.repeat(60)} - ${SUB}.html`],
      ['\u200f\u202eמשחק', `\u200f\u202eמשחק - ${SUB}.html`],
    ];
    for (const [name, want] of cases) {
      const p = await exp(name, 1);
      assert.equal(path.dirname(p), outDir(app));
      assert.equal(path.basename(p), want);
    }
    // 60 emoji are 240 bytes: the game's name gives way so the whole name fits, subtitle whole.
    for (let i = 0; i < 2; i++) {
      const base = path.basename(await exp('😀'.repeat(10000), 1));
      assert.ok(Buffer.byteLength(base) <= 255, base);
      assert.ok(base.endsWith(i ? ` - ${SUB} (2).html` : ` - ${SUB}.html`), base);
      assert.match(base, /^(😀)+ - /u);
    }
  });

  test('the file is the caller page of a job with the same data; markup stays inside strings', async () => {
    const data = { title: '</script><b>x</b>', n: 1.5 };
    const p = await exp('same', data);
    const w = await openJob(app, '/api/play', { data });
    const served = await app.get(pathOf(w.url));
    assert.equal(fs.readFileSync(p, 'utf8'), served.body);
    assert.ok(served.body.includes('\\u003c/script>\\u003cb>x\\u003c/b>'));
    assert.ok(!served.body.includes('__TOKEN__') && !served.body.includes(app.token));
    await waitFor(() => app.calls().some((c) => c.prog === 'dbus-send' && c.args.some((a) => a.includes('same%20-%20'))), 5000, 'the file shown');
    assert.equal(fs.statSync(p).mode & 0o777, 0o644);
  });

  test('bodies that do not decode, and a folder that cannot be written', async () => {
    for (const body of ['', 'nope', '{"name": 1}', '{"name":"x","data":']) {
      assert.equal(errorOf(await app.api('/api/export', body)), BAD_DATA, body);
    }
    let frozen = true;
    try { execFileSync('chattr', ['+i', outDir(app)], { stdio: 'ignore' }); } catch { frozen = false; }
    if (!frozen) return;
    try {
      assert.equal(errorOf(await app.api('/api/export', { name: 'Purim', data: 1 })), SAVE_FAILED);
    } finally { execFileSync('chattr', ['-i', outDir(app)]); }
    assert.ok(!fs.readdirSync(outDir(app)).some((f) => f.includes('(3)')));
  });

  test('opened from disk with no program running, it shows the unpacked game', async () => {
    const { Core } = load();
    const packed = JSON.parse(JSON.stringify(Core.pack(game({ title: 'פורים שמח' }))));
    assert.ok(packed.packed && !JSON.stringify(packed).includes('פורים'));
    const p = await exp('פורים שמח', packed);
    await app.stop();
    const browser = await chromium.launch(browserOptions());
    try {
      const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
      const requests = [];
      page.on('request', (r) => requests.push(r.url()));
      await page.goto(pathToFileURL(p).href);
      await sleep(500);
      assert.equal(await page.locator('#gameTitle').textContent(), 'פורים שמח');
      assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
      await page.screenshot({ path: path.join(tempDir('marlune-shot-'), 'export.png') });
      assert.deepEqual(requests.filter((u) => !u.startsWith('file:') && !u.startsWith('data:')), []);
    } finally { await browser.close(); }
  });
});
