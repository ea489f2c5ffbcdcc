import test from 'node:test';
import assert from 'node:assert/strict';
import { load, plain } from './load.mjs';

const { Common: C, context } = load();

test('members in their fixed order', () => {
  assert.deepEqual(Object.keys(C), ['THEMES', 'esc', 'str', 'int', 'rng', 'shuffle', 'newSeed', 'pack',
    'unpack', 'art', 'themeVars', 'R']);
});

test('themes: six keys in picker order, lower-case colours, ink equals base', () => {
  assert.deepEqual(Object.keys(C.THEMES), ['chanukah', 'purim', 'pesach', 'torah', 'kids', 'general']);
  assert.deepEqual(plain(C.THEMES.torah), { name: 'תורה ופרשה', a: '#e6c27a', b: '#2a1b0e', c: '#7a4a1f', ink: '#2a1b0e', paper: '#fffbf3' });
  assert.deepEqual(plain(C.THEMES.general), { name: 'כללי', a: '#38d39f', b: '#06283d', c: '#1363a8', ink: '#06283d', paper: '#f6fbff' });
  for (const [k, t] of Object.entries(C.THEMES)) {
    for (const f of ['a', 'b', 'c', 'ink', 'paper']) assert.match(t[f], /^#[0-9a-f]{6}$/, `${k}.${f}`);
    assert.equal(t.ink, t.b, k);
  }
});

test('esc replaces exactly the five markup characters', () => {
  const cases = [
    [null, ''], [undefined, ''], [0, '0'], [false, 'false'],
    ['a&b', 'a&amp;b'], ['<<>>', '&lt;&lt;&gt;&gt;'], [`"'"'`, '&quot;&#39;&quot;&#39;'],
    ['&&lt;', '&amp;&amp;lt;'], ['שָׁלוֹם <b>עולם</b>', 'שָׁלוֹם &lt;b&gt;עולם&lt;/b&gt;'],
    ['🎉 a\tb\n', '🎉 a\tb\n'], ['$&$\'', '$&amp;$&#39;'],
  ];
  for (const [v, want] of cases) assert.equal(C.esc(v), want, String(v));
});

test('str turns values into text cut to max code units', () => {
  const cases = [
    [[12345, 3], '123'], [[null, 5], ''], [[undefined, 5], ''], [[true, 9], 'true'],
    [['  ab  ', 10], '  ab  '], [['abcdef', 6], 'abcdef'], [['abcdef', 0], ''],
    [['😀😀', 3], '😀\ud83d'], [[[1, 2], 9], '1,2'], [[Object.create(null), 5], ''],
  ];
  for (const [[v, max], want] of cases) assert.equal(C.str(v, max), want, `case ${want}`);
});

test('int reads like parseInt, clamps, or falls back', () => {
  const cases = [
    ['07', 7], ['x', 5], [-3, 1], [' 12px', 9], ['3.7', 3], ['42abc', 9], [true, 5], [null, 5],
    [undefined, 5], ['', 5], ['-', 5], ['+4', 4], ['\n 6', 6], [6.9, 6], [1e21, 1], ['0', 1], [NaN, 5],
  ];
  for (const [v, want] of cases) assert.equal(C.int(v, 1, 9, 5), want, `int(${String(v)})`);
  assert.equal(C.int('77', 1, 2147483647, 0), 77);
  assert.equal(C.int('99999999999', 1, 2147483647, 0), 2147483647);
  assert.ok(Object.is(C.int('-0', -5, 5, 1), 0));
});

test('rng: published vectors and seed rule', () => {
  const first3 = (s) => { const r = C.rng(s); return [r(), r(), r()]; };
  const want = [0.6270739405881613, 0.002735721180215478, 0.5274470399599522];
  assert.deepEqual(first3(1), want);
  assert.deepEqual(first3(0), want);
  assert.deepEqual(first3(4294967297), want);
  assert.deepEqual(first3(1.9), want);
  assert.notDeepEqual(first3(2), want);
  // two generators of one seed are independent and equal
  const a = C.rng(99), b = C.rng(99);
  a();
  assert.notEqual(a(), b());
  for (let i = 0, r = C.rng(123456); i < 2000; i++) {
    const x = r();
    assert.ok(x >= 0 && x < 1);
  }
});

test('shuffle: a new permutation, original untouched, length − 1 draws', () => {
  for (const len of [0, 1, 2, 7, 50]) {
    const list = Array.from({ length: len }, (_, i) => i);
    let draws = 0;
    const inner = C.rng(5);
    const out = C.shuffle(list, () => { draws++; return inner(); });
    assert.notEqual(out, list);
    assert.deepEqual(list, Array.from({ length: len }, (_, i) => i));
    assert.deepEqual([...out].sort((x, y) => x - y), list);
    assert.equal(draws, Math.max(0, len - 1), `length ${len}`);
  }
  // direction and index formula: a generator that always gives 0 swaps each i with 0
  assert.deepEqual(plain(C.shuffle(['a', 'b', 'c', 'd'], () => 0)), ['b', 'c', 'd', 'a']);
  assert.deepEqual(plain(C.shuffle(['a', 'b', 'c', 'd'], () => 0.999)), ['a', 'b', 'c', 'd']);
});

test('newSeed spans 1..2147483647 from the ordinary random source', () => {
  const own = load();
  for (const [x, want] of [[0, 1], [0.5, 1073741824], [1 - 2 ** -53, 2147483647]]) {
    own.run('Math').random = () => x;
    assert.equal(own.Common.newSeed(), want);
  }
  const s = C.newSeed();
  assert.ok(Number.isInteger(s) && s >= 1 && s <= 2147483647);
});

const KIND = 'abcde';
const utf8 = (s) => Buffer.from(s, 'utf8');

test('pack: the key is prefix, kind, "-" and n, XORed over the UTF-8 bytes', () => {
  const values = [
    { title: 'בינגו של כיתה ג׳', items: [{ t: '🕎', c: 'מה מדליקים?' }] },
    { s: '<>&"\'', lone: '\ud800x\udfff', z: 0 },
    'x'.repeat(1234),
  ];
  for (const v of values) {
    const p = C.pack(v, KIND);
    assert.deepEqual(Object.keys(p), ['packed', 'n']);
    const json = JSON.stringify(v);
    assert.equal(p.n, json.length);
    assert.match(p.packed, /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/);
    const out = Buffer.from(p.packed, 'base64');
    const bytes = utf8(json);
    assert.equal(out.length, bytes.length);
    const keyLen = 7 + KIND.length + 1 + String(json.length).length;
    const key = Buffer.from(out.subarray(0, keyLen).map((b, i) => b ^ bytes[i])).toString('latin1');
    assert.match(key, new RegExp(`^[\\x20-\\x7e]{7}${KIND}-${json.length}$`));
    for (let i = 0; i < out.length; i++) assert.equal(out[i] ^ bytes[i], key.charCodeAt(i % keyLen));
  }
  // one fixed prefix for every call
  const k1 = Buffer.from(C.pack(1, KIND).packed, 'base64')[0] ^ 0x31;
  const k2 = Buffer.from(C.pack(2, KIND).packed, 'base64')[0] ^ 0x32;
  assert.equal(k1, k2);
});

test('pack then unpack gives back the value', () => {
  const values = [
    { title: 'חנוכה שמח', items: [{ t: 'סביבון', c: 'מה מסתובב?' }, { t: '🎁🍩', c: '' }] },
    ['<b>&amp;</b>', "'\"", '\u2028\u2029', '\ud83d', '\udc00 lone', 'a\u0000b'],
    { n: 1.5, neg: -0.25, nil: null, t: true, deep: { x: [[[]]] } },
    'just text', 42, null,
  ];
  for (const v of values) assert.deepEqual(plain(C.unpack(C.pack(v, KIND), KIND)), plain(v));
});

test('unpack passes through what is not packed', () => {
  const rec = { title: 'x' };
  assert.equal(C.unpack(rec, KIND), rec);
  assert.equal(C.unpack(null, KIND), null);
  assert.equal(C.unpack(undefined, KIND), undefined);
  const empty = { packed: '', n: 3 };
  assert.equal(C.unpack(empty, KIND), empty);
  assert.equal(C.unpack('text', KIND), 'text');
});

test('unpack of a damaged form throws', () => {
  const p = C.pack({ title: 'בינגו', items: [{ t: 'אחת' }] }, KIND);
  const damaged = [
    { packed: '@@not base64@@', n: p.n },
    { packed: p.packed, n: p.n + 1 },
    { packed: p.packed, n: 7 },
    { packed: p.packed.slice(0, 12), n: p.n },
  ];
  for (const d of damaged) assert.throws(() => C.unpack(d, KIND), undefined, JSON.stringify(d).slice(0, 40));
  assert.throws(() => C.unpack(p, 'other'));
  const cyclic = {};
  cyclic.self = cyclic;
  assert.throws(() => C.pack(cyclic, KIND));
});

// Shapes of a picture: [group attributes, element tag + attributes] for each group.
function shapes(svg) {
  const groups = [];
  for (const m of svg.matchAll(/<g ([^>]*)>(.*?)<\/g>/g)) {
    groups.push({
      attrs: Object.fromEntries([...m[1].matchAll(/([\w-]+)="([^"]*)"/g)].map((a) => [a[1], a[2]])),
      items: [...m[2].matchAll(/<(\w+) ([^>]*)\/>/g)].map((e) => e[1] + ' ' + e[2]),
    });
  }
  return groups;
}

test('art: the svg element and its size', () => {
  for (const [size, w, h] of [[undefined, '80', '76'], [0, '80', '76'], [58, '58', String(58 * 0.95)], [30, '30', '28.5'], [22, '22', '20.9']]) {
    const s = C.art('purim', size);
    assert.match(s, new RegExp(`^<svg [^>]*viewBox="0 0 80 76" width="${w}" height="${h}" aria-hidden="true">`));
    assert.match(s, /<\/svg>$/);
  }
  for (const k of ['nope', 'constructor', 'toString', '__proto__', '', undefined]) {
    assert.match(C.art(k, 34), /^<svg [^>]*width="34" height="32.3" aria-hidden="true"><\/svg>$/, String(k));
  }
});

const L = (x1, y1, x2, y2) => `line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}"`;
const P = (d) => `path d="${d}"`;
const O = (cx, cy, r) => `circle cx="${cx}" cy="${cy}" r="${r}"`;
const Q = (x, y, w, h, rx) => `rect x="${x}" y="${y}" width="${w}" height="${h}" rx="${rx}"`;
const stroked = (col, extra) => ({ fill: 'none', stroke: col, 'stroke-width': '3', ...extra });
const ROUND_CAP = { 'stroke-linecap': 'round' };
const ROUND_JOIN = { 'stroke-linejoin': 'round' };
const PICTURES = {
  chanukah: [
    [ROUND_CAP, [L(40, 70, 40, 40), L(16, 70, 64, 70), ...[12, 19, 26, 33, 47, 54, 61, 68].map((x) => L(x, 40, x, 28)),
      P('M12 40q0 14 28 14q28 0 28-14M19 40q0 9 21 9q21 0 21-9M26 40q0 5 14 5q14 0 14-5M33 40q0 2 7 2q7 0 7-2'),
      L(40, 40, 40, 22)]],
    [null, [12, 19, 26, 33, 40, 47, 54, 61, 68].map((x) => P(`M${x} ${x === 40 ? 10 : 17}q3 4 0 7q-3-3 0-7z`))],
  ],
  purim: [
    [ROUND_JOIN, [P('M12 30q28-14 56 0q-2 22-16 26q-8 2-12-6q-4 8-12 6q-14-4-16-26z'), O(29, 37, 4), O(51, 37, 4),
      P('M68 30q8-14 4-22M12 30q-8-14-4-22')]],
    [null, [O(72, 8, 3), O(8, 8, 3)]],
  ],
  pesach: [
    [ROUND_JOIN, [P('M26 14h28q0 22-14 26q-14-4-14-26z'), P('M40 40v18M30 62h20'), Q(8, 52, 22, 16, 2), Q(50, 52, 22, 16, 2)]],
    [null, [O(14, 58, 1.4), O(22, 62, 1.4), O(58, 58, 1.4), O(66, 62, 1.4)]],
  ],
  torah: [
    [ROUND_CAP, [Q(20, 16, 40, 44, 3), L(14, 10, 14, 66), L(66, 10, 66, 66), L(28, 28, 52, 28), L(28, 36, 52, 36),
      L(28, 44, 52, 44), L(28, 52, 44, 52)]],
    [null, [O(14, 8, 4), O(66, 8, 4), O(14, 68, 4), O(66, 68, 4)]],
  ],
  kids: [
    [ROUND_JOIN, [O(24, 44, 16), P('M50 60l10-36 10 36z'), P('M14 18l4 8 9 1-7 6 2 9-8-5-8 5 2-9-7-6 9-1z')]],
  ],
  general: [
    [{ ...ROUND_CAP, ...ROUND_JOIN }, [P('M40 10a18 18 0 0 1 10 33v7H30v-7a18 18 0 0 1 10-33z'), P('M32 58h16M34 66h12')]],
    [null, [P('M64 14l2 5 5 2-5 2-2 5-2-5-5-2 5-2z M14 34l1.5 4 4 1.5-4 1.5-1.5 4-1.5-4-4-1.5 4-1.5z')]],
  ],
};

test('art: each theme draws its picture in its accent colour', () => {
  assert.deepEqual(Object.keys(PICTURES), Object.keys(C.THEMES));
  for (const [k, groups] of Object.entries(PICTURES)) {
    const col = C.THEMES[k].a;
    const want = groups.map(([caps, items]) => ({ attrs: caps ? stroked(col, caps) : { fill: col }, items }));
    assert.deepEqual(shapes(C.art(k, 40)), want, k);
  }
});

test('themeVars sets the three style variables, general for unknown keys', () => {
  const el = () => { const set = {}; return { set, style: { setProperty: (k, v) => { set[k] = v; } } }; };
  const a = el();
  C.themeVars(a, 'purim');
  assert.deepEqual(a.set, { '--ta': '#ff8a3d', '--tb': '#3b0f5c', '--tc': '#8e2bd1' });
  for (const k of ['toString', 'x', null]) {
    const b = el();
    C.themeVars(b, k);
    assert.deepEqual(b.set, { '--ta': '#38d39f', '--tb': '#06283d', '--tc': '#1363a8' });
  }
});

test('R sets text on the given look record and returns that record', () => {
  assert.deepEqual(plain(C.R(7)), { text: '7' });
  assert.deepEqual(plain(C.R(null)), { text: '' });
  const look = { b: true, size: 11, color: 'FFFFFF' };
  const r = C.R('חינם', look);
  assert.equal(r, look);
  assert.deepEqual(plain(r), { b: true, size: 11, color: 'FFFFFF', text: 'חינם' });
  assert.notEqual(C.R('a'), C.R('a'));
});

test('the bundle runs in strict mode and leaves only its two names', () => {
  const names = Object.keys(context).filter((k) => !['TextEncoder', 'TextDecoder', 'atob', 'btoa'].includes(k));
  assert.deepEqual(names.sort(), ['Common', 'Core']);
});
