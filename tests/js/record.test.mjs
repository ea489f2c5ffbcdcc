import test from 'node:test';
import assert from 'node:assert/strict';
import { load, plain } from './load.mjs';

const { Core, Common: C } = load();

const ORDER = ['v', 'kind', 'title', 'audience', 'theme', 'type', 'size', 'free', 'cards', 'perPage', 'win', 'max', 'seed', 'items'];
const validSeed = (s) => Number.isInteger(s) && s >= 1 && s <= 2147483647;
const rec = (over) => Core.normalize({ seed: 7, ...over });
const items = (...ts) => ts.map((t) => (typeof t === 'string' ? { t, c: '' } : t));

test('Core members in their fixed order, sharing Common\'s themes, esc and art', () => {
  assert.deepEqual(Object.keys(Core), ['LIMITS', 'WINS', 'TYPES', 'PARTS', 'CREDIT', 'THEMES', 'esc', 'art',
    'blank', 'normalize', 'pool', 'need', 'hasFree', 'problems', 'advice', 'summary', 'cards', 'lines', 'check',
    'callOrder', 'cardHTML', 'fit', 'kitCSS', 'kitParts', 'kitDoc', 'pack', 'unpack']);
  assert.equal(Core.THEMES, C.THEMES);
  assert.equal(Core.esc, C.esc);
  assert.equal(Core.art, C.art);
});

test('tables', () => {
  assert.deepEqual(plain(Core.LIMITS), { items: 200, cards: 300, text: 40, clue: 140 });
  assert.deepEqual(plain(Core.TYPES), { words: 'מילים', pairs: 'שאלה ותשובה', numbers: 'מספרים' });
  assert.deepEqual(plain(Core.WINS), { line: 'שורה, טור או אלכסון', corners: 'ארבע פינות', full: 'כרטיס מלא' });
  assert.deepEqual(plain(Core.PARTS), [
    { id: 'cards', name: 'כרטיסי בינגו', hint: 'ממוספרים' },
    { id: 'caller', name: 'רשימת קריאה למכריז', hint: 'בסדר אקראי' },
    { id: 'slips', name: 'פתקים לגזירה', hint: 'להוציא מכובע' },
    { id: 'board', name: 'לוח מעקב', hint: 'לסמן מה נקרא' },
    { id: 'guide', name: 'הוראות למכריז', hint: 'איך משחקים ובודקים' },
  ]);
  assert.equal(Core.CREDIT, 'הוכן בחינם בתוכנה "Marlune" של Kavlor · kavlor.example');
});

test('blank gives the defaults with a fresh seed', () => {
  const b = Core.blank();
  assert.deepEqual(Object.keys(b), ORDER);
  assert.ok(validSeed(b.seed));
  assert.deepEqual(plain({ ...b, seed: 0 }), {
    v: 1, kind: 'bingo', title: '', audience: '', theme: 'general', type: 'words', size: 5, free: true,
    cards: 30, perPage: 2, win: 'line', max: 75, seed: 0, items: [],
  });
  assert.notEqual(Core.blank().items, b.items);
});

test('normalize of what is not an object gives a blank record', () => {
  for (const v of [null, undefined, 'x', 42, true, NaN, () => 1, Symbol('s')]) {
    const r = Core.normalize(v);
    assert.deepEqual(Object.keys(r), ORDER);
    assert.ok(validSeed(r.seed));
    assert.deepEqual(plain({ ...r, seed: 1 }), plain({ ...Core.blank(), seed: 1 }));
  }
  const fromList = Core.normalize([1, 2, 3]);
  assert.deepEqual(plain({ ...fromList, seed: 1 }), plain({ ...Core.blank(), seed: 1 }));
});

test('normalize repairs field by field', () => {
  const cases = [
    [{ size: '3', perPage: '4', free: 0, cards: '500', max: 5, seed: '77' },
      { size: 3, perPage: 4, free: true, cards: 300, max: 20, seed: 77 }],
    [{ theme: 'constructor', type: 'toString', win: '__proto__' }, { theme: 'general', type: 'words', win: 'line' }],
    [{ theme: 'hasOwnProperty', type: 'valueOf', win: 'isPrototypeOf' }, { theme: 'general', type: 'words', win: 'line' }],
    [{ theme: ['purim'], type: ['pairs'], win: ['full'] }, { theme: 'general', type: 'words', win: 'line' }],
    [{ theme: 'purim', type: 'numbers', win: 'corners', size: 4, perPage: 1, free: false },
      { theme: 'purim', type: 'numbers', win: 'corners', size: 4, perPage: 1, free: false }],
    [{ size: 6, perPage: 3, cards: 0, max: 1000 }, { size: 5, perPage: 2, cards: 1, max: 99 }],
    [{ size: '4.5', perPage: null, cards: '12 cards', max: '50.9' }, { size: 5, perPage: 2, cards: 12, max: 50 }],
    [{ cards: 'many', max: {}, free: 'false' }, { cards: 30, max: 75, free: true }],
    [{ title: 12345, audience: null }, { title: '12345', audience: '' }],
    [{ title: 'א'.repeat(100), audience: '  ' }, { title: 'א'.repeat(90), audience: '  ' }],
    [{ seed: 0 }, { seed: 1 }],
    [{ seed: -9 }, { seed: 1 }],
    [{ seed: 1e10 }, { seed: 2147483647 }],
    [{ seed: 1e21 }, { seed: 1 }],
    [{ seed: '99999999999' }, { seed: 2147483647 }],
    [{ seed: 42.9 }, { seed: 42 }],
    [{ cards: 'NaN', max: 'Infinity', size: 'NaN', perPage: 'Infinity', free: NaN }, { cards: 30, max: 75, size: 5, perPage: 2, free: true }],
    // huge numbers are read as their decimal text: 1e+300 reads as 1
    [{ cards: 1e300, max: -1e300, size: 5e300, perPage: 4e-300 }, { cards: 1, max: 20, size: 5, perPage: 2 }],
    [{ cards: ' 299 ', max: '0x50', size: ' 3 ', perPage: '0x4' }, { cards: 299, max: 20, size: 3, perPage: 4 }],
  ];
  for (const [input, want] of cases) {
    const r = Core.normalize(input);
    assert.deepEqual(Object.keys(r), ORDER);
    for (const [k, v] of Object.entries(want)) assert.deepEqual(r[k], v, `${JSON.stringify(input)} → ${k}`);
  }
});

test('normalize gives a fresh seed when none can be read, and drops unknown members', () => {
  for (const seed of [undefined, null, 'abc', NaN, {}, true]) {
    const r = Core.normalize({ seed, _summary: 'x', _app: 'KavlorBingo', extra: 1 });
    assert.ok(validSeed(r.seed), String(seed));
    assert.deepEqual(Object.keys(r), ORDER);
  }
  const fixed = load();
  fixed.run('Math').random = () => 0.25;
  assert.equal(fixed.Core.normalize({ seed: 'none' }).seed, Math.floor(0.25 * 2147483647) + 1);
});

test('normalize of the items', () => {
  const many = Array.from({ length: 250 }, (_, i) => ({ t: 'w' + i, c: 'c' + i }));
  const r = Core.normalize({ items: many });
  assert.equal(r.items.length, 200);
  assert.deepEqual(plain(r.items[199]), { t: 'w199', c: 'c199' });
  const cut = Core.normalize({ items: [{ t: 'x'.repeat(50), c: 'y'.repeat(150) }] }).items[0];
  assert.equal(cut.t.length, 40);
  assert.equal(cut.c.length, 140);
  const odd = Core.normalize({ items: [null, 0, '', false, 'text', 7, { t: 5, c: true }, { c: 'only clue' }, { t: '  keep  ', x: 1 }, [], { t: { a: 1 } }] }).items;
  assert.deepEqual(plain(odd), [
    { t: '', c: '' }, { t: '', c: '' }, { t: '', c: '' }, { t: '', c: '' }, { t: '', c: '' }, { t: '', c: '' },
    { t: '5', c: 'true' }, { t: '', c: 'only clue' }, { t: '  keep  ', c: '' }, { t: '', c: '' },
    { t: '[object Object]', c: '' },
  ]);
  // eslint-disable-next-line no-sparse-arrays
  assert.equal(Core.normalize({ items: [, , { t: 'a' }] }).items.length, 3);
  for (const v of ['abc', { 0: { t: 'a' }, length: 1 }, 5, null]) assert.deepEqual(plain(Core.normalize({ items: v }).items), []);
});

test('normalize never throws on hostile values', () => {
  const hostile = [
    { title: Object.create(null), audience: { toString: null, valueOf: null }, theme: Object.create(null),
      size: Object.create(null), perPage: Symbol('p'), cards: Symbol('c'), max: Object.create(null),
      seed: Object.create(null), items: [Object.create(null), { t: Symbol('t'), c: Object.create(null) }] },
    { size: 1e308, cards: -1e308, max: Infinity, seed: -Infinity, items: [{ t: NaN, c: -0 }] },
    Object.create(null),
    Object.assign(Object.create({ title: 'inherited', seed: 5 }), {}),
  ];
  for (const h of hostile) {
    const r = Core.normalize(h);
    assert.deepEqual(Object.keys(r), ORDER);
    assert.ok(validSeed(r.seed));
    assert.equal(typeof r.title, 'string');
  }
  assert.equal(Core.normalize(hostile[3]).title, '');
});

test('hasFree, need and pool', () => {
  const cases = [
    [{ size: 3 }, true, 8], [{ size: 3, free: false }, false, 9], [{ size: 4 }, false, 16],
    [{ size: 4, free: true }, false, 16], [{ size: 5 }, true, 24], [{ size: 5, free: false }, false, 25],
  ];
  for (const [over, free, n] of cases) {
    assert.equal(Core.hasFree(rec(over)), free, JSON.stringify(over));
    assert.equal(Core.need(rec(over)), n, JSON.stringify(over));
  }
  const words = rec({ items: items('a', { t: ' a ', c: 'x' }, '', 'b', { t: '\t', c: 'q' }, { t: ' c ', c: ' why ' }) });
  assert.deepEqual(plain(Core.pool(words)), [{ t: 'a', c: '' }, { t: 'b', c: '' }, { t: 'c', c: '' }]);
  const pairs = rec({ type: 'pairs', items: [{ t: 'x', c: ' first ' }, { t: 'x ', c: 'second' }, { t: 'y', c: '' }] });
  assert.deepEqual(plain(Core.pool(pairs)), [{ t: 'x', c: 'first' }, { t: 'y', c: '' }]);
  const nums = Core.pool(rec({ type: 'numbers', max: 20, items: items('zz') }));
  assert.deepEqual(plain(nums), Array.from({ length: 20 }, (_, i) => ({ t: String(i + 1), c: '' })));
  // item texts named like inherited members are ordinary texts
  const named = rec({ items: items('constructor', 'toString', '__proto__', 'constructor') });
  assert.deepEqual(plain(Core.pool(named)).map((e) => e.t), ['constructor', 'toString', '__proto__']);
});

test('problems: messages, marks, counts', () => {
  const dup = rec({ title: 'משחק', items: items('a', ' a ', '', 'b') });
  const p = Core.problems(dup);
  assert.deepEqual(plain(p.marks), { 1: 'כבר יש מילה כזאת' });
  assert.equal(p.pool, 2);
  assert.equal(p.need, 24);
  assert.deepEqual(plain(p.list), ['שורה 2: כבר יש מילה כזאת.', 'בכרטיס 5×5 יש 24 משבצות, ויש רק 2 מילים. צריך עוד 22.']);

  const pairs = rec({ type: 'pairs', title: 'x', size: 3, items: [{ t: 'תשובה', c: '' }] });
  const q = Core.problems(pairs);
  assert.deepEqual(plain(q.marks), { 0: 'חסרה השאלה שהמכריז קורא' });
  assert.equal(q.pool, 1);

  const mixed = rec({
    type: 'pairs', title: '  ',
    items: [{ t: '', c: 'שאלה בלי תשובה' }, { t: 'א', c: 'ש1' }, { t: ' א', c: '' }, { t: '', c: '' }, { t: 'ב', c: ' ' },
      { t: 'constructor', c: 'q' }, { t: 'toString', c: 'q' }],
  });
  const m = Core.problems(mixed);
  assert.deepEqual(plain(m.marks), { 0: 'חסרה המילה שעל הכרטיס', 2: 'כבר יש מילה כזאת', 4: 'חסרה השאלה שהמכריז קורא' });
  assert.deepEqual(plain(m.list), [
    'לבינגו אין שם.',
    'שורה 1: חסרה המילה שעל הכרטיס.',
    'שורה 3: כבר יש מילה כזאת.',
    'שורה 5: חסרה השאלה שהמכריז קורא.',
    'בכרטיס 5×5 יש 24 משבצות, ויש רק 4 מילים. צריך עוד 20.',
  ]);
  // the missing-clue mark is the only one that holds the word for question
  for (const t of Object.values(m.marks)) assert.equal(t.includes('שאלה'), t === 'חסרה השאלה שהמכריז קורא');

  const nums = Core.problems(rec({ type: 'numbers', title: 'n', max: 20, items: items('a', 'a') }));
  assert.deepEqual(plain(nums.list), ['בכרטיס 5×5 יש 24 משבצות, ויש רק 20 מספרים.']);
  assert.deepEqual(plain(nums.marks), {});

  const ok = Core.problems(rec({ title: 'מוכן', size: 3, items: items('1', '2', '3', '4', '5', '6', '7', '8') }));
  assert.deepEqual(plain(ok), { list: [], marks: {}, pool: 8, need: 8 });
});

test('advice by pool size against need', () => {
  const words = (n, over = {}) => rec({ size: 3, items: items(...Array.from({ length: n }, (_, i) => 'w' + i)), ...over });
  const EXACT = 'יש בדיוק 8 מילים, ולכן כל הכרטיסים יהיו עם אותן מילים, רק בסדר אחר. כדאי להוסיף עוד כמה, כדי שלא כולם ינצחו יחד.';
  const MORE = 'כדאי להוסיף עוד כמה מילים, כדי שהכרטיסים יהיו שונים יותר זה מזה.';
  const cases = [[7, ''], [8, EXACT], [9, MORE], [13, MORE], [14, ''], [40, '']];
  for (const [n, want] of cases) assert.equal(Core.advice(words(n)), want, `${n} items`);
  assert.equal(Core.advice(rec({ type: 'numbers', max: 24 })),
    'יש בדיוק 24 מילים, ולכן כל הכרטיסים יהיו עם אותן מילים, רק בסדר אחר. כדאי להוסיף עוד כמה, כדי שלא כולם ינצחו יחד.');
  assert.equal(Core.advice(rec({ type: 'numbers', max: 75 })), '');
});

test('summary', () => {
  const qa = rec({ type: 'pairs', items: Array.from({ length: 30 }, (_, i) => ({ t: 't' + i, c: 'q' })) });
  assert.equal(Core.summary(qa), '30 שאלות · כרטיס 5×5 · 30 כרטיסים');
  assert.equal(Core.summary(rec({ items: items('a', 'b', 'b'), size: 3, cards: 12 })), '2 מילים · כרטיס 3×3 · 12 כרטיסים');
  assert.equal(Core.summary(rec({ type: 'numbers', max: 90, size: 4, cards: 300 })), 'מספרים 1–90 · כרטיס 4×4 · 300 כרטיסים');
});

test('Core.pack packs as passed; Core.unpack always gives a normalised record', () => {
  const raw = { title: 'חידון 🎉 <b>', cards: '5', items: [{ t: 'אחת', c: "'\"&" }, null], extra: 1, seed: 99 };
  const p = Core.pack(raw);
  assert.equal(p.n, JSON.stringify(raw).length);
  const back = Core.unpack(p);
  assert.deepEqual(plain(back), plain(Core.normalize(raw)));
  assert.equal(back.cards, 5);
  assert.equal(back.items[0].c, "'\"&");
  // plain records and nothing at all pass through normalised
  assert.deepEqual(plain(Core.unpack(raw)), plain(Core.normalize(raw)));
  assert.ok(validSeed(Core.unpack(null).seed));
  // the kind word is Core's own: another kind cannot be read back
  assert.throws(() => Core.unpack(C.pack(raw, 'xxxxx')));
  assert.throws(() => Core.unpack({ packed: '!!!', n: 3 }));
  // the kind word is five ASCII letters: key length 7 + 5 + 1 + digits of n
  const json = JSON.stringify(raw);
  const out = Buffer.from(p.packed, 'base64');
  const bytes = Buffer.from(json, 'utf8');
  const keyLen = 13 + String(json.length).length;
  const key = Buffer.from(out.subarray(0, keyLen).map((b, i) => b ^ bytes[i])).toString('latin1');
  assert.match(key, new RegExp(`^[\\x20-\\x7e]{7}[A-Za-z]{5}-${json.length}$`));
});
