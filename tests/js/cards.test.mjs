import test from 'node:test';
import assert from 'node:assert/strict';
import { load, plain } from './load.mjs';

const { Core, Common: C } = load();
const rec = (over) => Core.normalize(over);
const words = (ts, over = {}) => rec({ items: ts.map((t) => ({ t, c: '' })), ...over });
const rows = (card, s) => Array.from({ length: s }, (_, i) => card.slice(i * s, i * s + s).map((x) => (x === null ? '(free)' : x)).join(' '));

test('numbers, seed 1, 5 × 5 with a free centre: cards and call order', () => {
  const d = rec({ type: 'numbers', seed: 1, size: 5, max: 75, cards: 30 });
  const cs = Core.cards(d);
  assert.deepEqual(rows(cs[0], 5), ['13 7 5 27 19', '14 21 34 28 41', '22 25 (free) 38 42', '55 45 36 46 47', '73 74 65 54 53']);
  assert.deepEqual(plain(cs[1].slice(0, 5)), ['20', '5', '37', '15', '14']);
  assert.deepEqual(plain(Core.callOrder(d).slice(0, 10).map((e) => e.t)), ['11', '21', '29', '10', '31', '74', '1', '9', '62', '41']);
});

test('words a to j, seed 42, 3 × 3 with a free centre: cards and call order', () => {
  const d = words('abcdefghij'.split(''), { seed: 42, size: 3, cards: 2 });
  const cs = Core.cards(d);
  assert.deepEqual(rows(cs[0], 3), ['a h d', 'f (free) c', 'b i j']);
  assert.deepEqual(rows(cs[1], 3), ['j g d', 'i (free) a', 'b f h']);
  assert.deepEqual(Core.callOrder(d).map((e) => e.t).join(' '), 'f c j g e h d b a i');
  // the card count does not move the call order, and more cards keep the first ones
  const more = words('abcdefghij'.split(''), { seed: 42, size: 3, cards: 9 });
  assert.deepEqual(plain(Core.cards(more).slice(0, 2)), plain(cs));
  assert.deepEqual(plain(Core.callOrder(more)), plain(Core.callOrder(d)));
});

test('call order uses the seed XOR 0x5bd1e995 and the zero rule of the generator', () => {
  const d = words('abcdefghij'.split(''), { seed: 1540483477, size: 3 });
  assert.deepEqual(plain(Core.callOrder(d)), plain(C.shuffle(Core.pool(d), C.rng(1))));
  const e = words('abcdefghij'.split(''), { seed: 12345, size: 3 });
  assert.deepEqual(plain(Core.callOrder(e)), plain(C.shuffle(Core.pool(e), C.rng((12345 ^ 0x5bd1e995) >>> 0))));
  const qa = rec({ type: 'pairs', seed: 3, items: [{ t: 'א', c: ' שאלה א ' }, { t: 'ב', c: 'שאלה ב' }] });
  assert.deepEqual(plain(Core.callOrder(qa)).sort((x, y) => x.t.localeCompare(y.t)), [{ t: 'א', c: 'שאלה א' }, { t: 'ב', c: 'שאלה ב' }]);
});

test('pool one short of need gives no cards; exactly need gives one set in different arrangements', () => {
  const short = words(Array.from({ length: 23 }, (_, i) => 'w' + i), { seed: 5 });
  assert.deepEqual(plain(Core.cards(short)), []);
  assert.deepEqual(plain(Core.cards(rec({ type: 'numbers', max: 20, seed: 5 }))), []);
  const exact = words(Array.from({ length: 8 }, (_, i) => 'w' + i), { seed: 5, size: 3, cards: 30 });
  const cs = Core.cards(exact);
  assert.equal(cs.length, 30);
  const arrangements = new Set(cs.map((c) => c.join('|')));
  assert.equal(arrangements.size, 30);
  for (const c of cs) assert.deepEqual(plain(c.filter((x) => x !== null).sort()), Array.from({ length: 8 }, (_, i) => 'w' + i));
});

// Reference column sort, written from the rule: free centre in place, each column ascending.
function columnSorted(cells, s, free) {
  const full = cells.slice();
  if (free) full.splice(Math.floor(s * s / 2), 0, null);
  for (let c = 0; c < s; c++) {
    const at = [];
    for (let r = 0; r < s; r++) if (full[r * s + c] !== null) at.push(r * s + c);
    const vals = at.map((i) => full[i]).sort((x, y) => x - y);
    at.forEach((i, k) => { full[i] = vals[k]; });
  }
  if (free) full.splice(Math.floor(s * s / 2), 1);
  return full;
}

test('words and numbers with the same pool texts differ only by the column sort', () => {
  for (const [size, free] of [[5, true], [5, false], [4, true], [3, true]]) {
    const shared = { seed: 777, size, free, cards: 25, max: 75 };
    const n = rec({ type: 'numbers', ...shared });
    const w = words(Array.from({ length: 75 }, (_, i) => String(i + 1)), shared);
    const nc = Core.cards(n);
    const wc = Core.cards(w); // computed right after: the cache must not hand back the numbers cards
    const mid = Math.floor(size * size / 2);
    assert.equal(nc.length, 25);
    let unsorted = 0;
    wc.forEach((card, k) => {
      const hasFree = Core.hasFree(w);
      const bare = card.filter((_, i) => !(hasFree && i === mid));
      const sorted = columnSorted(bare, size, hasFree);
      if (hasFree) sorted.splice(mid, 0, null);
      assert.deepEqual(plain(nc[k]), plain(sorted), `card ${k + 1} ${size}×${size}`);
      if (JSON.stringify(sorted) !== JSON.stringify(card)) unsorted++;
    });
    assert.ok(unsorted > 20, 'word cards are not column-sorted');
  }
});

// A seeded table of varied records, reproducible on every run.
function table(count, seed) {
  const r = C.rng(seed);
  const pick = (list) => list[Math.floor(r() * list.length)];
  const out = [];
  for (let i = 0; i < count; i++) {
    const type = pick(['words', 'pairs', 'numbers']);
    const size = pick([3, 4, 5]);
    const free = r() < 0.7;
    const need = size * size - (free && size !== 4 ? 1 : 0);
    const len = Math.max(0, need - 2 + Math.floor(r() * 40));
    const vocab = ['שמש', 'ירח', ' כוכב ', 'כוכב', 'constructor', 'toString', '🍎', '<b>', '', 'a&b'];
    const items = Array.from({ length: len }, (_, k) => ({
      t: r() < 0.1 ? pick(vocab) : `מילה ${k} ${Math.floor(r() * 1000)}`,
      c: r() < 0.8 ? `שאלה ${k}` : '',
    }));
    out.push(rec({ type, size, free, items, cards: 1 + Math.floor(r() * 60), max: 20 + Math.floor(r() * 80), seed: 1 + Math.floor(r() * 2147483646) }));
  }
  return out;
}

test('properties of cards and call order over a seeded table of records', () => {
  for (const d of table(80, 2024)) {
    const label = `${d.type} ${d.size}×${d.size} free=${d.free} seed=${d.seed}`;
    const pool = Core.pool(d);
    const texts = new Set(pool.map((e) => e.t));
    const need = Core.need(d);
    const mid = Math.floor(d.size * d.size / 2);
    const cs = Core.cards(d);
    assert.equal(cs.length, pool.length >= need ? d.cards : 0, label);
    for (const card of cs) {
      assert.equal(card.length, d.size * d.size, label);
      card.forEach((x, i) => assert.equal(x === null, Core.hasFree(d) && i === mid, `${label} cell ${i}`));
      const held = card.filter((x) => x !== null);
      assert.equal(new Set(held).size, need, label);
      for (const t of held) assert.ok(texts.has(t), `${label}: ${t}`);
      if (d.type === 'numbers') {
        for (let c = 0; c < d.size; c++) {
          const col = [];
          for (let r = 0; r < d.size; r++) if (card[r * d.size + c] !== null) col.push(Number(card[r * d.size + c]));
          assert.deepEqual(col, [...col].sort((x, y) => x - y), `${label} column ${c}`);
        }
      }
    }
    const order = Core.callOrder(d);
    assert.equal(order.length, pool.length, label);
    const sortKey = (e) => e.t;
    assert.deepEqual(plain(order).sort((x, y) => (sortKey(x) < sortKey(y) ? -1 : 1)),
      plain(pool).sort((x, y) => (sortKey(x) < sortKey(y) ? -1 : 1)), label);
    // same record, fresh page: the same cards and order
    const again = load().Core;
    assert.deepEqual(plain(again.cards(d)), plain(cs), label);
    assert.deepEqual(plain(again.callOrder(d)), plain(order), label);
  }
});

// The card rule in its plain form: every attempt shuffles the pool texts, the signature is
// the sorted texts joined with U+0001 (and the arrangement for an exact pool).
function replay(d, K, CC, bySet = false) {
  const texts = K.pool(d).map((e) => e.t);
  const n = K.need(d);
  const r = CC.rng(d.seed);
  const seen = new Set();
  const cards = [];
  let attempts = 0;
  let repeats = 0;
  while (texts.length >= n && cards.length < d.cards) {
    let tries = 0;
    let pick;
    let sig;
    do {
      pick = CC.shuffle(texts, r).slice(0, n);
      sig = bySet ? JSON.stringify([[...pick].sort(), texts.length === n ? pick : 0])
        : [...pick].sort().join('\u0001') + (texts.length === n ? '#' + pick.join('\u0001') : '');
      tries++;
    } while (seen.has(sig) && tries < 40);
    if (seen.has(sig)) repeats++;
    seen.add(sig);
    attempts += tries;
    if (d.type === 'numbers') pick = columnSorted(pick, d.size, K.hasFree(d));
    if (K.hasFree(d)) pick.splice(Math.floor(d.size * d.size / 2), 0, null);
    cards.push(pick);
  }
  return { cards, attempts, repeats, sets: seen.size, P: texts.length };
}

test('retry rule: repeated sets are drawn again, at most 40 attempts, each a full shuffle', () => {
  const page = load();
  const { Core: K, Common: CC } = page;
  const realRng = CC.rng;
  let draws = 0;
  const counted = (d) => {
    draws = 0;
    CC.rng = (seed) => { const g = realRng(seed); return () => { draws++; return g(); }; };
    try { return K.cards(d); } finally { CC.rng = realRng; }
  };
  const z = (k) => Array.from({ length: k }, (_, i) => ({ t: 'z' + i }));
  const cases = [
    // 26 words for 25 cells allow only 26 distinct sets: later cards use up their 40 attempts
    [{ size: 5, free: false, cards: 60, seed: 31337, items: Array.from({ length: 26 }, (_, i) => ({ t: 'מ' + i })) }, 30],
    [{ size: 3, cards: 50, seed: 4, items: z(10) }, 1],
    [{ size: 3, cards: 40, seed: 8, items: z(8) }, 0],
    [{ type: 'numbers', size: 4, max: 20, cards: 300, seed: 77 }, 0],
    // texts holding the separator: {"a\u0001b","c"} and {"a","b\u0001c"} share one signature text
    [{ size: 3, free: true, cards: 45, seed: 12, items: [{ t: 'a\u0001b' }, { t: 'c' }, { t: 'a' }, { t: 'b\u0001c' }, ...z(6)] }, 1],
    [{ size: 3, free: false, cards: 20, seed: 12, items: [{ t: 'a\u0001b' }, { t: 'c' }, { t: 'a' }, { t: 'b\u0001c' }, ...z(5)] }, 0],
  ];
  for (const [over, minRepeats] of cases) {
    const d = K.normalize(over);
    const want = replay(d, K, CC);
    const got = counted(d);
    assert.deepEqual(plain(got), plain(want.cards), JSON.stringify(over).slice(0, 80));
    assert.equal(draws, want.attempts * (want.P - 1), 'every attempt takes pool − 1 draws');
    assert.ok(want.repeats >= minRepeats, `repeats ${want.repeats}`);
  }
  // the separator case really exercises the literal signature: its two colliding sets count as one
  const sepCase = K.normalize(cases[4][0]);
  assert.notDeepEqual(plain(replay(sepCase, K, CC).cards), plain(replay(sepCase, K, CC, true).cards));
  const exact = K.normalize({ size: 3, cards: 40, seed: 8, items: z(8) });
  assert.equal(new Set(K.cards(exact).map((c) => c.join())).size, 40);
});

test('the one-entry cache: same list while only title, theme, win or per-sheet change', () => {
  const { Core: K } = load();
  const base = { seed: 99, size: 4, cards: 12, items: Array.from({ length: 30 }, (_, i) => ({ t: 'w' + i, c: 'q' })) };
  const d = K.normalize(base);
  const first = K.cards(d);
  for (const change of [{ title: 'חדש' }, { theme: 'purim' }, { win: 'full' }, { perPage: 4 }, { audience: 'x' }, { free: false }]) {
    assert.equal(K.cards({ ...d, ...change }), first, JSON.stringify(change));
  }
  // clue changes do not shape cards either
  assert.equal(K.cards({ ...d, items: d.items.map((it) => ({ ...it, c: 'other' })) }), first);
  for (const change of [{ seed: 100 }, { size: 5 }, { cards: 13 }, { type: 'pairs' },
    { items: [...d.items.slice(1), d.items[0]] }, { items: d.items.slice(1) }]) {
    const other = K.cards(K.normalize({ ...base, ...change }));
    assert.notEqual(other, first, JSON.stringify(change).slice(0, 60));
    K.cards(d);
  }
  assert.notEqual(K.cards(d), first, 'the entry was replaced');
  const again = K.cards(d);
  assert.equal(K.cards(d), again);
  assert.deepEqual(plain(again), plain(first));
  // free only matters on odd sizes
  const odd = K.normalize({ ...base, size: 5 });
  const withFree = K.cards(odd);
  assert.notEqual(K.cards({ ...odd, free: false }), withFree);
});

test('lines by size and win pattern', () => {
  const L = (size, win) => plain(Core.lines(rec({ size, win })));
  assert.deepEqual(L(3, 'line'), [[0, 1, 2], [0, 3, 6], [3, 4, 5], [1, 4, 7], [6, 7, 8], [2, 5, 8], [0, 4, 8], [2, 4, 6]]);
  assert.equal(L(4, 'line').length, 10);
  assert.equal(L(5, 'line').length, 12);
  assert.deepEqual(L(5, 'line').slice(-2), [[0, 6, 12, 18, 24], [4, 8, 12, 16, 20]]);
  assert.deepEqual(L(4, 'line')[3], [1, 5, 9, 13]);
  assert.deepEqual(L(3, 'corners'), [[0, 2, 6, 8]]);
  assert.deepEqual(L(4, 'corners'), [[0, 3, 12, 15]]);
  assert.deepEqual(L(5, 'corners'), [[0, 4, 20, 24]]);
  assert.deepEqual(L(4, 'full'), [Array.from({ length: 16 }, (_, i) => i)]);
  assert.deepEqual(plain(Core.lines({ size: 3, win: 'other' })), L(3, 'line'));
});

test('check: marks, free centre and the first complete line', () => {
  const d = rec({ type: 'numbers', seed: 1 });
  const card = Core.cards(d)[0];
  const called = (...ts) => Object.fromEntries(ts.map((t) => [t, true]));
  // the middle row around the free centre
  const mid = Core.check(d, card, called('22', '25', '38', '42'));
  assert.equal(mid.won, true);
  assert.deepEqual(plain(mid.line), [10, 11, 12, 13, 14]);
  assert.equal(mid.hit.filter(Boolean).length, 5);
  const three = Core.check(d, card, called('22', '25', '38'));
  assert.deepEqual(plain(three), { hit: plain(card).map((x, i) => i === 12 || ['22', '25', '38'].includes(x)), won: false, line: null });
  // row 0 and column 0 both complete: the row wins
  const both = Core.check(d, card, called('13', '7', '5', '27', '19', '14', '22', '55', '73'));
  assert.deepEqual(plain(both.line), [0, 1, 2, 3, 4]);
  // corners and full
  assert.equal(Core.check({ ...d, win: 'corners' }, card, called('13', '19', '73', '53')).won, true);
  assert.equal(Core.check({ ...d, win: 'full' }, card, called(...card.filter((x) => x !== null).slice(1))).won, false);
  assert.equal(Core.check({ ...d, win: 'full' }, card, called(...card.filter((x) => x !== null))).won, true);
  // inherited names are not called; false is not called
  const named = words(['constructor', 'toString', 'valueOf', 'hasOwnProperty', '__proto__', 'x', 'y', 'z', 'w'], { size: 3, free: false, seed: 4 });
  const ncard = Core.cards(named)[0];
  assert.equal(Core.check(named, ncard, {}).hit.some(Boolean), false);
  assert.equal(Core.check(named, ncard, null).hit.some(Boolean), false);
  assert.equal(Core.check(named, ncard, { x: false, y: 0 }).hit.some(Boolean), false);
});

test('check finds the first complete line in lines order, over seeded random calls', () => {
  const r = C.rng(77);
  for (const d of table(30, 9)) {
    const cs = Core.cards(d);
    if (!cs.length) continue;
    const lines = Core.lines(d);
    for (let k = 0; k < 5; k++) {
      const card = cs[Math.floor(r() * cs.length)];
      const called = {};
      for (const t of card) if (t !== null && r() < 0.7) called[t] = true;
      const res = Core.check(d, card, called);
      const hit = plain(card).map((t) => t === null || called[t] === true);
      assert.deepEqual(plain(res.hit), hit);
      const first = lines.find((l) => l.every((i) => hit[i]));
      assert.deepEqual(plain(res.line), first ? plain(first) : null);
      assert.equal(res.won, Boolean(first));
    }
  }
});
