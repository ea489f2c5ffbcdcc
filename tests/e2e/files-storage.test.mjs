// Preferences, the start state, saved games, the draft, game files and the output folder, over
// real HTTP against the real program with its folders in a temporary home.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startApp, tempDir, waitFor } from './lib.mjs';

process.setMaxListeners(100);

const BAD_DATA = 'המידע שנשלח לא תקין';
const NOT_FOUND = 'לא נמצא';
const SAVE_FAILED = 'השמירה לא הצליחה';
const ID = /^[0-9a-f]{20}$/;
const RFC3339 = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d)$/;

const configDir = (app) => path.join(app.home, '.config', 'KavlorBingo');
const savedDir = (app) => path.join(configDir(app), 'saved');
const outDir = (app) => path.join(app.home, 'Documents', 'בינגו');
const errorOf = (r) => (r.status === 400 ? JSON.parse(r.body).error : null);
const read = (p) => fs.readFileSync(p, 'utf8');

// Makes a folder immutable (even root cannot write into it) for the length of fn.
async function frozen(dir, fn) {
  execFileSync('chattr', ['+i', dir]);
  try { return await fn(); } finally { execFileSync('chattr', ['-i', dir]); }
}
function canFreeze() {
  const d = tempDir('marlune-chattr-');
  try {
    execFileSync('chattr', ['+i', d], { stdio: 'ignore' });
    execFileSync('chattr', ['-i', d], { stdio: 'ignore' });
    return true;
  } catch { return false; }
}
const freezeSkip = canFreeze() ? false : 'chattr +i is not available here';

describe('state and preferences', () => {
  test('first start: defaults, members in order', async () => {
    const app = await startApp();
    try {
      const r = await app.api('/api/state');
      assert.equal(r.status, 200);
      assert.equal(r.body, '{"draft":null,"folder":"בינגו","prefs":{"accepted":false},"saved":[],"version":"1.0.0"}\n');
      assert.equal(fs.existsSync(path.join(configDir(app), 'prefs.json')), false);
    } finally { await app.stop(); }
  });

  test('acceptance by GET writes the exact file and shows in the state', async () => {
    const app = await startApp();
    try {
      const r = await app.api('/api/accept', undefined, { method: 'GET' });
      assert.equal(r.status, 200);
      assert.equal(r.body, '{"ok":true}\n');
      assert.equal(read(path.join(configDir(app), 'prefs.json')), '{\n "accepted": true\n}');
      const s = JSON.parse((await app.api('/api/state')).body);
      assert.deepEqual(s.prefs, { accepted: true });
    } finally { await app.stop(); }
  });

  test('acceptance after two closed announcements keeps both', async () => {
    const home = tempDir('marlune-home-');
    const cfg = path.join(home, '.config', 'KavlorBingo');
    fs.mkdirSync(cfg, { recursive: true });
    fs.writeFileSync(path.join(cfg, 'prefs.json'), '{"seen":{"news-2":true,"news-1":true},"accepted":false}');
    const app = await startApp({ home });
    try {
      assert.equal((await app.api('/api/accept', '{}')).status, 200);
      assert.equal(read(path.join(cfg, 'prefs.json')),
        '{\n "accepted": true,\n "seen": {\n  "news-1": true,\n  "news-2": true\n }\n}');
      const s = JSON.parse((await app.api('/api/state')).body);
      assert.deepEqual(s.prefs, { accepted: true, seen: { 'news-1': true, 'news-2': true } });
    } finally { await app.stop(); }
  });

  test('preference files the state reads', async () => {
    const cases = [
      ['{"accepted": "yes"}', { accepted: false }],
      ['{"accepted": true', { accepted: false }],
      ['{"ACCEPTED": true, "seen": 7}', { accepted: true }],
      ['{"accepted": 1, "seen": {"a": true}}', { accepted: false, seen: { a: true } }],
    ];
    const home = tempDir('marlune-home-');
    const cfg = path.join(home, '.config', 'KavlorBingo');
    fs.mkdirSync(cfg, { recursive: true });
    const app = await startApp({ home });
    try {
      for (const [text, want] of cases) {
        fs.writeFileSync(path.join(cfg, 'prefs.json'), text);
        const s = JSON.parse((await app.api('/api/state')).body);
        assert.deepEqual(s.prefs, want, text);
      }
    } finally { await app.stop(); }
  });

  test('the draft: stored as sent, read back, damaged gives null', async () => {
    const app = await startApp();
    const draft = path.join(configDir(app), 'draft.json');
    try {
      const body = ' {"id": "",  "data": {"title":"\\u05d0<b>", "n": 1.50, "e": 1E2}}\n';
      assert.equal((await app.api('/api/draft', body)).body, '{"ok":true}\n');
      assert.equal(read(draft), body);
      let s = await app.api('/api/state');
      assert.ok(s.body.startsWith('{"draft":{"id":"","data":{"title":"\\u05d0\\u003cb\\u003e","n":1.50,"e":1E2}},"folder"'), s.body);

      // Text after the value is never looked at, so it is not stored either.
      assert.equal((await app.api('/api/draft', '[1, 2] trailing')).status, 200);
      assert.equal(read(draft), '[1, 2]');

      for (const bad of ['', 'nope', '{"id": ', '\u0000']) {
        const r = await app.api('/api/draft', bad);
        assert.equal(errorOf(r), BAD_DATA, JSON.stringify(bad));
      }
      assert.equal(read(draft), '[1, 2]');

      fs.writeFileSync(draft, '{"id":"","data":{"title":"cut');
      s = JSON.parse((await app.api('/api/state')).body);
      assert.equal(s.draft, null);
      assert.equal(s.folder, 'בינגו');
    } finally { await app.stop(); }
  });
});

describe('saved games', () => {
  let app;
  before(async () => { app = await startApp(); });
  after(async () => { await app.stop(); });

  const save = async (id, data) => {
    const r = await app.api('/api/save', typeof data === 'string' ? `{"id":${JSON.stringify(id)},"data":${data}}` : { id, data });
    assert.equal(r.status, 200, r.body);
    return JSON.parse(r.body).id;
  };
  const list = async () => JSON.parse((await app.api('/api/saved')).body);

  test('an empty list is []', async () => {
    assert.equal((await app.api('/api/saved')).body, '[]\n');
  });

  test('ids: new for empty and upper case, kept for a well-formed one', async () => {
    const a = await save('', { title: 'a' });
    assert.match(a, ID);
    const upper = 'ABCDEF0123456789ABCD';
    const b = await save(upper, { title: 'b' });
    assert.match(b, ID);
    assert.notEqual(b, upper);
    const fresh = '0123456789abcdef0123';
    assert.equal(await save(fresh, { title: 'c' }), fresh);
    assert.ok(fs.existsSync(path.join(savedDir(app), fresh + '.json')));
  });

  test('stored bytes are the data value as sent; load gives it back', async () => {
    const data = '{"title" : "\\u05d0\\"", "_summary":"s",  "n": 1.50, "list": [ 1,2 ] }';
    const id = await save('', data);
    assert.equal(read(path.join(savedDir(app), id + '.json')), data);
    const r = await app.api('/api/load', { id });
    assert.equal(r.status, 200);
    assert.equal(r.body, '{"title":"\\u05d0\\"","_summary":"s","n":1.50,"list":[1,2]}\n');
  });

  test('saving twice with one id keeps one row, newest first', async () => {
    const one = await save('', { title: 'ראשון', _summary: 'סיכום 1' });
    const two = await save('', { title: 'שני' });
    await new Promise((r) => setTimeout(r, 20));
    assert.equal(await save(one, { title: 'ראשון שוב', _summary: 'סיכום 2' }), one);
    const rows = await list();
    assert.equal(rows.filter((x) => x.id === one).length, 1);
    assert.deepEqual(Object.keys(rows[0]), ['id', 'title', 'summary', 'updated']);
    assert.deepEqual({ ...rows[0], updated: 0 }, { id: one, title: 'ראשון שוב', summary: 'סיכום 2', updated: 0 });
    for (const row of rows) assert.match(row.updated, RFC3339);
    const rowTwo = rows.find((x) => x.id === two);
    assert.ok(Date.parse(rows[0].updated) >= Date.parse(rowTwo.updated));
    assert.ok(rows.indexOf(rowTwo) > 0);
  });

  test('a hand-made notes.json is listed but cannot be loaded or deleted', async () => {
    fs.writeFileSync(path.join(savedDir(app), 'notes.json'), '{"title":"notes"}');
    const rows = await list();
    assert.ok(rows.some((x) => x.id === 'notes' && x.title === 'notes'));
    assert.equal(errorOf(await app.api('/api/load', { id: 'notes' })), NOT_FOUND);
    assert.equal(errorOf(await app.api('/api/delete', { id: 'notes' })), NOT_FOUND);
    assert.ok(fs.existsSync(path.join(savedDir(app), 'notes.json')));
  });

  test('a damaged saved game is listed empty and does not load', async () => {
    const id = 'aaaaaaaaaaaaaaaaaaaa';
    fs.writeFileSync(path.join(savedDir(app), id + '.json'), '{"title":"cut');
    const row = (await list()).find((x) => x.id === id);
    assert.deepEqual([row.title, row.summary], ['', '']);
    const r = await app.api('/api/load', { id });
    assert.equal(r.status, 400);
    assert.equal(errorOf(r), NOT_FOUND);
  });

  test('a save without data stores an empty file, listed empty, not loadable', async () => {
    const id = JSON.parse((await app.api('/api/save', '{"id":""}')).body).id;
    assert.equal(read(path.join(savedDir(app), id + '.json')), '');
    const row = (await list()).find((x) => x.id === id);
    assert.deepEqual([row.title, row.summary], ['', '']);
    assert.equal(errorOf(await app.api('/api/load', { id })), NOT_FOUND);
  });

  test('ids that are not 20 lower-case hex digits never reach the file system', async () => {
    // Bait files where a path made from such an id would land.
    fs.writeFileSync(path.join(configDir(app), 'bait.json'), '{"title":"bait"}');
    const bad = ['../bait', '/etc/passwd', '..%2fbait', 'aaaaaaaaaaaaaaaaaaa\u0000', 'AAAAAAAAAAAAAAAAAAAA',
      'aaaaaaaaaaaaaaaaaaa', 'aaaaaaaaaaaaaaaaaaaaa', ' aaaaaaaaaaaaaaaaaaaa', 'aaaaaaaaaaaaaaaaaaaa\n', ''];
    for (const id of bad) {
      for (const route of ['/api/load', '/api/delete']) {
        assert.equal(errorOf(await app.api(route, { id })), NOT_FOUND, `${route} ${JSON.stringify(id)}`);
      }
      const saved = await save(id, { title: 'x' });
      assert.match(saved, ID);
      assert.notEqual(saved, id);
    }
    for (const body of ['', 'nope', '{"id": 5}', '[1]', '{"id": "aaaa']) {
      assert.equal(errorOf(await app.api('/api/load', body)), NOT_FOUND, body);
      assert.equal(errorOf(await app.api('/api/delete', body)), NOT_FOUND, body);
    }
    for (const body of ['', 'nope', '{"id": 5}', '[1]', '{"data": {"a": 1}']) {
      assert.equal(errorOf(await app.api('/api/save', body)), BAD_DATA, body);
    }
    assert.equal(read(path.join(configDir(app), 'bait.json')), '{"title":"bait"}');
    for (const f of fs.readdirSync(savedDir(app))) assert.match(f, /^([0-9a-f]{20}|notes)\.json$/);
  });

  test('delete answers the fresh list, also for a file already gone', async () => {
    const id = await save('', { title: 'to go' });
    let r = await app.api('/api/delete', { id });
    assert.equal(r.status, 200);
    assert.ok(Array.isArray(JSON.parse(r.body)));
    assert.ok(!JSON.parse(r.body).some((x) => x.id === id));
    assert.ok(!fs.existsSync(path.join(savedDir(app), id + '.json')));
    r = await app.api('/api/delete', { id });
    assert.equal(r.status, 200);
    assert.equal(errorOf(await app.api('/api/load', { id })), NOT_FOUND);
  });

  test('a 40 MiB save is stored whole or refused cleanly', async () => {
    const cap = 41943040;
    const head = '{"id":"","data":"';
    const tail = '"}';
    const under = head + 'x'.repeat(cap - head.length - tail.length) + tail;
    let r = await app.api('/api/save', under);
    assert.equal(r.status, 200);
    const id = JSON.parse(r.body).id;
    assert.equal(fs.statSync(path.join(savedDir(app), id + '.json')).size, cap - head.length - tail.length + 2);
    const before = fs.readdirSync(savedDir(app)).length;
    r = await app.api('/api/save', head + 'x'.repeat(cap) + tail);
    assert.equal(errorOf(r), BAD_DATA);
    assert.equal(fs.readdirSync(savedDir(app)).length, before);
    await app.api('/api/delete', { id });
  });

  test('an unwritable folder gives the messages and loses no earlier file', { skip: freezeSkip }, async () => {
    const id = await save('', { title: 'kept' });
    const file = path.join(savedDir(app), id + '.json');
    await app.api('/api/draft', '{"id":"","data":1}');
    await app.api('/api/accept');
    const draftBefore = read(path.join(configDir(app), 'draft.json'));
    const prefsBefore = read(path.join(configDir(app), 'prefs.json'));
    await frozen(savedDir(app), async () => {
      assert.equal(errorOf(await app.api('/api/save', { id, data: { title: 'lost' } })), SAVE_FAILED);
      assert.equal(errorOf(await app.api('/api/save', { id: '', data: { title: 'new' } })), SAVE_FAILED);
    });
    assert.equal(read(file), '{"title":"kept"}');
    assert.equal(JSON.parse((await app.api('/api/load', { id })).body).title, 'kept');
    // A file that cannot be removed is no error: the answer is the list, which still has it.
    await frozen(savedDir(app), async () => {
      const d = await app.api('/api/delete', { id });
      assert.equal(d.status, 200);
      assert.ok(JSON.parse(d.body).some((x) => x.id === id));
    });
    await frozen(configDir(app), async () => {
      const d = await app.api('/api/draft', '{"id":"","data":2}');
      assert.equal(d.status, 400);
      assert.ok(errorOf(d).length > 0);
      const a = await app.api('/api/accept');
      assert.equal(a.status, 400);
    });
    assert.equal(read(path.join(configDir(app), 'draft.json')), draftBefore);
    assert.equal(read(path.join(configDir(app), 'prefs.json')), prefsBefore);
  });
});

describe('game files and the output folder', () => {
  let app;
  before(async () => { app = await startApp(); });
  after(async () => { await app.stop(); });

  const itemfile = async (name, data = { title: name }) => {
    const r = await app.api('/api/itemfile', { name, data });
    assert.equal(r.status, 200, r.body);
    return JSON.parse(r.body).path;
  };

  test('file names from game names', async () => {
    const emoji = '😀'.repeat(10000);
    const cases = [
      ['  Bingo <Purim>  ', 'Bingo Purim.bingo'],
      ['Class 5/6', 'Class 5 6.bingo'],
      ['two\twords', 'two words.bingo'],
      ['Hanukkah...', 'Hanukkah.bingo'],
      ['', 'Marlune.bingo'],
      ['???', 'Marlune (2).bingo'],
      ['<>:"/\\|?*', 'Marlune (3).bingo'],
      ['../../etc/passwd', '.. .. etc passwd.bingo'],
      ['/abs/path', 'abs path.bingo'],
      ['nul\u0000here', 'nul here.bingo'],
      ['a'.repeat(10000), 'a'.repeat(60) + '.bingo'],
      ['א'.repeat(61), 'א'.repeat(60) + '.bingo'],
      [emoji, '😀'.repeat(60) + '.bingo'],
      ['\u200f\u202bמשחק\u202c', '\u200f\u202bמשחק\u202c.bingo'],
      ['\u00a0\u2003פורים\u3000', 'פורים.bingo'],
    ];
    for (const [name, want] of cases) {
      const p = await itemfile(name);
      assert.equal(path.dirname(p), outDir(app), JSON.stringify(name));
      assert.equal(path.basename(p), want, JSON.stringify(name));
      assert.equal(read(p), JSON.stringify({ title: name }));
    }
  });

  test('the same name twice gives the counter; a folder of that name counts as taken', async () => {
    const data = '{"kind" : "bingo", "_app":"KavlorBingo", "n": 1.50}';
    const r1 = await app.api('/api/itemfile', `{"name":"Purim","data":${data}}`);
    const r2 = await app.api('/api/itemfile', `{"name":"Purim","data":${data}}`);
    assert.equal(JSON.parse(r1.body).path, path.join(outDir(app), 'Purim.bingo'));
    assert.equal(JSON.parse(r2.body).path, path.join(outDir(app), 'Purim (2).bingo'));
    assert.equal(read(path.join(outDir(app), 'Purim (2).bingo')), data);
    fs.mkdirSync(path.join(outDir(app), 'Folder.bingo'));
    assert.equal(path.basename(await itemfile('Folder')), 'Folder (2).bingo');
    // The new file is shown selected in the file manager.
    const want = encodeURI(path.join(outDir(app), 'Purim (2).bingo')).replace(/[()]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());
    await waitFor(() => app.calls().some((c) => c.prog === 'dbus-send' && c.args.some((a) => a.includes(want))),
      5000, 'the file shown in the file manager');
  });

  test('the same name at the same moment never overwrites', async () => {
    const rs = await Promise.all(Array.from({ length: 12 }, (_, i) => app.api('/api/itemfile', { name: 'Race', data: { i } })));
    const paths = rs.map((r) => JSON.parse(r.body).path);
    assert.equal(new Set(paths).size, 12);
    paths.forEach((p, i) => assert.deepEqual(JSON.parse(read(p)), { i }));
  });

  test('bodies that do not decode', async () => {
    for (const body of ['', 'nope', '{"name": 5}', '[]', '{"name":"x","data":']) {
      assert.equal(errorOf(await app.api('/api/itemfile', body)), BAD_DATA, body);
    }
  });

  test('an unwritable output folder gives the message and loses no file', { skip: freezeSkip }, async () => {
    const first = await itemfile('Kept');
    await frozen(outDir(app), async () => {
      assert.equal(errorOf(await app.api('/api/itemfile', { name: 'Kept', data: 1 })), SAVE_FAILED);
    });
    assert.equal(read(first), '{"title":"Kept"}');
    assert.ok(!fs.existsSync(path.join(outDir(app), 'Kept (2).bingo')));
  });

  test('/api/folder makes the output folder and opens it', async () => {
    fs.rmSync(outDir(app), { recursive: true, force: true });
    const r = await app.api('/api/folder');
    assert.equal(r.body, '{"ok":true}\n');
    assert.ok(fs.statSync(outDir(app)).isDirectory());
    await waitFor(() => app.calls().some((c) => c.prog === 'xdg-open' && c.args[0] === outDir(app)), 5000, 'xdg-open');
  });
});

describe('an output folder that cannot be made', () => {
  test('game files answer the message', async () => {
    const home = tempDir('marlune-home-');
    fs.writeFileSync(path.join(home, 'Documents'), 'a file where the folder should be');
    const app = await startApp({ home });
    try {
      assert.equal(errorOf(await app.api('/api/itemfile', { name: 'x', data: 1 })), SAVE_FAILED);
      assert.equal(read(path.join(home, 'Documents')), 'a file where the folder should be');
    } finally { await app.stop(); }
  });
});
