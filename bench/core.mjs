// Times of the game core under Node: cards for the heaviest records, the print kit and its
// Word content for 300 cards, and a cached cards call. Run: node bench/core.mjs
import os from 'node:os';
import { load } from '../tests/js/load.mjs';

const fresh = () => load().Core; // a new page: an empty cards cache

function time(label, fn, { runs = 31, goal } = {}) {
  for (let i = 0; i < 5; i++) fn(); // warm-up: the page's code gets optimised after a few calls
  const ms = [];
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    fn();
    ms.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  ms.sort((a, b) => a - b);
  const med = ms[Math.floor(ms.length / 2)];
  const fmt = (v) => (v < 1 ? v.toFixed(4) : v.toFixed(1));
  console.log(`${label.padEnd(52)} best ${fmt(ms[0]).padStart(7)}  median ${fmt(med).padStart(7)}  worst ${fmt(ms[ms.length - 1]).padStart(7)} ms` +
    (goal ? `   goal < ${goal} ms ${med < goal ? 'met' : 'MISSED'}` : ''));
}

const heavy = {
  title: 'בדיקת עומס', type: 'pairs', size: 5, free: true, cards: 300, perPage: 2, seed: 123456,
  items: Array.from({ length: 200 }, (_, i) => ({ t: `תשובה מספר ${i + 1}`, c: `מה התשובה לשאלה מספר ${i + 1}?` })),
};
const few = {
  title: 'מעט מילים', type: 'words', size: 5, free: false, cards: 300, seed: 99,
  items: Array.from({ length: 26 }, (_, i) => ({ t: `מילה ${i + 1}`, c: '' })),
};

const Core = fresh();
const A = Core.normalize(heavy);
const B = Core.normalize(few);
// A different seed on every run, so that the one-entry cache never answers a timed call.
const reseed = (d) => { let s = d.seed; return () => ({ ...d, seed: ++s }); };

let next = reseed(A);
time('cards: 300 cards, 200 items, 5×5 (uncached)', () => Core.cards(next()), { goal: 100 });
next = reseed(B);
time('cards: 300 cards, 26 words, 5×5 (40 attempts a card)', () => Core.cards(next()), { goal: 100 });
next = reseed(A);
time('kitParts: 300 cards, 200 items, all parts', () => Core.kitParts(next()), { goal: 100 });
next = reseed(A);
time('kitDoc: 300 cards, 200 items, all parts', () => Core.kitDoc(next()), { goal: 100 });
Core.cards(A);
time('cards: cached call (same inputs)', () => Core.cards(A), { runs: 2001, goal: 0.05 });
// The first call on a page that has just loaded the scripts (code not yet optimised).
const t0 = process.hrtime.bigint();
fresh().cards(A);
console.log(`${'cards on a freshly loaded page (first call)'.padEnd(52)} ${(Number(process.hrtime.bigint() - t0) / 1e6).toFixed(1)} ms`);
const k = fresh().kitParts(A);
console.log(`kit body ${(k.body.length / 1024).toFixed(0)} KiB, css ${k.css.length} characters; ` +
  `Word blocks ${fresh().kitDoc(A).blocks.length}; machine load ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
