// Real readers accept the Word files: three documents are written by the writer, checked as ZIP
// archives and XML, read by mammoth, converted to PDF by LibreOffice and read back with poppler.
// DOCX_WRITE names the docx_write program.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import mammoth from '../node_modules/mammoth/lib/index.js';
import { load, plain as realmPlain } from '../js/load.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const writer = process.env.DOCX_WRITE;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marlune-docx-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const DOCS = ['empty', 'kit', 'pics', 'quiz'];
const CREDIT = 'הוכן בחינם בתוכנה "Marlune" של Kavlor · kavlor.example';

const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...opts });
// Text as poppler gives it, without the direction marks it adds around runs.
const plain = (s) => s.replace(/[\u200e\u200f\u202a-\u202e]/g, '');
const pageText = (pdf, n) => plain(run('pdftotext', ['-f', String(n), '-l', String(n), pdf, '-']));
const pages = (pdf) => Number(/Pages:\s+(\d+)/.exec(run('pdfinfo', [pdf]))[1]);

before(() => {
  assert.ok(writer, 'DOCX_WRITE must name the docx_write program');
  run('node', [path.join(here, 'docs.mjs'), dir]);
  // The page side's own kit of a question-and-answer game: 12 cards of 4 x 4 without a free centre.
  const { Core } = load();
  const items = Array.from({ length: 24 }, (_, i) => ({ t: `תשובה ${i + 1}`, c: `שאלה מספר ${i + 1}: מה התשובה?` }));
  const game = { ...realmPlain(Core.blank()), title: 'חידון חנוכה', type: 'pairs', size: 4, free: false, cards: 12, items };
  fs.writeFileSync(path.join(dir, 'quiz.json'), JSON.stringify(realmPlain(Core.kitDoc(game, null))));
  for (const n of DOCS) run(writer, [path.join(dir, `${n}.json`), path.join(dir, `${n}.docx`)]);
  // One LibreOffice profile of its own, so that parallel runs do not share one.
  run('soffice', [`-env:UserInstallation=file://${dir}/profile`, '--headless', '--convert-to', 'pdf', '--outdir', dir,
    ...DOCS.map((n) => path.join(dir, `${n}.docx`))], { timeout: 300000 });
});

test('every package passes unzip -t and every XML part is well-formed', () => {
  for (const n of DOCS) {
    const file = path.join(dir, `${n}.docx`);
    assert.match(run('unzip', ['-t', file]), /No errors detected/, n);
    const names = run('unzip', ['-Z1', file]).split('\n').filter(Boolean);
    const xml = names.filter((e) => e.endsWith('.xml') || e.endsWith('.rels'));
    assert.equal(xml.length, 7, `${n}: ${names}`);
    assert.equal(names.length, n === 'pics' ? 9 : 7, `${n}: ${names}`);
    for (const e of xml) {
      const part = execFileSync('unzip', ['-p', file, e.replace(/[[\]*?]/g, '\\$&')]);  // a name, not a pattern
      assert.ok(part.length > 0, `${n}: ${e}`);
      execFileSync('xmllint', ['--noout', '-'], { input: part });  // throws when not well-formed
    }
  }
});

test('mammoth reads every document without messages and finds its text', async () => {
  const expect = {
    empty: [],
    kit: ['כרטיס 1', 'כרטיס 30', '★ חינם', 'רשימת קריאה למכריז', 'מילה', 'פתקים לגזירה', 'לוח מעקב: מסמנים כל מה שנקרא', 'איך משחקים', '3. מי שמשלים שורה קורא "בינגו!"'],
    pics: ['תמונות במסמך', 'עיגול משובץ', 'סוף המסמך'],
    quiz: ['כרטיס 12', 'מה קוראים', 'התשובה שבכרטיס', 'שאלה מספר 24: מה התשובה?', '(תשובה 24)', 'איך משחקים'],
  };
  for (const n of DOCS) {
    const file = path.join(dir, `${n}.docx`);
    const html = await mammoth.convertToHtml({ path: file });
    assert.deepEqual(html.messages, [], n);
    const text = (await mammoth.extractRawText({ path: file })).value;
    for (const s of expect[n]) assert.ok(text.includes(s), `${n}: ${s}`);
    if (n === 'kit') {
      assert.equal((html.value.match(/<table>/g) || []).length, 33);  // 30 cards, list, slips, board
      assert.match(html.value, /<h1>בינגו חנוכה<\/h1>/);
      assert.match(html.value, /<h2>איך משחקים<\/h2>/);
    }
    if (n === 'pics') {
      assert.equal((html.value.match(/<img src="data:image\/png;base64,/g) || []).length, 1);
      assert.equal((html.value.match(/<img src="data:image\/jpeg;base64,/g) || []).length, 1);
    }
  }
});

test("the page side's question-and-answer kit converts: cards two to a page, then list, slips, board, guide", () => {
  const pdf = path.join(dir, 'quiz.pdf');
  const n = pages(pdf);
  const texts = Array.from({ length: n }, (_, i) => pageText(pdf, i + 1));
  for (let p = 1; p <= 6; p++) {
    assert.ok(texts[p - 1].includes(`כרטיס ${2 * p - 1}`) && texts[p - 1].includes(`כרטיס ${2 * p}`), `page ${p}: ${texts[p - 1]}`);
  }
  const first = (s) => texts.findIndex((t) => t.includes(s)) + 1;
  assert.equal(first('רשימת קריאה למכריז'), 7);
  assert.ok(texts[6].includes('מה קוראים') && texts[6].includes('התשובה שבכרטיס'));
  assert.ok(first('פתקים לגזירה') > 7);
  assert.ok(first('לוח מעקב') > first('פתקים לגזירה'));
  assert.equal(first('איך משחקים'), n);
  assert.ok(!texts.some((t) => t.includes('חינם') && !t.includes('בחינם')), 'no free centre on these cards');
});

test('LibreOffice converts the empty document to one page with the credit in the footer', () => {
  const pdf = path.join(dir, 'empty.pdf');
  assert.equal(pages(pdf), 1);
  assert.ok(pageText(pdf, 1).includes('הוכן בחינם בתוכנה'), pageText(pdf, 1));
});

test('the kit has two cards to a page, the caller list with its header on both pages, then slips, board and guide', () => {
  const pdf = path.join(dir, 'kit.pdf');
  assert.equal(pages(pdf), 20);  // 15 pages of cards, 2 of the list, 1 each for slips, board, guide
  for (let p = 1; p <= 15; p++) {
    const t = pageText(pdf, p);
    assert.ok(t.includes(`כרטיס ${2 * p - 1}`) && t.includes(`כרטיס ${2 * p}`), `page ${p}: ${t}`);
    assert.ok(!t.includes(`כרטיס ${2 * p + 1}\n`), `page ${p} holds a third card`);
    assert.equal((t.match(/(?<![\u0590-\u05ff])חינם/g) || []).length, 2, `page ${p}: two free centres`);
  }
  const list1 = pageText(pdf, 16), list2 = pageText(pdf, 17);
  assert.ok(list1.includes('רשימת קריאה למכריז') && list1.includes('מילה'), list1);
  assert.ok(!list2.includes('רשימת קריאה למכריז'), list2);
  assert.ok(list2.includes('מילה'), 'the header row comes again on the second page of the list');
  assert.ok(list2.includes('יוון'), 'the last entry is on the second page');
  assert.ok(pageText(pdf, 18).includes('פתקים לגזירה'));
  const board = pageText(pdf, 19);  // poppler moves the colon of a mixed-direction line, so two parts
  assert.ok(board.includes('לוח מעקב') && board.includes('מסמנים כל מה שנקרא'), board);
  const guide = pageText(pdf, 20);
  assert.ok(guide.includes('הוראות למכריז') && guide.includes('איך משחקים'), guide);
  for (let p = 1; p <= 20; p++) assert.ok(pageText(pdf, p).includes('Kavlor'), `credit on page ${p}`);
});

// The words of a page with their boxes; poppler gives Hebrew words in visual order, so they are
// turned back to reading order.
function words(pdf, n) {
  const html = run('pdftotext', ['-bbox', '-f', String(n), '-l', String(n), pdf, '-']);
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)<\/word>/g)]
    .map((m) => ({ x: Number(m[1]), y: Number(m[2]), x2: Number(m[3]), w: /[\u0590-\u05ff]/.test(m[4]) ? [...m[4]].reverse().join('') : m[4] }));
}

test('card tables run right to left, with the shaded free centre in the middle', () => {
  const pdf = path.join(dir, 'kit.pdf');
  const ws = words(pdf, 1);
  const at = (w) => ws.find((x) => x.w === w);
  // First row of card 1: חנוכייה, סביבון, לביבה, ... from the right.
  const row = ['חנוכייה', 'סביבון', 'לביבה', 'סופגנייה'].map(at);
  for (const w of row) assert.ok(w, 'word on page 1');
  for (let i = 1; i < row.length; i++) assert.ok(row[i].x < row[i - 1].x, `${row[i].w} stands left of ${row[i - 1].w}`);
  // The title line starts at the right margin.
  assert.ok(at('בינגו').x2 > 540, 'title at the right');

  // The free centre's cell is filled with the shade E63946: find that colour around the page's
  // upper card middle, and nowhere near the page's left and right edges.
  const base = path.join(dir, 'card');
  run('pdftoppm', ['-r', '20', '-f', '1', '-l', '1', pdf, base]);
  const ppm = fs.readFileSync(fs.readdirSync(dir).filter((f) => f.startsWith('card')).map((f) => path.join(dir, f))[0]);
  const [, w, h] = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString('latin1', 0, 40)).map(Number);
  const off = ppm.length - w * h * 3;
  let red = 0, redX = 0;
  for (let y = 0; y < h / 2; y++) for (let x = 0; x < w; x++) {
    const i = off + (y * w + x) * 3;
    if (Math.abs(ppm[i] - 0xe6) < 20 && Math.abs(ppm[i + 1] - 0x39) < 20 && Math.abs(ppm[i + 2] - 0x46) < 20) { red++; redX += x; }
  }
  assert.ok(red > 20, `shaded cell found (${red} pixels)`);
  assert.ok(Math.abs(redX / red - w / 2) < w / 10, 'the shaded cell is the middle column');
});

test('the picture document holds both pictures, as PNG and as JPEG', () => {
  const pdf = path.join(dir, 'pics.pdf');
  assert.equal(pages(pdf), 1);
  assert.ok(pageText(pdf, 1).includes('תמונות במסמך'));
  const list = run('pdfimages', ['-list', pdf]).split('\n').slice(2).filter(Boolean).map((l) => l.trim().split(/\s+/));
  assert.equal(list.length, 2);
  assert.deepEqual(list.map((c) => [c[3], c[4]]), [['64', '64'], ['170', '170']]);
  assert.equal(list[1][8], 'jpeg');
  const names = run('unzip', ['-Z1', path.join(dir, 'pics.docx')]).split('\n').filter(Boolean);
  assert.deepEqual(names.slice(7), ['word/media/pic1.png', 'word/media/pic2.jpg']);
  assert.deepEqual(execFileSync('unzip', ['-p', path.join(dir, 'pics.docx'), 'word/media/pic1.png']),
    fs.readFileSync(path.join(here, 'fixtures', 'disc.png')));
});
