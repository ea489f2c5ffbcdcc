// Core: the game record, its cards and call order, the print kit and its Word content.
// Every page that edits, plays or prints a game runs this same text, so a card computed here
// is the same card everywhere.
var Core = (function (C) {
  'use strict';

  var SITE = 'https://kavlor.example';
  var KIND = 'bingo';
  var MAX_SEED = 2147483647;
  var FREE = 'חינם';
  var UNTITLED = 'בינגו';

  // Only a table's own keys count: names that every object inherits (constructor, toString)
  // are unknown keys, never entries.
  var hasOwn = Object.prototype.hasOwnProperty;
  var own = function (o, k) {
    return (typeof k === 'string' || typeof k === 'number') && o != null && hasOwn.call(o, k);
  };
  var get = function (o, k) { return own(o, k) ? o[k] : undefined; };
  var num = function (v) {
    try { return Number(v); } catch (e) { return NaN; }
  };

  var LIMITS = { items: 200, cards: 300, text: 40, clue: 140 };
  var WINS = { line: 'שורה, טור או אלכסון', corners: 'ארבע פינות', full: 'כרטיס מלא' };
  var TYPES = { words: 'מילים', pairs: 'שאלה ותשובה', numbers: 'מספרים' };
  var PARTS = [
    { id: 'cards', name: 'כרטיסי בינגו', hint: 'ממוספרים' },
    { id: 'caller', name: 'רשימת קריאה למכריז', hint: 'בסדר אקראי' },
    { id: 'slips', name: 'פתקים לגזירה', hint: 'להוציא מכובע' },
    { id: 'board', name: 'לוח מעקב', hint: 'לסמן מה נקרא' },
    { id: 'guide', name: 'הוראות למכריז', hint: 'איך משחקים ובודקים' }
  ];
  var CREDIT = 'הוכן בחינם בתוכנה "Marlune" של Kavlor · ' + SITE.replace(/^https?:\/\//, '');

  // ---- The game record ----

  var blank = function () {
    return {
      v: 1, kind: 'bingo', title: '', audience: '', theme: 'general', type: 'words',
      size: 5, free: true, cards: 30, perPage: 2, win: 'line', max: 75,
      seed: C.newSeed(), items: []
    };
  };

  // Empty rows stay: they are the editor's rows still to be filled.
  var cleanItems = function (items) {
    var out = [];
    for (var i = 0; i < Math.min(items.length, LIMITS.items); i++) {
      var e = items[i] || {};
      out.push({ t: C.str(get(e, 't'), LIMITS.text), c: C.str(get(e, 'c'), LIMITS.clue) });
    }
    return out;
  };

  var normalize = function (d) {
    if (d === null || typeof d !== 'object') return blank();
    var size = num(get(d, 'size'));
    var perPage = num(get(d, 'perPage'));
    var items = get(d, 'items');
    var seed = C.int(get(d, 'seed'), 1, MAX_SEED, 0);
    return {
      v: 1,
      kind: 'bingo',
      title: C.str(get(d, 'title'), 90),
      audience: C.str(get(d, 'audience'), 90),
      theme: own(C.THEMES, get(d, 'theme')) ? d.theme : 'general',
      type: own(TYPES, get(d, 'type')) ? d.type : 'words',
      size: size === 3 || size === 4 || size === 5 ? size : 5,
      free: get(d, 'free') !== false,
      cards: C.int(get(d, 'cards'), 1, LIMITS.cards, 30),
      perPage: perPage === 1 || perPage === 2 || perPage === 4 ? perPage : 2,
      win: own(WINS, get(d, 'win')) ? d.win : 'line',
      max: C.int(get(d, 'max'), 20, 99, 75),
      seed: seed || C.newSeed(),
      items: Array.isArray(items) ? cleanItems(items) : []
    };
  };

  var hasFree = function (d) {
    return d.free === true && (d.size === 3 || d.size === 5);
  };

  var need = function (d) {
    return d.size * d.size - (hasFree(d) ? 1 : 0);
  };

  // The pool, as records or as bare texts (the cards need only the texts, on every call).
  var collect = function (d, records) {
    var out = [];
    var i;
    if (d.type === 'numbers') {
      for (i = 1; i <= d.max; i++) out.push(records ? { t: String(i), c: '' } : String(i));
      return out;
    }
    var seen = new Set();
    var pairs = d.type === 'pairs';
    var items = d.items;
    for (i = 0; i < items.length; i++) {
      var t = items[i].t;
      // texts are texts in every record this sees; the check spares a global lookup per item
      t = (typeof t === 'string' ? t : String(t)).trim();
      if (t === '' || seen.has(t)) continue;
      seen.add(t);
      out.push(records ? { t: t, c: pairs ? String(items[i].c).trim() : '' } : t);
    }
    return out;
  };

  var pool = function (d) { return collect(d, true); };

  var problems = function (d) {
    var list = [];
    var marks = {};
    if (String(d.title).trim() === '') list.push('לבינגו אין שם.');
    if (d.type !== 'numbers') {
      var seen = new Set();
      d.items.forEach(function (it, i) {
        var t = String(it.t).trim();
        var c = String(it.c).trim();
        if (t === '' && c === '') return;
        if (t === '') marks[i] = 'חסרה המילה שעל הכרטיס';
        else if (seen.has(t)) marks[i] = 'כבר יש מילה כזאת';
        else if (d.type === 'pairs' && c === '') marks[i] = 'חסרה השאלה שהמכריז קורא';
        seen.add(t);
      });
      d.items.forEach(function (it, i) {
        if (own(marks, String(i))) list.push('שורה ' + (i + 1) + ': ' + marks[i] + '.');
      });
    }
    var p = pool(d).length;
    var n = need(d);
    if (p < n) {
      list.push('בכרטיס ' + d.size + '×' + d.size + ' יש ' + n + ' משבצות, ויש רק ' + p +
        (d.type === 'numbers' ? ' מספרים.' : ' מילים. צריך עוד ' + (n - p) + '.'));
    }
    return { list: list, marks: marks, pool: p, need: n };
  };

  var advice = function (d) {
    var p = pool(d).length;
    var n = need(d);
    if (p === n) {
      return 'יש בדיוק ' + n + ' מילים, ולכן כל הכרטיסים יהיו עם אותן מילים, רק בסדר אחר. ' +
        'כדאי להוסיף עוד כמה, כדי שלא כולם ינצחו יחד.';
    }
    if (p > n && p < n + 6) return 'כדאי להוסיף עוד כמה מילים, כדי שהכרטיסים יהיו שונים יותר זה מזה.';
    return '';
  };

  var summary = function (d) {
    var what = d.type === 'numbers' ? 'מספרים 1–' + d.max
      : pool(d).length + ' ' + (d.type === 'pairs' ? 'שאלות' : 'מילים');
    return what + ' · כרטיס ' + d.size + '×' + d.size + ' · ' + d.cards + ' כרטיסים';
  };

  // ---- Cards, winning lines and call order ----

  var SEP = '\u0001';
  var cache = { key: null, list: null };
  var byNumber = function (x, y) { return Number(x) - Number(y); };

  var sortColumns = function (cells, size, free) {
    var mid = Math.floor(size * size / 2);
    var full = cells.slice();
    if (free) full.splice(mid, 0, null);
    for (var col = 0; col < size; col++) {
      var at = [];
      var vals = [];
      for (var row = 0; row < size; row++) {
        var i = row * size + col;
        if (full[i] !== null) { at.push(i); vals.push(full[i]); }
      }
      vals.sort(byNumber);
      for (var k = 0; k < at.length; k++) full[at[k]] = vals[k];
    }
    if (free) full.splice(mid, 1);
    return full;
  };

  // The draw counts, the retry rule and the signature below decide every printed card;
  // changing any of them changes the cards of every saved game.
  var cards = function (d) {
    var texts = collect(d, false);
    var n = need(d);
    var free = hasFree(d);
    var key = d.seed + '|' + d.size + '|' + free + '|' + d.cards + '|' + d.type + '|' + texts.join(SEP);
    if (key === cache.key) return cache.list;
    var list = [];
    if (texts.length >= n) list = deal(d, texts, n, free);
    cache = { key: key, list: list };
    return list;
  };

  var deal = function (d, texts, n, free) {
    var P = texts.length;
    var r = C.rng(d.seed);
    var sigs = new Set();
    var exact = P === n;
    var mid = Math.floor(d.size * d.size / 2);
    var list = [];
    var idx = [];
    for (var i = 0; i < P; i++) idx.push(i);
    // Pool texts are distinct, so unless a text holds the separator itself, the signature text
    // names exactly one set of pool positions (and, for an exact pool, one arrangement): a bit
    // set of positions then gives the same answers to "seen before?" at a fraction of the cost.
    var literal = texts.join('').indexOf(SEP) >= 0;
    var bits = new Int32Array((P >> 5) + 1);
    var signature = function (perm) {
      var k;
      if (literal) {
        var pick = [];
        for (k = 0; k < n; k++) pick.push(texts[perm[k]]);
        var sig = pick.slice().sort().join(SEP);
        return exact ? sig + '#' + pick.join(SEP) : sig;
      }
      if (exact) return perm.slice(0, n).join(',');
      bits.fill(0);
      for (k = 0; k < n; k++) bits[perm[k] >> 5] |= 1 << (perm[k] & 31);
      return bits.join(',');
    };
    while (list.length < d.cards) {
      var perm, sig;
      for (var attempt = 1; ; attempt++) {
        perm = C.shuffle(idx, r);
        sig = signature(perm);
        if (!sigs.has(sig) || attempt >= 40) break;
      }
      sigs.add(sig);
      var cells = [];
      for (var k = 0; k < n; k++) cells.push(texts[perm[k]]);
      if (d.type === 'numbers') cells = sortColumns(cells, d.size, free);
      if (free) cells.splice(mid, 0, null);
      list.push(cells);
    }
    return list;
  };

  var lines = function (d) {
    var s = d.size;
    var i, j, row, col;
    if (d.win === 'full') {
      var all = [];
      for (i = 0; i < s * s; i++) all.push(i);
      return [all];
    }
    if (d.win === 'corners') return [[0, s - 1, s * (s - 1), s * s - 1]];
    var out = [];
    for (i = 0; i < s; i++) {
      row = [];
      col = [];
      for (j = 0; j < s; j++) { row.push(i * s + j); col.push(j * s + i); }
      out.push(row, col);
    }
    var diag = [];
    var anti = [];
    for (i = 0; i < s; i++) { diag.push(i * s + i); anti.push(i * s + (s - 1 - i)); }
    out.push(diag, anti);
    return out;
  };

  var check = function (d, cells, called) {
    var hit = cells.map(function (t) { return t === null || (own(called, t) && !!called[t]); });
    var line = null;
    var all = lines(d);
    for (var k = 0; k < all.length && line === null; k++) {
      if (all[k].every(function (i) { return hit[i] === true; })) line = all[k];
    }
    return { hit: hit, won: line !== null, line: line };
  };

  // Its own generator, so the printed list does not move when cards are retried or added.
  var callOrder = function (d) {
    return C.shuffle(pool(d), C.rng(d.seed ^ 0x5bd1e995));
  };

  // ---- Print kit ----

  var SHEET = {
    1: { w: '100%', h: '250mm', f: 1.7, hp: 30, fp: 34, title: '17pt', badge: '10pt' },
    2: { w: '100%', h: '128mm', f: 1, hp: 30, fp: 34, title: '17pt', badge: '10pt' },
    4: { w: '49%', h: '125mm', f: 0.72, hp: 22, fp: 22, title: '12pt', badge: '8.5pt' }
  };
  var KIND_OF = {
    pairs: { cols: 3, row: '26mm', block: 30, board: 5, boardText: '10.5pt', sorted: true },
    words: { cols: 4, row: '18mm', block: 56, board: 5, boardText: '10.5pt', sorted: true },
    numbers: { cols: 4, row: '18mm', block: 56, board: 10, boardText: '13pt', sorted: false }
  };
  var BASE = { 3: 22, 4: 18, 5: 15 };

  var sheetOf = function (d) { return SHEET[own(SHEET, d.perPage) ? d.perPage : 2]; };
  var kindOf = function (d) { return KIND_OF[own(KIND_OF, d.type) ? d.type : 'words']; };
  var themeOf = function (d) { return C.THEMES[own(C.THEMES, d.theme) ? d.theme : 'general']; };
  var titleOf = function (d) { return d.title ? d.title : UNTITLED; };

  var fit = function (t, size) {
    var base = BASE[own(BASE, size) ? size : 5];
    var n = typeof t === 'string' ? t.length : t === null || t === undefined ? 0 : String(t).length;
    if (n > 22) return base * 0.62;
    if (n >= 15) return base * 0.75;
    if (n >= 9) return base * 0.88;
    if (n <= 3) return base * 1.5;
    return base;
  };

  var boardOrder = function (d) {
    var p = pool(d);
    if (!kindOf(d).sorted) return p;
    // One collator instead of one per comparison; it orders exactly as localeCompare with "he".
    var cmp = typeof Intl === 'object' ? new Intl.Collator('he').compare
      : function (x, y) { return x.localeCompare(y, 'he'); };
    return p.sort(function (x, y) { return cmp(x.t, y.t); });
  };

  var kitCSS = function (d) {
    var th = themeOf(d);
    var sh = sheetOf(d);
    var k = kindOf(d);
    var cols = function (n) { return 'repeat(' + n + ',minmax(0,1fr))'; };
    var font = "'Segoe UI',Arial,sans-serif";
    return [
      '@page{size:A4;margin:11mm 11mm 15mm;@bottom-center{content:' + JSON.stringify(CREDIT) +
        ';font:8.5pt ' + font + ';color:#7a7a86;direction:rtl}}',
      '*{box-sizing:border-box;-webkit-print-color-adjust:exact;print-color-adjust:exact}',
      'html,body{margin:0;background:#fff}',
      'body{font:11pt/1.45 ' + font + ';color:#15161c;direction:rtl}',
      '.sec{break-before:page}',
      '.sec:first-child{break-before:auto}',
      '.head{display:flex;align-items:center;gap:14px;padding:10px 16px;border-radius:12px;background:' +
        th.b + ';color:#fff;margin-bottom:12px}',
      '.head h1{margin:0;font:700 22pt/1.1 David,serif;color:' + th.a + '}',
      '.head p{margin:2px 0 0;font-size:10.5pt;color:#dfe4f2}',
      '.head .art{margin-inline-start:auto}',
      '.sheet{display:flex;flex-wrap:wrap;justify-content:space-between;align-content:flex-start;gap:5mm 2%;break-before:page}',
      '.sheet:first-child{break-before:auto}',
      '.card{width:' + sh.w + ';height:' + sh.h + ';display:flex;flex-direction:column;border:2.2mm solid ' +
        th.b + ';border-radius:5mm;background:' + th.paper + ';padding:3mm;break-inside:avoid}',
      '.ch{display:flex;align-items:center;gap:3mm;padding:0 1mm 2mm}',
      '.ch b{font:700 ' + sh.title + '/1.1 David,serif;color:' + th.ink +
        ';flex:1;overflow:hidden;white-space:nowrap;text-overflow:ellipsis}',
      '.ch span{font-size:' + sh.badge + ';font-weight:700;padding:.5mm 3mm;border-radius:99px;background:' +
        th.a + ';color:#111}',
      '.g{flex:1;display:grid;grid-template-columns:' + cols(d.size) + ';grid-template-rows:' + cols(d.size) +
        ';border:.6mm solid ' + th.b + ';border-radius:2mm;overflow:hidden;background:#fff}',
      '.g div{display:flex;align-items:center;justify-content:center;text-align:center;padding:1mm;border:.3mm solid #c8c2b0;font-weight:700;line-height:1.15;color:#15161c;overflow:hidden;word-break:break-word}',
      '.g .free{background:' + th.b + ';color:' + th.a + ';flex-direction:column;gap:.5mm;font-size:9pt}',
      '.tb{width:100%;border-collapse:collapse}',
      '.tb th{background:' + th.b + ';color:#fff;text-align:right;padding:4px 8px;font-size:10pt}',
      '.tb td{border-bottom:1px solid #ddd;padding:5px 8px;vertical-align:top}',
      '.tb td.n{width:34px;color:#888}',
      '.tb td.ck{width:30px}',
      '.tb td.ck i{display:inline-block;width:14px;height:14px;border:1.5px solid #888;border-radius:3px}',
      '.slips{display:grid;grid-template-columns:' + cols(k.cols) + ';grid-auto-rows:' + k.row + ';break-before:page}',
      '.slips:first-child{break-before:auto}',
      '.slips div{display:flex;align-items:center;justify-content:center;text-align:center;border:.3mm dashed #999;padding:2mm;font-weight:700}',
      '.slips small{display:block;font-weight:400;color:#777;font-size:8pt}',
      '.board{display:grid;grid-template-columns:' + cols(k.board) + ';gap:1.5mm}',
      '.board div{border:.4mm solid #bbb;border-radius:1.5mm;padding:2.5mm 1mm;text-align:center;font-weight:700;font-size:' +
        k.boardText + '}',
      'h2{font:700 15pt/1.2 David,serif;color:' + th.ink + ';margin:14px 0 6px;border-bottom:2px solid ' +
        th.a + ';padding-bottom:3px}',
      'ol,ul{margin:0 0 8px;padding-inline-start:22px}',
      'li{margin-bottom:3px}'
    ].join('\n');
  };

  var cardHTML = function (d, cells, n) {
    var sh = sheetOf(d);
    var pic = own(C.THEMES, d.theme) ? d.theme : 'general';
    var s = '<div class="card"><div class="ch">' + C.art(pic, sh.hp) + '<b>' + C.esc(titleOf(d)) +
      '</b><span>כרטיס ' + C.esc(n) + '</span></div><div class="g">';
    for (var i = 0; i < cells.length; i++) {
      var t = cells[i];
      if (t === null) {
        s += '<div class="free">' + C.art(pic, sh.fp) + FREE + '</div>';
      } else {
        s += '<div style="font-size:' + (fit(t, d.size) * sh.f).toFixed(1) + 'pt">' + C.esc(t) + '</div>';
      }
    }
    return s + '</div></div>';
  };

  var head = function (d, sub) {
    var pic = own(C.THEMES, d.theme) ? d.theme : 'general';
    return '<div class="head"><div><h1>' + C.esc(titleOf(d)) + '</h1><p>' + C.esc(sub) +
      '</p></div><div class="art">' + C.art(pic, 58) + '</div></div>';
  };

  var rules = function (d) {
    var out = ['מחלקים לכל משתתף כרטיס. המספר של כל כרטיס כתוב עליו.'];
    out.push(d.type === 'pairs' ? 'המכריז קורא שאלה. מי שהתשובה נמצאת בכרטיס שלו, מסמן אותה.'
      : 'המכריז קורא ' + (d.type === 'numbers' ? 'מספר' : 'מילה') + ', וכל מי שיש לו אותה בכרטיס מסמן אותה.');
    if (hasFree(d)) out.push('המשבצת שבאמצע חינם: היא מסומנת מההתחלה.');
    out.push('מנצח מי שמשלים ' + WINS[own(WINS, d.win) ? d.win : 'line'] + ', וקורא בקול: "בינגו!"');
    out.push('המכריז בודק את הכרטיס: מספר הכרטיס נכנס ב"בדיקת כרטיס" על המסך, או לפי רשימת הקריאה.');
    return out;
  };

  // The chosen part ids in print order; nothing chosen means the whole kit.
  var chosen = function (parts) {
    var want = Array.isArray(parts) && parts.length ? parts : PARTS.map(function (p) { return p.id; });
    return PARTS.map(function (p) { return p.id; }).filter(function (id) { return want.indexOf(id) >= 0; });
  };

  var chunks = function (list, size) {
    var out = [];
    for (var i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
    return out;
  };

  var kitBody = function (d, parts) {
    var k = kindOf(d);
    var pairs = d.type === 'pairs';
    var sub = (d.audience ? d.audience + ' · ' : '') + summary(d);
    var out = [];
    chosen(parts).forEach(function (id) {
      if (id === 'cards') {
        var all = cards(d);
        var per = own(SHEET, d.perPage) ? d.perPage : 2;
        for (var i = 0; i < all.length; i += per) {
          var s = '<div class="sheet">';
          for (var j = i; j < Math.min(i + per, all.length); j++) s += cardHTML(d, all[j], j + 1);
          out.push(s + '</div>');
        }
      } else if (id === 'caller') {
        var h = '<section class="sec">' + head(d, 'רשימת קריאה למכריז · ' + sub) +
          '<table class="tb"><thead><tr><th></th><th>#</th>' +
          (pairs ? '<th>מה קוראים</th><th>התשובה שבכרטיס</th>'
            : '<th>' + (d.type === 'numbers' ? 'מספר' : 'מילה') + '</th>') + '</tr></thead><tbody>';
        callOrder(d).forEach(function (e, i) {
          h += '<tr><td class="ck"><i></i></td><td class="n">' + (i + 1) + '</td>' +
            (pairs ? '<td>' + C.esc(e.c) + '</td>' : '') + '<td><b>' + C.esc(e.t) + '</b></td></tr>';
        });
        out.push(h + '</tbody></table></section>');
      } else if (id === 'slips') {
        chunks(pool(d), k.block).forEach(function (block) {
          out.push('<div class="slips">' + block.map(function (e) {
            return '<div>' + (pairs ? '<span>' + C.esc(e.c) + '</span><small>(' + C.esc(e.t) + ')</small>'
              : C.esc(e.t)) + '</div>';
          }).join('') + '</div>');
        });
      } else if (id === 'board') {
        out.push('<section class="sec">' + head(d, 'לוח מעקב: מסמנים כל מה שנקרא') + '<div class="board">' +
          boardOrder(d).map(function (e) { return '<div>' + C.esc(e.t) + '</div>'; }).join('') +
          '</div></section>');
      } else if (id === 'guide') {
        var li = function (t) { return '<li>' + t + '</li>'; };
        out.push('<section class="sec">' + head(d, 'הוראות למכריז · ' + sub) +
          '<h2>איך משחקים</h2><ol>' + rules(d).map(li).join('') + '</ol>' +
          '<h2>מה צריך</h2><ul>' + [
            'הכרטיסים, וכלי לסימון: עט, מדבקות, או חיטים, אגוזים או סוכריות.',
            'מחשב או מקרן עם המכריז של התוכנה, או רשימת הקריאה, או הפתקים לגזירה בתוך כובע.'
          ].map(li).join('') + '</ul>' +
          '<h2>טיפים</h2><ul>' + [
            'כדאי לקרוא כל ' + (pairs ? 'שאלה' : 'מילה') + ' פעמיים, לאט.',
            'אפשר לשחק כמה סבבים: קודם שורה, אחר כך ארבע פינות, ובסוף כרטיס מלא.',
            'על כל כרטיס כתוב המספר שלו, כך שאפשר לבדוק כל כרטיס על המסך בשנייה.'
          ].map(li).join('') + '</ul></section>');
      }
    });
    return out.join('\n');
  };

  var kitParts = function (d, parts) {
    var g = normalize(d);
    return { title: titleOf(g), css: kitCSS(g), body: kitBody(g, parts) };
  };

  // ---- Word content of the kit ----

  var kitDoc = function (d, parts) {
    var g = normalize(d);
    var th = themeOf(g);
    var ink = th.ink.slice(1);
    var base = th.b.slice(1);
    var title = titleOf(g);
    var pairs = g.type === 'pairs';
    var blocks = [];
    var R = C.R;
    var pageStep = function () { if (blocks.length) blocks.push({ t: 'break' }); };
    var titleStep = function (name) {
      blocks.push({ t: 'h1', runs: [R(title, { color: ink })] });
      blocks.push({ t: 'p', runs: [R(name, { color: '555555' })] });
    };
    var cell = function (runs) { return { paras: [runs] }; };
    chosen(parts).forEach(function (id) {
      if (id === 'cards') {
        cards(g).forEach(function (card, i) {
          if (i % 2 === 0) pageStep();
          blocks.push({ t: 'p', keep: true, space: 4, runs: [
            R(title + '   ', { b: true, size: 16, color: ink }),
            R('כרטיס ' + (i + 1), { b: true, size: 11 })
          ] });
          var rows = chunks(card.map(function (t) {
            if (t === null) {
              return { paras: [[R('★ ' + FREE, { b: true, color: 'FFFFFF', size: 11 })]], shade: base };
            }
            return cell([R(t, { b: true, size: Math.round(fit(t, g.size)) })]);
          }), g.size);
          blocks.push({ t: 'table', keep: true, height: Math.round(255 / g.size), center: true, rows: rows });
        });
      } else if (id === 'caller') {
        pageStep();
        titleStep('רשימת קריאה למכריז');
        var bold = function (t) { return cell([R(t, { b: true })]); };
        var headRow = [bold('✓'), bold('#')].concat(pairs ? [bold('מה קוראים'), bold('התשובה שבכרטיס')]
          : [bold(g.type === 'numbers' ? 'מספר' : 'מילה')]);
        var rows = [headRow];
        callOrder(g).forEach(function (e, i) {
          var row = [cell([R('☐')]), cell([R(String(i + 1))])];
          if (pairs) row.push(cell([R(e.c)]));
          row.push(bold(e.t));
          rows.push(row);
        });
        blocks.push({ t: 'table', head: true, widths: pairs ? [8, 8, 54, 30] : [10, 10, 80], rows: rows });
      } else if (id === 'slips') {
        pageStep();
        titleStep('פתקים לגזירה');
        var slips = pool(g).map(function (e) {
          if (pairs) {
            return { paras: [[R(e.c, { b: true })], [R('(' + e.t + ')', { size: 9, color: '777777' })]] };
          }
          return cell([R(e.t, { b: true, size: 14 })]);
        });
        blocks.push({ t: 'table', border: 'dashed', height: pairs ? 60 : 40, center: true,
          rows: chunks(slips, pairs ? 3 : 4) });
      } else if (id === 'board') {
        pageStep();
        titleStep('לוח מעקב: מסמנים כל מה שנקרא');
        var board = boardOrder(g).map(function (e) { return cell([R(e.t, { b: true })]); });
        blocks.push({ t: 'table', height: 26, center: true, rows: chunks(board, g.type === 'numbers' ? 10 : 5) });
      } else if (id === 'guide') {
        pageStep();
        titleStep('הוראות למכריז');
        blocks.push({ t: 'h2', runs: [R('איך משחקים', { color: ink })] });
        rules(g).forEach(function (text, i) {
          blocks.push({ t: 'p', space: 3, runs: [R((i + 1) + '. ' + text)] });
        });
      }
    });
    return { title: title, credit: CREDIT, blocks: blocks };
  };

  return {
    LIMITS: LIMITS,
    WINS: WINS,
    TYPES: TYPES,
    PARTS: PARTS,
    CREDIT: CREDIT,
    THEMES: C.THEMES,
    esc: C.esc,
    art: C.art,
    blank: blank,
    normalize: normalize,
    pool: pool,
    need: need,
    hasFree: hasFree,
    problems: problems,
    advice: advice,
    summary: summary,
    cards: cards,
    lines: lines,
    check: check,
    callOrder: callOrder,
    cardHTML: cardHTML,
    fit: fit,
    kitCSS: kitCSS,
    kitParts: kitParts,
    kitDoc: kitDoc,
    pack: function (d) { return C.pack(d, KIND); },
    unpack: function (p) { return normalize(C.unpack(p, KIND)); }
  };
})(Common);
