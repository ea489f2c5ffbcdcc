// Page assembly as the browser meets it: data values put into script text must arrive intact
// and must never end the script element early.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';

const build = process.env.MARLUNE_BUILD || path.resolve('build');
const tool = path.join(build, 'tests/tools/fillpage_tool');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'assembly-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

function fill(template, data, parts) {
  const t = path.join(dir, 'tmpl.html');
  fs.writeFileSync(t, template);
  const args = [t];
  if (data !== undefined) {
    const d = path.join(dir, 'data.json');
    fs.writeFileSync(d, data);
    args.push(d);
  } else args.push('-');
  if (parts !== undefined) args.push(JSON.stringify(parts));
  return execFileSync(tool, args, { encoding: 'utf8' });
}

// The text of every script element, split the way an HTML parser does: at the first "</script".
function scripts(html) {
  const out = [];
  let i = 0;
  for (;;) {
    const open = html.indexOf('<script>', i);
    if (open < 0) return out;
    const close = html.toLowerCase().indexOf('</script', open + 8);
    out.push(html.slice(open + 8, close));
    i = close + 1;
  }
}

const template = '<html><script>var data = __DATA__; var parts = __PARTS__;</script><p>after</p></html>';

// Values made in another context have other prototypes: compare their plain form.
const plain = (v) => JSON.parse(JSON.stringify(v));

const values = [
  { name: 'a closing script tag inside a string', value: { title: 'a</script><script>alert(1)</script>' } },
  { name: 'a comment opener', value: { title: '<!-- x <script>' } },
  { name: 'line and paragraph separators', value: { items: ['a\u2028b', 'c\u2029d'] } },
  { name: 'placeholder words', value: { title: '__TOKEN__ __DATA__ __PARTS__ __SIG__' } },
  { name: 'Hebrew, emoji and escapes', value: { title: 'בינגו 🎉 "quoted" \\ back' } },
];

for (const { name, value } of values) {
  test(`data with ${name} arrives intact in one script element`, () => {
    const html = fill(template, JSON.stringify(value), ['cards', '</script>']);
    const s = scripts(html);
    assert.equal(s.length, 1, 'the data must not open or close script elements');
    assert.ok(html.endsWith('<p>after</p></html>'));
    const ctx = {};
    vm.runInNewContext(s[0], ctx);
    assert.deepEqual(plain(ctx.data), value);
    assert.deepEqual(plain(ctx.parts), ['cards', '</script>']);
    assert.ok(!html.includes('\u2028') && !html.includes('\u2029'));
  });
}

test('absent data and parts are null; an empty parts list is an empty array', () => {
  const ctx = {};
  vm.runInNewContext(scripts(fill(template))[0], ctx);
  assert.equal(ctx.data, null);
  assert.equal(ctx.parts, null);
  const ctx2 = {};
  vm.runInNewContext(scripts(fill(template, '[]', []))[0], ctx2);
  assert.deepEqual(plain(ctx2.parts), []);
});

test('data bytes are put in as sent, spacing and number forms kept', () => {
  const raw = ' { "n" : 1.50 ,\n "t" : "\\u05d0" } ';
  const html = fill('__DATA__', raw);
  assert.equal(html, raw);
});

test('the token reaches the Base script line and nowhere is a placeholder left in the editor page', () => {
  const editor = fs.readFileSync('web/editor.html', 'utf8');
  const html = fill(editor);
  assert.match(html, /var TOKEN = "e{48}";/);
  assert.doesNotMatch(html, /__[A-Z]+__/);
  // The scripts of the assembled page parse.
  for (const s of scripts(html)) new vm.Script(s);
});
