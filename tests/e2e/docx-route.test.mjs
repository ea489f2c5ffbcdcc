// "/api/docx" on the real program: the file in the output folder, its name, its opening, and the
// two Hebrew errors.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, waitFor } from './lib.mjs';

const BAD = 'המידע שנשלח לא תקין';
const FAILED = 'שמירת קובץ ה-Word לא הצליחה';
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

let app, out;
before(async () => {
  app = await startApp();
  out = path.join(app.home, 'Documents', 'בינגו');
});
after(async () => { await app.stop(); });

const doc = (blocks = [{ t: 'p', runs: [{ text: 'שלום עולם' }] }]) => ({ title: 'כותרת & עוד', credit: 'קרדיט', blocks });
const entries = (file) => execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).split('\n').filter(Boolean);
const part = (file, name) => execFileSync('unzip', ['-p', file, name], { encoding: 'utf8', maxBuffer: 1 << 28 });
const files = () => (fs.existsSync(out) ? fs.readdirSync(out).sort() : []);

async function save(body) {
  const r = await app.api('/api/docx', body);
  return { status: r.status, json: JSON.parse(r.body), type: r.headers['content-type'], cache: r.headers['cache-control'] };
}

test('a document is written to the output folder, opened, and its path answered', async () => {
  const r = await save({ name: '  חנוכה 2026  ', doc: doc() });
  assert.equal(r.status, 200);
  assert.equal(r.cache, 'no-store');
  const file = r.json.path;
  assert.equal(path.dirname(file), out);
  assert.match(path.basename(file), /חנוכה 2026.*\.docx$/);
  assert.deepEqual(entries(file).slice(0, 7), ['[Content_Types].xml', '_rels/.rels', 'word/_rels/document.xml.rels',
    'word/document.xml', 'word/styles.xml', 'word/footer1.xml', 'docProps/core.xml']);
  assert.match(part(file, 'word/document.xml'), /<w:t xml:space="preserve">שלום עולם<\/w:t>/);
  assert.match(part(file, 'docProps/core.xml'), /<dc:title>כותרת &amp; עוד<\/dc:title><dc:creator>Marlune · Kavlor<\/dc:creator>/);
  assert.equal((fs.statSync(file).mode & 0o777).toString(8), '644');
  await waitFor(() => app.calls().some((c) => c.prog === 'xdg-open' && c.args.length === 1 && c.args[0] === file), 10000, 'xdg-open of the file');
});

test('the same name twice gives two files; an empty or unusable name falls back to the app title', async () => {
  const a = (await save({ name: 'כפול', doc: doc() })).json.path;
  const b = (await save({ name: 'כפול', doc: doc() })).json.path;
  assert.notEqual(a, b);
  assert.ok(fs.existsSync(a) && fs.existsSync(b));
  assert.equal(path.basename(a), 'כפול.docx');
  assert.equal(path.basename(b), 'כפול (2).docx');
  for (const name of ['', '///', undefined]) {
    const body = { doc: doc() };
    if (name !== undefined) body.name = name;
    const r = await save(body);
    assert.equal(r.status, 200, JSON.stringify(r.json));
    assert.match(path.basename(r.json.path), /^Marlune.*\.docx$/, String(name));
  }
  assert.equal(files().filter((f) => f.startsWith('Marlune')).length, 3);
});

test('bodies that do not decode are refused with the data error and write nothing', async () => {
  const before = files();
  const bad = [
    '', 'not json', '[1,2]', '"text"',
    { name: 5, doc: doc() },
    { name: 'x', doc: [] },
    { name: 'x', doc: { title: 1 } },
    { name: 'x', doc: doc([{ t: 'p', runs: [{ text: 'a', size: 1.5 }] }]) },
    { name: 'x', doc: doc([{ t: 'table', widths: [10, '20'], rows: [[{}]] }]) },
    { name: 'x', doc: doc([{ t: 'table', rows: [[{ paras: [[{ b: 'yes' }]] }]] }]) },
    '{"name":"x","doc":' + '['.repeat(200000) + ']'.repeat(200000) + '}',
  ];
  for (const body of bad) {
    const r = await save(body);
    assert.equal(r.status, 400, JSON.stringify(body).slice(0, 80));
    assert.deepEqual(r.json, { error: BAD });
  }
  assert.deepEqual(files(), before);
});

test('pictures, long tables and control characters make valid packages', async () => {
  const big = Buffer.alloc(3 << 20, 7).toString('base64');  // megabytes of payload
  const rows = Array.from({ length: 10000 }, (_, i) => [{ paras: [[{ text: String(i) }]] }, {}]);
  const controls = Array.from({ length: 32 }, (_, i) => String.fromCharCode(i)).join('') + '\ufffe\uffff&<>';
  const r = await save({ name: 'גדול', doc: doc([
    { t: 'p', runs: [{ img: 'data:image/png;base64,' + PNG }, { img: 'data:image/gif;base64,' + PNG }, { img: 'data:image/jpeg;base64,' + big, w: 100 }] },
    { t: 'p', runs: [{ img: 'data:image/png;base64,' + PNG.slice(0, 20) + '\n' + PNG.slice(20) }] },
    { t: 'p', runs: [{ text: controls }] },
    { t: 'table', head: true, rows },
  ]) });
  assert.equal(r.status, 200, JSON.stringify(r.json));
  const file = r.json.path;
  assert.match(execFileSync('unzip', ['-t', file], { encoding: 'utf8' }), /No errors detected/);
  assert.deepEqual(entries(file).slice(7), ['word/media/pic1.png', 'word/media/pic2.jpg']);
  const xml = part(file, 'word/document.xml');
  execFileSync('xmllint', ['--noout', '-'], { input: xml, maxBuffer: 1 << 28 });
  assert.equal((xml.match(/<w:tr>/g) || []).length, 10000);
});

test('requests at the same moment each get their own pictures', async () => {
  const payloads = ['AAAA', 'BBBB', 'CCCC', 'DDDD', 'EEEE', 'FFFF'];
  // Documents big enough that writing them takes a while, so that they overlap.
  const answers = await Promise.all(payloads.map((p, i) => save({ name: `בו זמנית ${i}`, doc: doc(
    Array.from({ length: 12 }, () => ({ t: 'p', runs: [{ img: 'data:image/png;base64,' + p.repeat(50000) }] }))) })));
  answers.forEach((r, i) => {
    assert.equal(r.status, 200);
    const names = entries(r.json.path).slice(7);
    assert.deepEqual(names, Array.from({ length: 12 }, (_, k) => `word/media/pic${k + 1}.png`));
    const want = Buffer.from(payloads[i].repeat(50000), 'base64');
    for (const n of names) assert.deepEqual(execFileSync('unzip', ['-p', r.json.path, n]), want, `${i} ${n}`);
  });
});

test('a document too large to write fails with the save error, and the next one succeeds', async () => {
  // A few hundred kilobytes of model that would pad out to billions of table cells.
  const wide = Array.from({ length: 40000 }, () => ({}));
  const rows = [wide, ...Array.from({ length: 40000 }, () => [])];
  const r = await save({ name: 'ענק', doc: doc([{ t: 'table', rows }]) });
  assert.equal(r.status, 400);
  assert.deepEqual(r.json, { error: FAILED });
  assert.ok(!files().some((f) => f.startsWith('ענק')));
  const next = await save({ name: 'אחרי', doc: doc() });
  assert.equal(next.status, 200);
});

test('an output folder that cannot be written gives the save error', async () => {
  // A file where the output folder belongs: the folder cannot be made, nothing can be written in it.
  const kept = out + '.kept';
  fs.renameSync(out, kept);
  fs.writeFileSync(out, 'not a folder');
  try {
    const r = await save({ name: 'x', doc: doc() });
    assert.equal(r.status, 400);
    assert.deepEqual(r.json, { error: FAILED });
    assert.equal(fs.readFileSync(out, 'utf8'), 'not a folder');
  } finally {
    fs.rmSync(out);
    fs.renameSync(kept, out);
  }
});
