// Writes the document models the reader checks use: node docs.mjs OUTDIR
//   empty.json  a Doc with nothing in it
//   kit.json    a kit of 30 cards, the caller's list, slips, board and guide, in the block shapes
//               the page side sends for the print kit
//   pics.json   a PNG and a JPEG picture between Hebrew paragraphs
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) throw new Error('usage: node docs.mjs OUTDIR');
fs.mkdirSync(out, { recursive: true });

export const TITLE = 'בינגו חנוכה';
export const CREDIT = 'הוכן בחינם בתוכנה "Marlune" של Kavlor · kavlor.example';
const INK = '2B2D42';
const BASE = 'E63946';

const R = (text, o = {}) => ({ text, ...o });
const cell = (runs, o = {}) => ({ paras: [runs], ...o });

// 50 words, none of them a header word, so each header text on a page comes from the header row.
const WORDS = [
  'חנוכייה', 'סביבון', 'לביבה', 'סופגנייה', 'נר שמיני', 'מכבים', 'שמן זית', 'דמי חנוכה', 'פך שמן', 'נס גדול',
  'מודיעין', 'יהודה', 'אנטיוכוס', 'שמש', 'מתתיהו', 'בית המקדש', 'מנורה', 'גלגל', 'נ ג ה ש', 'פרסומי ניסא',
  'אור', 'חושך', 'ריבה', 'אבקת סוכר', 'מחבת', 'תפוח אדמה', 'בצל', 'שמנת', 'שיר', 'מעוז צור',
  'הדלקה', 'גפרור', 'פתילה', 'חלון', 'משפחה', 'סבתא', 'מתנה', 'עטיפה', 'חופשה', 'גן ילדים',
  'כיתה', 'מורה', 'תלמיד', 'הצגה', 'תחפושת', 'כתר', 'חרב', 'מגן', 'פיל', 'יוון',
];

function kitDoc() {
  const blocks = [];
  const page = () => { if (blocks.length) blocks.push({ t: 'break' }); };
  const titled = (name) => {
    blocks.push({ t: 'h1', runs: [R(TITLE, { color: INK })] });
    blocks.push({ t: 'p', runs: [R(name, { color: '555555' })] });
  };
  // cards: 30 cards of 5 x 5 with a free centre, two to a page
  for (let i = 0; i < 30; i++) {
    if (i % 2 === 0) page();
    blocks.push({ t: 'p', keep: true, space: 4, runs: [R(TITLE + '   ', { b: true, size: 16, color: INK }), R('כרטיס ' + (i + 1), { b: true, size: 11 })] });
    const rows = [];
    for (let r = 0; r < 5; r++) {
      const row = [];
      for (let c = 0; c < 5; c++) {
        if (r === 2 && c === 2) row.push(cell([R('★ חינם', { b: true, color: 'FFFFFF', size: 11 })], { shade: BASE }));
        else {
          const w = WORDS[(i * 7 + r * 5 + c) % WORDS.length];
          row.push(cell([R(w, { b: true, size: w.length > 6 ? 14 : 20 })]));
        }
      }
      rows.push(row);
    }
    blocks.push({ t: 'table', keep: true, height: Math.round(255 / 5), center: true, rows });
  }
  // caller's list: long enough for a second page, where the header row must come again
  page();
  titled('רשימת קריאה למכריז');
  const list = [[cell([R('✓', { b: true })]), cell([R('#', { b: true })]), cell([R('מילה', { b: true })])]];
  WORDS.forEach((w, i) => list.push([cell([R('☐')]), cell([R(String(i + 1))]), cell([R(w, { b: true })])]));
  blocks.push({ t: 'table', head: true, widths: [10, 10, 80], rows: list });
  // slips, 4 to a row; the last row is short
  page();
  titled('פתקים לגזירה');
  const slips = [];
  for (let i = 0; i < WORDS.length; i += 4) slips.push(WORDS.slice(i, i + 4).map((w) => cell([R(w, { b: true, size: 14 })])));
  blocks.push({ t: 'table', border: 'dashed', height: 40, center: true, rows: slips });
  // board, 5 to a row
  page();
  titled('לוח מעקב: מסמנים כל מה שנקרא');
  const board = [];
  const sorted = [...WORDS].sort((a, b) => a.localeCompare(b, 'he'));
  for (let i = 0; i < sorted.length; i += 5) board.push(sorted.slice(i, i + 5).map((w) => cell([R(w, { b: true })])));
  blocks.push({ t: 'table', height: 26, center: true, rows: board });
  // guide
  page();
  titled('הוראות למכריז');
  blocks.push({ t: 'h2', runs: [R('איך משחקים', { color: INK })] });
  ['מחלקים לכל משתתף כרטיס אחד.', 'המכריז קורא פריט אחד בכל פעם.', 'מי שמשלים שורה קורא "בינגו!"']
    .forEach((rule, i) => blocks.push({ t: 'p', space: 3, runs: [R(`${i + 1}. ${rule}`)] }));
  return { title: TITLE, credit: CREDIT, blocks };
}

function picsDoc() {
  const uri = (file, type) => `data:image/${type};base64,` + fs.readFileSync(path.join(here, 'fixtures', file)).toString('base64');
  return {
    title: 'תמונות & סמלים',
    credit: CREDIT,
    blocks: [
      { t: 'h1', runs: [R('תמונות במסמך')] },
      { t: 'p', align: 'center', runs: [R('עיגול משובץ: '), { img: uri('disc.png', 'png'), w: 120 }] },
      { t: 'p', runs: [R('תג כחול-אדום')] },
      { t: 'p', align: 'center', runs: [{ img: uri('badge.jpg', 'jpeg'), w: 150, h: 100 }] },
      { t: 'p', runs: [R('סוף המסמך')] },
    ],
  };
}

fs.writeFileSync(path.join(out, 'empty.json'), JSON.stringify({ credit: CREDIT }));
fs.writeFileSync(path.join(out, 'kit.json'), JSON.stringify(kitDoc()));
fs.writeFileSync(path.join(out, 'pics.json'), JSON.stringify(picsDoc()));
