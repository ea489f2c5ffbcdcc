// PDF output: a real print of a real kit through headless Chromium, the size rule with a
// stand-in browser, and the answers without any browser.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startApp, tempDir, waitFor, sleep } from './lib.mjs';

process.setMaxListeners(100);

const BAD_DATA = 'המידע שנשלח לא תקין';
const NO_BROWSER = 'לשמירה כ-PDF צריך את הדפדפן Edge שמגיע עם ווינדוס. אפשר להשתמש ב"הדפסה" ולבחור שם "Microsoft Print to PDF".';
const PDF_FAILED = 'שמירת ה-PDF לא הצליחה. אפשר להשתמש ב"הדפסה" ולבחור שם "Microsoft Print to PDF".';
const CREDIT = 'הוכן בחינם בתוכנה';
const errorOf = (r) => (r.status === 400 ? JSON.parse(r.body).error : null);
const outDir = (app) => path.join(app.home, 'Documents', 'בינגו');

const pages = (file) => Number(/^Pages:\s+(\d+)$/m.exec(execFileSync('pdfinfo', [file]).toString())[1]);
// The text of one page, without the direction marks that pdftotext puts around Hebrew runs.
const pageText = (file, n) => execFileSync('pdftotext', ['-f', String(n), '-l', String(n), file, '-']).toString()
  .replace(/[\u200e\u200f\u202a-\u202e]/g, '');

function pairsGame(cards = 30, perPage = 2) {
  const words = ['סביבון', 'חנוכייה', 'לביבה', 'סופגנייה', 'נר', 'שמן', 'מכבים', 'נס', 'גלגל', 'מתנה',
    'אור', 'שמש', 'בית', 'ספר', 'ירושלים', 'מקדש', 'יהודה', 'חשמונאי', 'כד', 'פך', 'מנורה', 'אש', 'חג',
    'ערב', 'משפחה', 'שיר', 'ריבה', 'כסף', 'ממתק', 'קופסה'];
  return {
    v: 1, kind: 'bingo', title: 'חנוכה שמח', audience: 'כיתה ג', theme: 'general', type: 'pairs',
    size: 5, free: true, cards, perPage, win: 'line', max: 75, seed: 12345,
    items: words.map((w, i) => ({ t: w, c: `שאלה ${i + 1}: מה מתאים ל${w}?` })),
  };
}

describe('PDF through the real browser', () => {
  let app;
  before(async () => { app = await startApp(); });
  after(async () => { await app.stop(); });

  const pdf = async (name, parts, data = pairsGame()) => {
    const r = await app.api('/api/pdf', { name, data, parts });
    assert.equal(r.status, 200, r.body);
    return JSON.parse(r.body).path;
  };

  test('a 30-card pairs kit, two cards a sheet, all five parts', async () => {
    const all = ['cards', 'caller', 'slips', 'board', 'guide'];
    const file = await pdf('חנוכה שמח', all);
    assert.equal(file, path.join(outDir(app), 'חנוכה שמח.pdf'));
    assert.ok(!fs.existsSync(file + '.part.pdf'));

    // Each part alone, to know how many pages each one takes.
    const alone = {};
    for (const p of all) alone[p] = pages(await pdf('part ' + p, [p]));
    assert.equal(alone.cards, 15);
    for (const p of all) assert.ok(alone[p] >= 1, p);
    const total = pages(file);
    assert.equal(total, 15 + alone.caller + alone.slips + alone.board + alone.guide);

    for (let s = 1; s <= 15; s++) {
      const t = pageText(file, s);
      assert.ok(t.includes(`כרטיס ${2 * s - 1}`) && t.includes(`כרטיס ${2 * s}`), `sheet ${s}`);
      assert.ok(t.includes('חנוכה שמח'), `title on sheet ${s}`);
    }
    assert.ok(pageText(file, 9).includes('כרטיס 17'));
    assert.ok(pageText(file, 16).includes('רשימת קריאה למכריז'));
    assert.ok(pageText(file, total).includes('איך משחקים'));
    for (let n = 1; n <= total; n++) assert.ok(pageText(file, n).includes(CREDIT), `credit on page ${n}`);

    const shots = tempDir('marlune-pdfpng-');
    execFileSync('pdftoppm', ['-png', '-r', '50', '-f', '1', '-l', '1', file, path.join(shots, 'p')]);
    execFileSync('pdftoppm', ['-png', '-r', '50', '-f', '16', '-l', '16', file, path.join(shots, 'p')]);
    assert.equal(fs.readdirSync(shots).length, 2);

    // The finished file is opened in the PDF program, not shown in the folder.
    await waitFor(() => app.calls().some((c) => c.prog === 'xdg-open' && c.args[0] === file), 5000, 'the PDF opened');
    const print = app.calls().find((c) => c.prog === 'chromium' && c.args.includes(`--print-to-pdf=${file}.part.pdf`));
    assert.ok(print, 'the print call');
    assert.deepEqual(print.args.slice(0, 8), ['--headless=new', '--disable-gpu', '--no-first-run', '--no-pdf-header-footer',
      `--user-data-dir=${path.join(app.home, '.cache', 'KavlorBingo', 'print')}`, '--run-all-compositor-stages-before-draw',
      '--virtual-time-budget=8000', `--print-to-pdf=${file}.part.pdf`]);
    assert.match(print.args.at(-1), new RegExp(`^http://127\\.0\\.0\\.1:${app.port}/kit\\?job=[0-9a-f]{20}$`));
    assert.ok(print.args.includes('--disable-background-networking') && print.args.includes('--disable-component-update'));
  });

  test('a taken name gets the counter, its part file named after it', async () => {
    fs.writeFileSync(path.join(outDir(app), 'Purim.pdf'), 'someone else\'s file');
    const file = await pdf('Purim', ['guide']);
    assert.equal(file, path.join(outDir(app), 'Purim (2).pdf'));
    assert.equal(fs.readFileSync(path.join(outDir(app), 'Purim.pdf'), 'utf8'), 'someone else\'s file');
    assert.ok(app.calls().some((c) => c.args.includes(`--print-to-pdf=${file}.part.pdf`)));
  });

  test('two requests at once both finish, one after the other, in two files', async () => {
    const [a, b] = await Promise.all([pdf('Twice', ['guide']), pdf('Twice', ['guide'])]);
    assert.deepEqual([a, b].map((p) => path.basename(p)).sort(), ['Twice (2).pdf', 'Twice.pdf']);
    for (const p of [a, b]) assert.equal(pages(p), 1);
  });

  test('bodies that do not decode', async () => {
    for (const body of ['', 'nope', '{"name": 5}', '{"parts": "cards"}', '{"data": ']) {
      assert.equal(errorOf(await app.api('/api/pdf', body)), BAD_DATA, body);
    }
  });
});

// A stand-in browser first on PATH: it records its calls like the stub and, for a print, writes
// FAKE_PDF_BYTES bytes at the --print-to-pdf path.
function fakeBrowser() {
  const dir = tempDir('marlune-fake-');
  const script = path.join(dir, 'chromium');
  fs.writeFileSync(script, `#!${process.execPath}
const fs = require('fs');
const args = process.argv.slice(2);
if (process.env.MARLUNE_STUB_LOG) fs.appendFileSync(process.env.MARLUNE_STUB_LOG, JSON.stringify({ prog: 'chromium', args }) + '\\n');
const out = args.find((a) => a.startsWith('--print-to-pdf='));
const n = Number(process.env.FAKE_PDF_BYTES || 0);
if (out && n > 0) fs.writeFileSync(out.slice(15), Buffer.alloc(n, 37));
// Freezes the output folder once the print is written, so that moving it into place fails.
if (out && process.env.FAKE_FREEZE) require('child_process').execFileSync('chattr', ['+i', require('path').dirname(out.slice(15))]);
`);
  fs.chmodSync(script, 0o755);
  return dir;
}

describe('the size rule with a stand-in browser', () => {
  const cases = [[0, false], [499, false], [500, true]];
  for (const [bytes, ok] of cases) {
    test(`${bytes} bytes ${ok ? 'are moved into place' : 'count as a failure and are removed'}`, async () => {
      const app = await startApp({ without: ['chromium'], path: `${fakeBrowser()}:${process.env.PATH}`, env: { FAKE_PDF_BYTES: String(bytes) } });
      try {
        const r = await app.api('/api/pdf', { name: 'Size', data: pairsGame(), parts: ['cards'] });
        const file = path.join(outDir(app), 'Size.pdf');
        if (ok) {
          assert.equal(JSON.parse(r.body).path, file);
          assert.equal(fs.statSync(file).size, bytes);
        } else {
          assert.equal(errorOf(r), PDF_FAILED);
        }
        assert.deepEqual(fs.readdirSync(outDir(app)), ok ? ['Size.pdf'] : []);
      } finally { await app.stop(); }
    });
  }
});

describe('a print that cannot be moved into place', () => {
  let frozenOK = true;
  try {
    const d = tempDir('marlune-chattr-');
    execFileSync('chattr', ['+i', d], { stdio: 'ignore' });
    execFileSync('chattr', ['-i', d], { stdio: 'ignore' });
  } catch { frozenOK = false; }
  test('answers the platform error and leaves the part file', { skip: frozenOK ? false : 'chattr +i is not available here' }, async () => {
    const app = await startApp({ without: ['chromium'], path: `${fakeBrowser()}:${process.env.PATH}`,
      env: { FAKE_PDF_BYTES: '600', FAKE_FREEZE: '1' } });
    try {
      const r = await app.api('/api/pdf', { name: 'Stuck', data: pairsGame(), parts: ['cards'] });
      execFileSync('chattr', ['-i', outDir(app)]);
      const err = errorOf(r);
      assert.ok(err && err !== PDF_FAILED && err !== NO_BROWSER && err.includes('Stuck.pdf.part.pdf'), err);
      assert.deepEqual(fs.readdirSync(outDir(app)), ['Stuck.pdf.part.pdf']);
    } finally {
      try { execFileSync('chattr', ['-i', outDir(app)]); } catch {}
      await app.stop();
    }
  });
});

describe('an output folder that cannot be made', () => {
  test('answers the failed-PDF text and starts no print', async () => {
    const home = tempDir('marlune-home-');
    fs.writeFileSync(path.join(home, 'Documents'), 'a file where the folder should be');
    const app = await startApp({ home, without: ['chromium'], path: `${fakeBrowser()}:${process.env.PATH}`, env: { FAKE_PDF_BYTES: '600' } });
    try {
      assert.equal(errorOf(await app.api('/api/pdf', { name: 'x', data: 1, parts: [] })), PDF_FAILED);
      assert.ok(!app.calls().some((c) => c.args.some((a) => a.startsWith('--print-to-pdf='))));
      assert.equal(fs.readFileSync(path.join(home, 'Documents'), 'utf8'), 'a file where the folder should be');
    } finally { await app.stop(); }
  });
});

describe('without any browser', () => {
  test('the Edge message, no file, and the busy count back: the idle exit still comes', async () => {
    const bin = tempDir('marlune-bin-');
    fs.symlinkSync(process.execPath, path.join(bin, 'node'));
    fs.symlinkSync('/usr/bin/dirname', path.join(bin, 'dirname'));
    const app = await startApp({ without: ['chromium'], path: bin });
    try {
      const r = await app.api('/api/pdf', { name: 'Purim', data: pairsGame(), parts: ['cards'] });
      const last = Date.now();
      assert.equal(errorOf(r), NO_BROWSER);
      assert.deepEqual(fs.existsSync(outDir(app)) ? fs.readdirSync(outDir(app)) : [], []);
      const gone = await Promise.race([app.exited, sleep(60000).then(() => null)]);
      assert.ok(gone, 'the program ended by itself');
      const after = gone.at - last;
      assert.ok(after >= 44000 && after <= 52000, `ended ${after} ms after the last request`);
    } finally { await app.stop(); }
  });
});
