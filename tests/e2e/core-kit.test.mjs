// The print kit as Chromium draws it: the game scripts in a small kit page, no program needed.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const require = createRequire(path.join(root, 'tests/package.json'));
const { chromium } = require('playwright-core');

const bundle = fs.readFileSync(path.join(root, 'web/common.js'), 'utf8') + '\n' +
  fs.readFileSync(path.join(root, 'web/core.js'), 'utf8');
const shots = fs.mkdtempSync(path.join(os.tmpdir(), 'marlune-core-kit-'));

const QA = [
  ['כמה נרות מדליקים בלילה הראשון?', 'נר אחד'], ['איך קוראים לנר שמדליק את השאר?', 'שמש'],
  ['מה מסובבים בחנוכה?', 'סביבון'], ['מה אוכלים עם ריבה?', 'סופגנייה'], ['מה מטגנים מתפוחי אדמה?', 'לביבה'],
  ['מי הנהיג את המרד?', 'יהודה המכבי'], ['איפה נמצא פך השמן?', 'בית המקדש'], ['כמה ימים דלק השמן?', 'שמונה ימים'],
  ['מה כתוב על הסביבון בארץ?', 'נס גדול היה פה'], ['מה נותנים לילדים בחנוכה?', 'דמי חנוכה'], ['באיזה חודש חל החג?', 'כסלו'],
  ['מי היה אבי המכבים?', 'מתתיהו'], ['מה שם המנורה של החג?', 'חנוכייה'], ['איזה שמן טהור נמצא?', 'שמן זית'],
  ['מול איזו ממלכה נלחמו?', 'היוונים'], ['מה שרים אחרי ההדלקה?', 'מעוז צור'], ['איפה מניחים את החנוכייה?', 'ליד החלון'],
  ['כמה נרות בלילה האחרון?', 'שמונה נרות'], ['מה אומרים לפני ההדלקה?', 'ברכות'], ['איזו אות יש רק בסביבון של חו"ל?', 'ש'],
  ['מה עשו לבית המקדש?', 'חנוכת הבית'], ['מה המילה "מכבי" מזכירה?', 'פטיש'], ['באיזו עיר היה המקדש?', 'ירושלים'],
  ['מה דולק בחלון?', 'אור'], ['מה ממלאים בסופגנייה?', 'ריבה'], ['מי ייסד את השושלת?', 'החשמונאים'],
  ['מה מפזרים על הסופגנייה?', 'אבקת סוכר'], ['מה היה המטבע של המכבים?', 'פרוטה'], ['מה חוגגים בחנוכה?', 'נס'],
  ['באיזה מועד מסתיים החג?', 'טבת'],
];
const GAME = {
  title: 'חידון חנוכה <כיתה ג>', audience: 'כיתה ג׳', theme: 'chanukah', type: 'pairs', size: 5, free: true,
  cards: 30, perPage: 2, win: 'line', seed: 20261215, items: QA.map(([c, t]) => ({ t, c })),
};

// The kit page as the print-kit template shapes it: right to left, the kit's style element,
// a screen-only "paper on a desk" look, the bundle in the head, and a script that writes the kit.
const kitPage = (data, parts) => `<!doctype html>
<html lang="he" dir="rtl" translate="no"><head><meta charset="utf-8"><meta name="google" content="notranslate">
<title>ערכת בינגו</title><style id="kitcss"></style>
<style>@media screen{html{background:#8f97ab}body{max-width:210mm;margin:16px auto!important;padding:13mm!important;background:#fff;box-shadow:0 6px 24px rgba(0,0,0,.35)}}</style>
<script>${bundle}</script></head><body><script>
var k = Core.kitParts(Core.unpack(${JSON.stringify(data).replace(/</g, '\\u003c')}), ${JSON.stringify(parts)});
document.title = k.title + ' · ערכה להדפסה';
document.getElementById('kitcss').textContent = k.css;
document.body.innerHTML = k.body;
</script></body></html>`;

const launch = () => chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
});

test('a 30-card question-and-answer kit in Chromium', async (t) => {
  const browser = await launch();
  t.after(() => browser.close());
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.setContent(kitPage(GAME, null));
  assert.deepEqual(errors, []);
  assert.equal(await page.title(), 'חידון חנוכה <כיתה ג> · ערכה להדפסה');
  assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).direction), 'rtl');

  // 15 sheets of two cards, the two one above the other, cells read from the right
  const sheets = await page.$$eval('.sheet', (ss) => ss.map((s) => {
    const cards = [...s.querySelectorAll(':scope > .card')].map((c) => c.getBoundingClientRect());
    return { n: cards.length, stacked: cards.length === 2 && cards[1].top >= cards[0].bottom, width: cards[0].width / s.getBoundingClientRect().width };
  }));
  assert.equal(sheets.length, 15);
  assert.ok(sheets.every((s) => s.n === 2 && s.stacked && s.width > 0.99), JSON.stringify(sheets[0]));
  const card = await page.$eval('.card', (c) => {
    const cells = [...c.querySelectorAll('.g > div')];
    const r = (el) => el.getBoundingClientRect();
    const free = c.querySelector('.g .free');
    const head = c.querySelector('.ch svg');
    const shapes = [...free.querySelectorAll('svg line, svg path')].map((s) => s.getBBox());
    return {
      cells: cells.length, freeAt: cells.indexOf(free), freeText: free.textContent, freePic: !!free.querySelector('svg'),
      headPic: head && r(head).width, firstRight: r(cells[0]).left > r(cells[1]).left,
      rowTops: [0, 5, 10, 15, 20].map((i) => Math.round(r(cells[i]).top)),
      overflow: cells.filter((x) => x.scrollHeight > x.clientHeight + 1 || x.scrollWidth > x.clientWidth + 1).map((x) => x.textContent),
      inBox: shapes.every((b) => b.x >= 0 && b.y >= 0 && b.x + b.width <= 80 && b.y + b.height <= 76),
      title: c.querySelector('.ch b').textContent, badge: c.querySelector('.ch span').textContent,
    };
  });
  assert.equal(card.cells, 25);
  assert.equal(card.freeAt, 12);
  assert.equal(card.freeText, 'חינם');
  assert.ok(card.freePic && card.headPic > 20);
  assert.ok(card.firstRight, 'the first column stands at the right');
  assert.ok(card.rowTops.every((y, i) => i === 0 || y > card.rowTops[i - 1]), 'five rows');
  assert.deepEqual(card.overflow, []);
  assert.ok(card.inBox, 'the picture stays inside its box');
  assert.equal(card.title, GAME.title);
  assert.equal(card.badge, 'כרטיס 1');

  const caller = await page.$eval('section.sec', (s) => ({
    rows: s.querySelectorAll('tbody tr').length,
    head: [...s.querySelectorAll('thead th')].map((th) => th.textContent),
    boldLast: !!s.querySelector('tbody tr td:last-child b'),
    h1: s.querySelector('.head h1').textContent,
  }));
  assert.deepEqual(caller, { rows: 30, head: ['', '#', 'מה קוראים', 'התשובה שבכרטיס'], boldLast: true, h1: GAME.title });

  await page.locator('.sheet').first().screenshot({ path: path.join(shots, 'sheet-screen.png') });
  await page.locator('section.sec').first().screenshot({ path: path.join(shots, 'caller-screen.png') });

  // Printed: one A4 page per sheet of two cards, and the credit at every page's foot.
  await page.setContent(kitPage(GAME, ['cards']));
  const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
  const file = path.join(shots, 'cards.pdf');
  fs.writeFileSync(file, pdf);
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  assert.equal(Number(/Pages:\s+(\d+)/.exec(info)[1]), 15);
  const [w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info).slice(1).map(Number);
  assert.ok(Math.abs(w - 595.3) < 1 && Math.abs(h - 841.9) < 1, `A4 pages, got ${w} x ${h}`);
  const pageText = execFileSync('pdftotext', ['-f', '1', '-l', '1', '-layout', file, '-'], { encoding: 'utf8' });
  assert.match(pageText, /kavlor\.example/);
  execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', file, path.join(shots, 'cards-print')]);

  await page.setContent(kitPage(GAME, ['caller']));
  fs.writeFileSync(path.join(shots, 'caller.pdf'), await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', path.join(shots, 'caller.pdf'), path.join(shots, 'caller-print')]);
  t.diagnostic(`screenshots in ${shots}`);
});

test('four to a sheet, a numbers kit and every theme picture', async (t) => {
  const browser = await launch();
  t.after(() => browser.close());
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  for (const theme of ['chanukah', 'purim', 'pesach', 'torah', 'kids', 'general']) {
    await page.setContent(kitPage({ title: 'מספרים', type: 'numbers', theme, perPage: 4, cards: 10, seed: 3 }, ['cards', 'board']));
    const got = await page.evaluate(() => ({
      sheets: [...document.querySelectorAll('.sheet')].map((s) => s.querySelectorAll(':scope > .card').length),
      boardCells: document.querySelectorAll('.board > div').length,
      pics: [...document.querySelectorAll('svg')].map((s) => s.getBBox()).filter((b) => b.width > 0).length,
      svgs: document.querySelectorAll('svg').length,
    }));
    assert.deepEqual(got.sheets, [4, 4, 2], theme);
    assert.equal(got.boardCells, 75);
    assert.equal(got.pics, got.svgs, `${theme}: every picture draws something`);
    if (theme === 'purim') await page.locator('.sheet').first().screenshot({ path: path.join(shots, 'four-purim.png') });
    const pdf = path.join(shots, `four-${theme}.pdf`);
    fs.writeFileSync(pdf, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
    const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]);
    assert.equal(pages, 4, `${theme}: three sheets and the board`);
  }
});
