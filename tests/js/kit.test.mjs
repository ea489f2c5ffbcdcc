import test from 'node:test';
import assert from 'node:assert/strict';
import { load, plain } from './load.mjs';
import { parse, elements, hasClass, byTag, byClass, text } from './html.mjs';

const { Core } = load();
const ALL = ['cards', 'caller', 'slips', 'board', 'guide'];
const wordItems = (n, f = (i) => 'מילה ' + (i + 1)) => Array.from({ length: n }, (_, i) => ({ t: f(i), c: '' }));
const qaItems = (n) => Array.from({ length: n }, (_, i) => ({ t: 'תשובה ' + (i + 1), c: 'שאלה ' + (i + 1) + '?' }));
const game = (over) => ({ title: 'חידון', seed: 11, ...over });
// The top-level pieces of a kit body, as element trees.
const pieces = (body) => elements(parse(body));
const kind = (el) => (el.tag === 'section' ? 'sec:' + text(byTag(el, 'p')[0]).split(' · ')[0] : el.attrs.class);

test('fit: base size by card size, factor by text length', () => {
  const cases = [];
  for (const [size, base] of [[3, 22], [4, 18], [5, 15]]) {
    for (const [len, f] of [[0, 1.5], [1, 1.5], [3, 1.5], [4, 1], [8, 1], [9, 0.88], [14, 0.88], [15, 0.75], [22, 0.75], [23, 0.62], [40, 0.62]]) {
      cases.push([size, len, base * f]);
    }
  }
  for (const [size, len, want] of cases) assert.equal(Core.fit('x'.repeat(len), size), want, `${size}: ${len}`);
  assert.equal(Core.fit('😀', 5), 22.5, 'one emoji is two code units');
  assert.equal(Core.fit('😀😀', 5), 15, 'two emoji are four code units');
  assert.equal(Core.fit(null, 4), 27);
});

test('cardHTML: header, cells with their font sizes, free centre', () => {
  const d = Core.normalize(game({ size: 3, perPage: 1, theme: 'purim', title: 'A<b>&"' }));
  const card = ['א', null, 'abcd', 'x'.repeat(9), 'x'.repeat(15), 'x'.repeat(23), '<i>', '9', '10'];
  const el = elements(parse(Core.cardHTML(d, card, 17)))[0];
  assert.ok(hasClass(el, 'card'));
  const [ch, g] = elements(el);
  assert.ok(hasClass(ch, 'ch') && hasClass(g, 'g'));
  const [pic, title, badge] = elements(ch);
  assert.deepEqual([pic.tag, pic.attrs.width, title.tag, badge.tag], ['svg', '30', 'b', 'span']);
  assert.equal(text(title), 'A<b>&"');
  assert.equal(text(badge), 'כרטיס 17');
  const cells = elements(g);
  assert.equal(cells.length, 9);
  assert.ok(hasClass(cells[1], 'free'));
  assert.deepEqual([elements(cells[1])[0].tag, elements(cells[1])[0].attrs.width, text(cells[1])], ['svg', '34', 'חינם']);
  const sizes = cells.filter((c) => !hasClass(c, 'free')).map((c) => c.attrs.style);
  assert.deepEqual(sizes, ['56.1', '37.4', '32.9', '28.1', '23.2', '56.1', '56.1', '56.1'].map((s) => `font-size:${s}pt`));
  assert.equal(text(cells[6]), '<i>');
  // four to a sheet: smaller pictures, factor 0.72
  const d4 = Core.normalize(game({ size: 5, perPage: 4 }));
  const c4 = Core.cardHTML(d4, ['y'.repeat(23), null, ...Array(23).fill('ab')], 1);
  assert.match(c4, /font-size:6\.7pt/);
  assert.equal(byTag(parse(c4), 'svg').map((s) => s.attrs.width).join(), '22,22');
  // two to a sheet: factor 1, one decimal always written
  const d2 = Core.normalize(game({ size: 4, perPage: 2 }));
  assert.match(Core.cardHTML(d2, Array(16).fill('abcd'), 2), /font-size:18\.0pt/);
});

test('kitParts: title, css and the body for every part', () => {
  const d = game({ type: 'pairs', items: qaItems(31), audience: 'כיתה ד', cards: 30 });
  const k = Core.kitParts(d);
  assert.deepEqual(Object.keys(k), ['title', 'css', 'body']);
  assert.equal(k.title, 'חידון');
  assert.equal(k.css, Core.kitCSS(Core.normalize(d)));
  const kinds = pieces(k.body).map(kind);
  assert.deepEqual(kinds, [...Array(15).fill('sheet'), 'sec:רשימת קריאה למכריז', 'slips', 'slips',
    'sec:לוח מעקב: מסמנים כל מה שנקרא', 'sec:הוראות למכריז']);
  assert.equal(k.body.split('\n').length, kinds.length, 'pieces joined by line feeds');
  for (const parts of [null, undefined, [], 'cards']) assert.equal(Core.kitParts(d, parts).body, k.body);
});

test('card sheets by cards per sheet', () => {
  const cases = [[4, 30, 8, 2], [1, 30, 30, 1], [2, 30, 15, 2], [2, 7, 4, 1], [4, 4, 1, 4]];
  for (const [perPage, cards, sheets, last] of cases) {
    const body = Core.kitParts(game({ perPage, cards, items: wordItems(40) }), ['cards']).body;
    const ps = pieces(body);
    assert.equal(ps.length, sheets, `${perPage} per sheet, ${cards} cards`);
    assert.ok(ps.every((p) => hasClass(p, 'sheet')));
    assert.equal(elements(ps[ps.length - 1]).length, last);
    const numbers = byClass(parse(body), 'ch').map((ch) => text(elements(ch)[2]));
    assert.deepEqual(numbers, Array.from({ length: cards }, (_, i) => 'כרטיס ' + (i + 1)));
  }
});

test('cards on the sheets are the cards of the record', () => {
  const d = Core.normalize(game({ type: 'numbers', seed: 1, perPage: 4, cards: 9 }));
  const cs = Core.cards(d);
  const body = Core.kitParts(d, ['cards']).body;
  const grids = byClass(parse(body), 'g').map((g) => elements(g).map((c) => (hasClass(c, 'free') ? null : text(c))));
  assert.deepEqual(grids, plain(cs));
});

test('slips in blocks of 56, or 30 for question and answer', () => {
  const cases = [
    [{ items: wordItems(57) }, [56, 1]], [{ type: 'pairs', items: qaItems(31) }, [30, 1]],
    [{ type: 'pairs', items: qaItems(30) }, [30]], [{ type: 'numbers', max: 99 }, [56, 43]], [{ items: [] }, []],
  ];
  for (const [over, blocks] of cases) {
    const ps = pieces(Core.kitParts(game(over), ['slips']).body);
    assert.deepEqual(ps.map((p) => elements(p).length), blocks, JSON.stringify(blocks));
    assert.ok(ps.every((p) => hasClass(p, 'slips')));
  }
  const qa = pieces(Core.kitParts(game({ type: 'pairs', items: [{ t: 'ת<1>', c: 'ש&1' }] }), ['slips']).body)[0];
  const slip = elements(qa)[0];
  assert.deepEqual(elements(slip).map((e) => [e.tag, text(e)]), [['span', 'ש&1'], ['small', '(ת<1>)']]);
  const w = pieces(Core.kitParts(game({ items: wordItems(3) }), ['slips']).body)[0];
  assert.deepEqual(elements(w).map(text), ['מילה 1', 'מילה 2', 'מילה 3']);
});

test('parts print in kit order whatever the request order; unknown ids are ignored', () => {
  const d = game({ items: wordItems(30), cards: 4 });
  const kinds = (parts) => pieces(Core.kitParts(d, parts).body).map(kind);
  assert.deepEqual(kinds(['board', 'cards']), ['sheet', 'sheet', 'sec:לוח מעקב: מסמנים כל מה שנקרא']);
  assert.deepEqual(kinds(['guide', 'nope', 'constructor', 'caller']), ['sec:רשימת קריאה למכריז', 'sec:הוראות למכריז']);
  assert.deepEqual(kinds(['toString']), []);
  assert.deepEqual(kinds(ALL.slice().reverse()), kinds(ALL));
});

test('caller list: columns per type, rows in call order', () => {
  const qa = Core.normalize(game({ type: 'pairs', items: qaItems(5) }));
  const sec = pieces(Core.kitParts(qa, ['caller']).body)[0];
  const table = byTag(sec, 'table')[0];
  assert.ok(hasClass(table, 'tb'));
  const [thead, tbody] = elements(table);
  assert.deepEqual(byTag(thead, 'th').map(text), ['', '#', 'מה קוראים', 'התשובה שבכרטיס']);
  const rows = elements(tbody);
  const order = Core.callOrder(qa);
  assert.equal(rows.length, 5);
  rows.forEach((tr, i) => {
    const tds = elements(tr);
    assert.ok(hasClass(tds[0], 'ck') && elements(tds[0])[0].tag === 'i');
    assert.ok(hasClass(tds[1], 'n'));
    assert.equal(text(tds[1]), String(i + 1));
    assert.equal(text(tds[2]), order[i].c);
    assert.equal(elements(tds[3])[0].tag, 'b');
    assert.equal(text(tds[3]), order[i].t);
  });
  for (const [type, head] of [['words', 'מילה'], ['numbers', 'מספר']]) {
    const d = Core.normalize(game({ type, items: wordItems(3), max: 20 }));
    const t = byTag(pieces(Core.kitParts(d, ['caller']).body)[0], 'table')[0];
    assert.deepEqual(byTag(elements(t)[0], 'th').map(text), ['', '#', head]);
    const body = elements(elements(t)[1]);
    assert.equal(body.length, Core.pool(d).length);
    assert.deepEqual(body.map((tr) => text(byTag(tr, 'b')[0])), plain(Core.callOrder(d).map((e) => e.t)));
  }
});

test('heads: title, sub-line and picture', () => {
  const d = game({ type: 'pairs', items: qaItems(30), audience: 'משפחה', theme: 'chanukah' });
  const secs = pieces(Core.kitParts(d, ['caller', 'board', 'guide']).body);
  const subs = secs.map((s) => text(byTag(s, 'p')[0]));
  assert.deepEqual(subs, [
    'רשימת קריאה למכריז · משפחה · 30 שאלות · כרטיס 5×5 · 30 כרטיסים',
    'לוח מעקב: מסמנים כל מה שנקרא',
    'הוראות למכריז · משפחה · 30 שאלות · כרטיס 5×5 · 30 כרטיסים',
  ]);
  for (const s of secs) {
    const head = elements(s)[0];
    assert.ok(hasClass(head, 'head'));
    assert.equal(text(byTag(head, 'h1')[0]), 'חידון');
    const art = elements(head)[1];
    assert.ok(hasClass(art, 'art'));
    assert.equal(elements(art)[0].attrs.width, '58');
    assert.match(Core.art('chanukah', 58), /^<svg/);
  }
  const noAudience = pieces(Core.kitParts(game({ items: wordItems(30) }), ['guide']).body)[0];
  assert.equal(text(byTag(noAudience, 'p')[0]), 'הוראות למכריז · 30 מילים · כרטיס 5×5 · 30 כרטיסים');
});

test('board: Hebrew order for words and questions, 1 to max for numbers', () => {
  const items = ['תפוח', 'אגס', 'בננה', 'zebra', 'גזר', 'Apple', '10', '9'].map((t) => ({ t, c: 'q' }));
  for (const type of ['words', 'pairs']) {
    const sec = pieces(Core.kitParts(game({ type, items }), ['board']).body)[0];
    const got = elements(byClass(sec, 'board')[0]).map(text);
    assert.deepEqual(got, items.map((i) => i.t).sort((a, b) => a.localeCompare(b, 'he')), type);
    assert.equal(got.indexOf('אגס') < got.indexOf('תפוח'), true);
  }
  const nums = pieces(Core.kitParts(game({ type: 'numbers', max: 25 }), ['board']).body)[0];
  assert.deepEqual(elements(byClass(nums, 'board')[0]).map(text), Array.from({ length: 25 }, (_, i) => String(i + 1)));
});

test('guide: rules by type, free centre and win pattern', () => {
  const guide = (over) => {
    const sec = pieces(Core.kitParts(game(over), ['guide']).body)[0];
    const [ol, need, tips] = [byTag(sec, 'ol')[0], byTag(sec, 'ul')[0], byTag(sec, 'ul')[1]];
    return { h2: byTag(sec, 'h2').map(text), rules: elements(ol).map(text), need: elements(need).map(text), tips: elements(tips).map(text) };
  };
  const FREE = 'המשבצת שבאמצע חינם: היא מסומנת מההתחלה.';
  const g = guide({ type: 'pairs', size: 5, win: 'corners' });
  assert.deepEqual(g.h2, ['איך משחקים', 'מה צריך', 'טיפים']);
  assert.deepEqual(g.rules, [
    'מחלקים לכל משתתף כרטיס. המספר של כל כרטיס כתוב עליו.',
    'המכריז קורא שאלה. מי שהתשובה נמצאת בכרטיס שלו, מסמן אותה.',
    FREE,
    'מנצח מי שמשלים ארבע פינות, וקורא בקול: "בינגו!"',
    'המכריז בודק את הכרטיס: מספר הכרטיס נכנס ב"בדיקת כרטיס" על המסך, או לפי רשימת הקריאה.',
  ]);
  assert.deepEqual(g.need, ['הכרטיסים, וכלי לסימון: עט, מדבקות, או חיטים, אגוזים או סוכריות.',
    'מחשב או מקרן עם המכריז של התוכנה, או רשימת הקריאה, או הפתקים לגזירה בתוך כובע.']);
  assert.deepEqual(g.tips, ['כדאי לקרוא כל שאלה פעמיים, לאט.',
    'אפשר לשחק כמה סבבים: קודם שורה, אחר כך ארבע פינות, ובסוף כרטיס מלא.',
    'על כל כרטיס כתוב המספר שלו, כך שאפשר לבדוק כל כרטיס על המסך בשנייה.']);
  const cases = [
    [{ type: 'numbers', size: 3, win: 'full' }, 'המכריז קורא מספר, וכל מי שיש לו אותה בכרטיס מסמן אותה.', true, 'כרטיס מלא', 'מילה'],
    [{ type: 'words', size: 4, free: true }, 'המכריז קורא מילה, וכל מי שיש לו אותה בכרטיס מסמן אותה.', false, 'שורה, טור או אלכסון', 'מילה'],
    [{ size: 5, free: false }, 'המכריז קורא מילה, וכל מי שיש לו אותה בכרטיס מסמן אותה.', false, 'שורה, טור או אלכסון', 'מילה'],
  ];
  for (const [over, second, free, win, tipWord] of cases) {
    const r = guide(over);
    assert.equal(r.rules[1], second);
    assert.equal(r.rules.includes(FREE), free, JSON.stringify(over));
    assert.equal(r.rules.length, free ? 5 : 4);
    assert.ok(r.rules.includes(`מנצח מי שמשלים ${win}, וקורא בקול: "בינגו!"`));
    assert.equal(r.tips[0], `כדאי לקרוא כל ${tipWord} פעמיים, לאט.`);
  }
});

test('text from the record is printed as text, never as markup', () => {
  const evil = '<img src=x onerror=alert(1)>&"\'';
  const d = game({ title: evil, audience: evil, cards: 3, perPage: 2, type: 'pairs',
    items: Array.from({ length: 30 }, (_, i) => ({ t: `<b>${i}</b>`, c: `"${i}'<script>` })) });
  const { body, title } = Core.kitParts(d);
  assert.equal(title, evil);
  assert.ok(!body.includes('<img') && !body.includes('<script') && !body.includes('<b>0</b>'));
  const tree = parse(body);
  assert.equal(byTag(tree, 'img').length, 0);
  const titles = [...byClass(tree, 'ch').map((ch) => text(elements(ch)[1])), ...byTag(tree, 'h1').map(text)];
  assert.equal(titles.length, 3 + 3);
  assert.ok(titles.every((t) => t === evil));
  assert.deepEqual(byTag(tree, 'p').map(text).map((p) => p.includes(evil + ' · ')), [true, false, true], 'audience in the sub-lines');
  assert.ok(byTag(tree, 'td').some((td) => text(td) === `"0'<script>`));
});

test('an empty title prints as בינגו; no data gives the blank kit', () => {
  const k = Core.kitParts(game({ title: '', items: wordItems(30), cards: 2 }), ['cards', 'caller']);
  assert.equal(k.title, 'בינגו');
  const tree = parse(k.body);
  assert.deepEqual([...byClass(tree, 'ch').map((ch) => text(elements(ch)[1])), ...byTag(tree, 'h1').map(text)], ['בינגו', 'בינגו', 'בינגו']);
  const blank = Core.kitParts(null, null);
  assert.equal(blank.title, 'בינגו');
  const kinds = pieces(blank.body).map(kind);
  assert.deepEqual(kinds, ['sec:רשימת קריאה למכריז', 'sec:לוח מעקב: מסמנים כל מה שנקרא', 'sec:הוראות למכריז']);
  const btree = parse(blank.body);
  assert.equal(byTag(btree, 'tr').length, 1, 'only the header row');
  assert.equal(elements(byClass(btree, 'board')[0]).length, 0);
});

test('kitCSS: theme colours, per-sheet and per-type values, credit at the foot', () => {
  const css = (over) => Core.kitCSS(Core.normalize(game(over)));
  const four = css({ perPage: 4, theme: 'pesach', type: 'pairs', size: 3 });
  assert.match(four, /\.card\{width:49%;height:125mm;[^}]*border:2\.2mm solid #5a1020;[^}]*background:#fffaf3;/);
  assert.match(four, /\.ch b\{font:700 12pt\/1\.1 David,serif;color:#5a1020;/);
  assert.match(four, /\.ch span\{font-size:8\.5pt;/);
  assert.match(four, /\.g\{[^}]*grid-template-columns:repeat\(3,minmax\(0,1fr\)\);grid-template-rows:repeat\(3,minmax\(0,1fr\)\)/);
  assert.match(four, /\.slips\{display:grid;grid-template-columns:repeat\(3,minmax\(0,1fr\)\);grid-auto-rows:26mm;break-before:page\}/);
  assert.match(four, /\.board\{display:grid;grid-template-columns:repeat\(5,minmax\(0,1fr\)\);gap:1\.5mm\}/);
  assert.match(four, /\.board div\{[^}]*font-size:10\.5pt\}/);
  assert.match(four, /\.head h1\{margin:0;font:700 22pt\/1\.1 David,serif;color:#d9a441\}/);
  const one = css({ perPage: 1, type: 'numbers', size: 5 });
  assert.match(one, /\.card\{width:100%;height:250mm;/);
  assert.match(one, /\.ch b\{font:700 17pt\/1\.1/);
  assert.match(one, /\.slips\{display:grid;grid-template-columns:repeat\(4,minmax\(0,1fr\)\);grid-auto-rows:18mm;/);
  assert.match(one, /\.board\{display:grid;grid-template-columns:repeat\(10,minmax\(0,1fr\)\);/);
  assert.match(one, /\.board div\{[^}]*font-size:13pt\}/);
  assert.match(css({}), /\.card\{width:100%;height:128mm;/);
  const page = css({}).split('\n')[0];
  assert.equal(page, '@page{size:A4;margin:11mm 11mm 15mm;@bottom-center{content:"הוכן בחינם בתוכנה \\"Marlune\\" של Kavlor · kavlor.example";' +
    "font:8.5pt 'Segoe UI',Arial,sans-serif;color:#7a7a86;direction:rtl}}");
  const order = css({}).split('\n').map((r) => r.slice(0, r.indexOf('{')));
  assert.deepEqual(order, ['@page', '*', 'html,body', 'body', '.sec', '.sec:first-child', '.head', '.head h1', '.head p',
    '.head .art', '.sheet', '.sheet:first-child', '.card', '.ch', '.ch b', '.ch span', '.g', '.g div', '.g .free', '.tb',
    '.tb th', '.tb td', '.tb td.n', '.tb td.ck', '.tb td.ck i', '.slips', '.slips:first-child', '.slips div', '.slips small',
    '.board', '.board div', 'h2', 'ol,ul', 'li']);
});
