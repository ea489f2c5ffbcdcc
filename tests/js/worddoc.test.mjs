import test from 'node:test';
import assert from 'node:assert/strict';
import { load, plain } from './load.mjs';

const { Core } = load();
const wordItems = (n) => Array.from({ length: n }, (_, i) => ({ t: 'מילה ' + (i + 1), c: '' }));
const qaItems = (n) => Array.from({ length: n }, (_, i) => ({ t: 'תשובה ' + (i + 1), c: 'שאלה ' + (i + 1) }));
const doc = (over, parts) => plain(Core.kitDoc({ title: 'חידון', seed: 5, ...over }, parts));
const runText = (runs) => runs.map((r) => r.text).join('');
const cellText = (c) => c.paras.map(runText).join('\n');
// Headings of the non-card parts, in document order.
const sections = (blocks) => blocks.filter((b, i) => b.t === 'p' && blocks[i - 1]?.t === 'h1').map((b) => runText(b.runs));

// Every value the Word writer reads must have its JSON type; sizes and heights are whole numbers.
function checkTypes(d) {
  const whole = (v) => v === undefined || Number.isInteger(v);
  const colour = (v) => v === undefined || /^[0-9A-Fa-f]{6}$/.test(v);
  const run = (r) => { assert.equal(typeof r.text, 'string'); assert.ok(whole(r.size) && colour(r.color)); };
  for (const b of d.blocks) {
    assert.ok(['p', 'h1', 'h2', 'break', 'table'].includes(b.t));
    (b.runs || []).forEach(run);
    assert.ok(whole(b.height) && whole(b.space));
    for (const row of b.rows || []) for (const c of row) { c.paras.forEach((p) => p.forEach(run)); assert.ok(colour(c.shade)); }
  }
}

test('document record: title, credit, blocks; every part in kit order', () => {
  const d = doc({ type: 'pairs', items: qaItems(30), cards: 2 });
  assert.deepEqual(Object.keys(d), ['title', 'credit', 'blocks']);
  assert.equal(d.title, 'חידון');
  assert.equal(d.credit, Core.CREDIT);
  assert.deepEqual(sections(d.blocks), ['רשימת קריאה למכריז', 'פתקים לגזירה', 'לוח מעקב: מסמנים כל מה שנקרא', 'הוראות למכריז']);
  checkTypes(d);
  for (const parts of [null, undefined, [], ['guide', 'board', 'slips', 'caller', 'cards', 'nope']]) {
    assert.deepEqual(plain(Core.kitDoc({ title: 'חידון', seed: 5, type: 'pairs', items: qaItems(30), cards: 2 }, parts)), d);
  }
  assert.deepEqual(sections(doc({ items: wordItems(30) }, ['guide', 'caller']).blocks), ['רשימת קריאה למכריז', 'הוראות למכריז']);
});

test('30 cards give 15 pages of cards, breaks only between pairs', () => {
  for (const perPage of [1, 2, 4]) {
    const d = doc({ items: wordItems(40), cards: 30, perPage }, ['cards']);
    const seq = d.blocks.map((b) => (b.t === 'p' ? 'card:' + b.runs[1].text.split(' ')[1] : b.t));
    const breaksBefore = seq.flatMap((s, i) => (s === 'break' ? [Number(seq[i + 1].split(':')[1])] : []));
    assert.deepEqual(breaksBefore, Array.from({ length: 14 }, (_, i) => 3 + 2 * i), `perPage ${perPage}`);
    assert.equal(seq[0], 'card:1');
    assert.equal(d.blocks.filter((b) => b.t === 'table').length, 30);
    assert.deepEqual(d, doc({ items: wordItems(40), cards: 30, perPage: 2 }, ['cards']), 'per-sheet does not change Word cards');
  }
  // after the cards, the next part starts on a new page
  const next = doc({ items: wordItems(40), cards: 3 }, ['cards', 'board']).blocks;
  assert.deepEqual(next.slice(-4).map((b) => b.t), ['break', 'h1', 'p', 'table']);
});

test('a 5 × 5 card table with its free centre', () => {
  const rec = Core.normalize({ title: 'חידון', seed: 5, theme: 'kids', items: wordItems(30).map((it, i) => ({ ...it, t: i % 3 ? it.t : 'x'.repeat(i + 1) })), cards: 2 });
  const d = plain(Core.kitDoc(rec, ['cards']));
  const [para, table] = d.blocks;
  assert.deepEqual(para, { t: 'p', keep: true, space: 4, runs: [
    { b: true, size: 16, color: '0d3b66', text: 'חידון   ' }, { b: true, size: 11, text: 'כרטיס 1' }] });
  assert.deepEqual(Object.keys(table), ['t', 'keep', 'height', 'center', 'rows']);
  assert.deepEqual([table.t, table.keep, table.height, table.center], ['table', true, 51, true]);
  assert.equal(table.rows.length, 5);
  assert.ok(table.rows.every((r) => r.length === 5));
  const cells = table.rows.flat();
  assert.deepEqual(cells[12], { paras: [[{ b: true, color: 'FFFFFF', size: 11, text: '★ חינם' }]], shade: '0d3b66' });
  const card = plain(Core.cards(rec)[0]);
  cells.forEach((c, i) => {
    if (i === 12) return;
    assert.equal(c.shade, undefined);
    assert.equal(c.paras.length, 1);
    const [r] = c.paras[0];
    assert.equal(r.text, card[i]);
    assert.equal(r.b, true);
    assert.equal(r.size, Math.round(Core.fit(card[i], 5)));
    assert.ok(r.size >= 9 && r.size <= 23, `size ${r.size}`);
  });
  const heights = [[3, 85], [4, 64], [5, 51]].map(([size, h]) => [doc({ items: wordItems(30), size, cards: 1 }, ['cards']).blocks[1].height, h]);
  for (const [got, want] of heights) assert.equal(got, want);
  // rounding halves up: 15 × 1.5 = 22.5 → 23; 22 × 0.75 = 16.5 → 17
  const one = doc({ items: wordItems(30).map((_, i) => ({ t: String.fromCharCode(0x5d0 + i) })), cards: 1 }, ['cards']);
  assert.ok(one.blocks[1].rows.flat().filter((c) => !c.shade).every((c) => c.paras[0][0].size === 23));
  const three = doc({ size: 3, items: wordItems(9).map((_, i) => ({ t: 'y'.repeat(15) + i })), cards: 1 }, ['cards']);
  assert.ok(three.blocks[1].rows.flat().filter((c) => !c.shade).every((c) => c.paras[0][0].size === 17));
});

test('caller list table by type', () => {
  const rec = Core.normalize({ title: 'ש', seed: 8, type: 'pairs', items: qaItems(6) });
  const d = plain(Core.kitDoc(rec, ['caller']));
  assert.deepEqual(d.blocks.slice(0, 2), [
    { t: 'h1', runs: [{ color: '06283d', text: 'ש' }] },
    { t: 'p', runs: [{ color: '555555', text: 'רשימת קריאה למכריז' }] },
  ]);
  const table = d.blocks[2];
  assert.deepEqual(Object.keys(table), ['t', 'head', 'widths', 'rows']);
  assert.deepEqual(table.widths, [8, 8, 54, 30]);
  assert.deepEqual(table.rows[0].map((c) => c.paras[0][0]), ['✓', '#', 'מה קוראים', 'התשובה שבכרטיס'].map((text) => ({ b: true, text })));
  const order = Core.callOrder(rec);
  assert.equal(table.rows.length, 7);
  table.rows.slice(1).forEach((row, i) => {
    assert.deepEqual(row, [
      { paras: [[{ text: '☐' }]] }, { paras: [[{ text: String(i + 1) }]] },
      { paras: [[{ text: order[i].c }]] }, { paras: [[{ b: true, text: order[i].t }]] }]);
  });
  for (const [type, head] of [['words', 'מילה'], ['numbers', 'מספר']]) {
    const t = doc({ type, items: wordItems(4), max: 30 }, ['caller']).blocks[2];
    assert.deepEqual(t.widths, [10, 10, 80]);
    assert.deepEqual(t.rows[0].map(cellText), ['✓', '#', head]);
    assert.equal(t.rows.length, 1 + (type === 'numbers' ? 30 : 4));
    assert.ok(t.rows.slice(1).every((r) => r.length === 3 && r[2].paras[0][0].b === true));
  }
});

test('slips and board tables', () => {
  const w = doc({ items: wordItems(10) }, ['slips', 'board']).blocks;
  const slips = w[2];
  assert.deepEqual([slips.t, slips.border, slips.height, slips.center], ['table', 'dashed', 40, true]);
  assert.deepEqual(slips.rows.map((r) => r.length), [4, 4, 2]);
  assert.deepEqual(slips.rows[0][0], { paras: [[{ b: true, size: 14, text: 'מילה 1' }]] });
  assert.deepEqual(w.map((b) => b.t), ['h1', 'p', 'table', 'break', 'h1', 'p', 'table']);
  const board = w[6];
  assert.deepEqual([board.height, board.center, board.border], [26, true, undefined]);
  assert.deepEqual(board.rows.map((r) => r.length), [5, 5]);
  assert.deepEqual(board.rows.flat().map(cellText), wordItems(10).map((i) => i.t).sort((a, b) => a.localeCompare(b, 'he')));
  assert.ok(board.rows.flat().every((c) => c.paras[0][0].b === true));

  const qa = doc({ type: 'pairs', items: qaItems(7) }, ['slips']).blocks[2];
  assert.equal(qa.height, 60);
  assert.deepEqual(qa.rows.map((r) => r.length), [3, 3, 1]);
  assert.deepEqual(qa.rows[0][0], { paras: [[{ b: true, text: 'שאלה 1' }], [{ size: 9, color: '777777', text: '(תשובה 1)' }]] });

  const nums = doc({ type: 'numbers', max: 25 }, ['board']).blocks[2];
  assert.deepEqual(nums.rows.map((r) => r.length), [10, 10, 5]);
  assert.deepEqual(nums.rows.flat().map(cellText), Array.from({ length: 25 }, (_, i) => String(i + 1)));
});

test('guide: only the playing rules, numbered', () => {
  const d = doc({ size: 4, win: 'full', theme: 'torah' }, ['guide']);
  assert.equal(d.blocks[0].t, 'h1', 'no break before the first part');
  assert.deepEqual(d.blocks.slice(2), [
    { t: 'h2', runs: [{ color: '2a1b0e', text: 'איך משחקים' }] },
    { t: 'p', space: 3, runs: [{ text: '1. מחלקים לכל משתתף כרטיס. המספר של כל כרטיס כתוב עליו.' }] },
    { t: 'p', space: 3, runs: [{ text: '2. המכריז קורא מילה, וכל מי שיש לו אותה בכרטיס מסמן אותה.' }] },
    { t: 'p', space: 3, runs: [{ text: '3. מנצח מי שמשלים כרטיס מלא, וקורא בקול: "בינגו!"' }] },
    { t: 'p', space: 3, runs: [{ text: '4. המכריז בודק את הכרטיס: מספר הכרטיס נכנס ב"בדיקת כרטיס" על המסך, או לפי רשימת הקריאה.' }] },
  ]);
  const free = doc({ size: 3, type: 'pairs' }, ['guide']).blocks;
  assert.equal(free.length, 2 + 1 + 5);
  assert.equal(free[5].runs[0].text, '3. המשבצת שבאמצע חינם: היא מסומנת מההתחלה.');
});

test('empty title, short pool, no data', () => {
  const d = doc({ title: '', items: wordItems(30), cards: 3 });
  assert.equal(d.title, 'בינגו');
  const cardParas = d.blocks.filter((b) => b.t === 'p' && b.keep);
  assert.equal(cardParas.length, 3);
  assert.ok(cardParas.every((p) => p.runs[0].text === 'בינגו   '));
  assert.ok(d.blocks.filter((b) => b.t === 'h1').every((h) => runText(h.runs) === 'בינגו'));
  // a markup title stays plain text (the Word writer escapes it)
  assert.equal(doc({ title: '<b>&' }, ['guide']).blocks[0].runs[0].text, '<b>&');
  const short = doc({ items: wordItems(23) });
  assert.equal(short.blocks.filter((b) => b.keep).length, 0);
  assert.equal(short.blocks[0].t, 'h1');
  assert.deepEqual(sections(short.blocks), ['רשימת קריאה למכריז', 'פתקים לגזירה', 'לוח מעקב: מסמנים כל מה שנקרא', 'הוראות למכריז']);
  const none = plain(Core.kitDoc(null));
  assert.equal(none.title, 'בינגו');
  checkTypes(none);
  assert.deepEqual(none.blocks.find((b) => b.t === 'table' && b.border === 'dashed').rows, []);
});
