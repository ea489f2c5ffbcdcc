// Common: what the game scripts share that is not particular to bingo: themes and their
// pictures, safe text, small normalisers, the seeded generator and its shuffle, the scrambled
// form of game data and the run record of the Word model.
var Common = (function () {
  'use strict';

  // Taken once: a page looks globals up on every use, and the generator runs often.
  var imul = Math.imul;
  var floor = Math.floor;

  // Only a table's own keys count: names that every object inherits (constructor, toString)
  // are unknown keys, never entries.
  var hasOwn = Object.prototype.hasOwnProperty;
  var own = function (o, k) {
    return (typeof k === 'string' || typeof k === 'number') && o != null && hasOwn.call(o, k);
  };

  var THEMES = {
    chanukah: { name: 'חנוכה', a: '#f0c04f', b: '#0b1d49', c: '#1a4fc4', ink: '#0b1d49', paper: '#fffaf0' },
    purim: { name: 'פורים', a: '#ff8a3d', b: '#3b0f5c', c: '#8e2bd1', ink: '#3b0f5c', paper: '#fff7f2' },
    pesach: { name: 'פסח', a: '#d9a441', b: '#5a1020', c: '#a3263c', ink: '#5a1020', paper: '#fffaf3' },
    torah: { name: 'תורה ופרשה', a: '#e6c27a', b: '#2a1b0e', c: '#7a4a1f', ink: '#2a1b0e', paper: '#fffbf3' },
    kids: { name: 'ילדים', a: '#ffd23f', b: '#0d3b66', c: '#ee4266', ink: '#0d3b66', paper: '#fffdf2' },
    general: { name: 'כללי', a: '#38d39f', b: '#06283d', c: '#1363a8', ink: '#06283d', paper: '#f6fbff' }
  };

  // Text of any value; a value that refuses to become text (no usable toString) counts as
  // empty, so that repairing a record never throws.
  var text = function (v) {
    if (typeof v === 'string') return v;
    if (v === null || v === undefined) return '';
    try { return String(v); } catch (e) { return ''; }
  };

  var ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  var MARKUP = /[&<>"']/;
  var esc = function (s) {
    var t = text(s);
    return MARKUP.test(t) ? t.replace(/[&<>"']/g, function (ch) { return ESC[ch]; }) : t;
  };

  var str = function (v, max) {
    var s = text(v);
    return s.length > max ? s.slice(0, max) : s;
  };

  var int = function (v, lo, hi, def) {
    if (v === null || v === undefined) return def;
    var n = parseInt(text(v), 10);
    if (n !== n) return def;
    return Math.min(hi, Math.max(lo, n)) + 0;
  };

  // Mulberry32. Cards printed years apart must match, so neither the seed rule nor the
  // arithmetic may ever change.
  var rng = function (seed) {
    var a = seed >>> 0;
    if (a === 0) a = 1;
    return function () {
      a = (a + 0x6D2B79F5) >>> 0;
      var t = a;
      t = imul(t ^ (t >>> 15), t | 1);
      t ^= t + imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  };

  // Fisher–Yates from the end: exactly length − 1 draws, which the card contract counts on.
  var shuffle = function (list, r) {
    var out = list.slice();
    for (var i = out.length - 1; i > 0; i--) {
      var j = floor(r() * (i + 1));
      var x = out[i];
      out[i] = out[j];
      out[j] = x;
    }
    return out;
  };

  var newSeed = function () {
    return Math.floor(Math.random() * 2147483647) + 1;
  };

  // Scrambled form: the answers of a caller's screen should not be readable in the page source.
  var PREFIX = 'mL9vQk2';

  var scramble = function (bytes, key) {
    var k = key.length;
    for (var i = 0; i < bytes.length; i++) bytes[i] ^= key.charCodeAt(i % k);
    return bytes;
  };

  var toBase64 = function (bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return btoa(parts.join(''));
  };

  var fromBase64 = function (b64) {
    var bin = atob(b64);
    var bytes = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return bytes;
  };

  var pack = function (d, kind) {
    var json = JSON.stringify(d);
    if (typeof json !== 'string') throw new TypeError('value cannot be packed');
    var n = json.length;
    var bytes = scramble(new TextEncoder().encode(json), PREFIX + kind + '-' + n);
    return { packed: toBase64(bytes), n: n };
  };

  var unpack = function (p, kind) {
    if (p === null || p === undefined || !own(p, 'packed')) return p;
    var packed = text(p.packed);
    if (packed === '') return p;
    var bytes = scramble(fromBase64(packed), PREFIX + kind + '-' + text(p.n));
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  };

  // Line drawings per theme: [group attributes, stroked shapes, filled shapes].
  var line = function (x1, y1, x2, y2) {
    return '<line x1="' + x1 + '" y1="' + y1 + '" x2="' + x2 + '" y2="' + y2 + '"/>';
  };
  var path = function (dd) { return '<path d="' + dd + '"/>'; };
  var circle = function (cx, cy, r) { return '<circle cx="' + cx + '" cy="' + cy + '" r="' + r + '"/>'; };
  var rect = function (x, y, w, h, rx) {
    return '<rect x="' + x + '" y="' + y + '" width="' + w + '" height="' + h + '" rx="' + rx + '"/>';
  };
  var CAPS = ' stroke-linecap="round"';
  var JOINS = ' stroke-linejoin="round"';
  var LAMP = [12, 19, 26, 33, 47, 54, 61, 68];

  var DRAW = {
    chanukah: function () {
      var s = line(40, 70, 40, 40) + line(16, 70, 64, 70);
      LAMP.forEach(function (x) { s += line(x, 40, x, 28); });
      s += path('M12 40q0 14 28 14q28 0 28-14M19 40q0 9 21 9q21 0 21-9M26 40q0 5 14 5q14 0 14-5M33 40q0 2 7 2q7 0 7-2');
      s += line(40, 40, 40, 22);
      var f = '';
      [12, 19, 26, 33, 40, 47, 54, 61, 68].forEach(function (x) {
        f += path('M' + x + ' ' + ((x === 40 ? 16 : 23) - 6) + 'q3 4 0 7q-3-3 0-7z');
      });
      return [CAPS, s, f];
    },
    purim: function () {
      return [JOINS,
        path('M12 30q28-14 56 0q-2 22-16 26q-8 2-12-6q-4 8-12 6q-14-4-16-26z') +
          circle(29, 37, 4) + circle(51, 37, 4) + path('M68 30q8-14 4-22M12 30q-8-14-4-22'),
        circle(72, 8, 3) + circle(8, 8, 3)];
    },
    pesach: function () {
      return [JOINS,
        path('M26 14h28q0 22-14 26q-14-4-14-26z') + path('M40 40v18M30 62h20') +
          rect(8, 52, 22, 16, 2) + rect(50, 52, 22, 16, 2),
        circle(14, 58, 1.4) + circle(22, 62, 1.4) + circle(58, 58, 1.4) + circle(66, 62, 1.4)];
    },
    torah: function () {
      return [CAPS,
        rect(20, 16, 40, 44, 3) + line(14, 10, 14, 66) + line(66, 10, 66, 66) +
          line(28, 28, 52, 28) + line(28, 36, 52, 36) + line(28, 44, 52, 44) + line(28, 52, 44, 52),
        circle(14, 8, 4) + circle(66, 8, 4) + circle(14, 68, 4) + circle(66, 68, 4)];
    },
    kids: function () {
      return [JOINS,
        circle(24, 44, 16) + path('M50 60l10-36 10 36z') + path('M14 18l4 8 9 1-7 6 2 9-8-5-8 5 2-9-7-6 9-1z'),
        ''];
    },
    general: function () {
      return [CAPS + JOINS,
        path('M40 10a18 18 0 0 1 10 33v7H30v-7a18 18 0 0 1 10-33z') + path('M32 58h16M34 66h12'),
        path('M64 14l2 5 5 2-5 2-2 5-2-5-5-2 5-2z M14 34l1.5 4 4 1.5-4 1.5-1.5 4-1.5-4-4-1.5 4-1.5z')];
    }
  };

  var art = function (theme, size) {
    var w = size || 80;
    var open = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 80 76" width="' + w +
      '" height="' + (w * 0.95) + '" aria-hidden="true">';
    if (!own(DRAW, theme)) return open + '</svg>';
    var col = THEMES[theme].a;
    var p = DRAW[theme]();
    var body = '<g fill="none" stroke="' + col + '" stroke-width="3"' + p[0] + '>' + p[1] + '</g>';
    if (p[2]) body += '<g fill="' + col + '">' + p[2] + '</g>';
    return open + body + '</svg>';
  };

  var themeVars = function (el, theme) {
    var t = THEMES[own(THEMES, theme) ? theme : 'general'];
    el.style.setProperty('--ta', t.a);
    el.style.setProperty('--tb', t.b);
    el.style.setProperty('--tc', t.c);
  };

  var R = function (value, o) {
    var run = o || {};
    run.text = text(value);
    return run;
  };

  return {
    THEMES: THEMES,
    esc: esc,
    str: str,
    int: int,
    rng: rng,
    shuffle: shuffle,
    newSeed: newSeed,
    pack: pack,
    unpack: unpack,
    art: art,
    themeVars: themeVars,
    R: R
  };
})();
