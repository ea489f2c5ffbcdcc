// No idle exit while busy: a PDF being made keeps the process alive through 50 s of silence, and
// it ends at the first check after the print is done. A print that fails or never starts leaves
// nothing raised. The stub browser stands in for the headless print, with a pause of its own.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { request, sleep, waitFor } from './lib.mjs';
import {
  startBeside, releaseHolder, timedRequest, expectIdleExit, alive, BAD_DATA, NOT_BUILT,
} from './shell-lib.mjs';

const PRINT_FAILED = 'שמירת ה-PDF לא הצליחה. אפשר להשתמש ב"הדפסה" ולבחור שם "Microsoft Print to PDF".';
const GAME = { title: 'Purim', type: 'words', size: 3, items: [{ t: 'א' }, { t: 'ב' }] };
const pdfBody = JSON.stringify({ name: 'Purim', data: GAME, parts: ['cards', 'list'] });

const pdf = (app, body = pdfBody) => timedRequest(app.port, {
  method: 'POST', path: '/api/pdf', headers: { 'X-Token': app.token }, body,
});

// Skips the test when this build has no PDF route yet; gives true when it did.
function skipIfNotBuilt(t, res) {
  if (res.status === 400 && JSON.parse(res.body).error === NOT_BUILT) {
    t.skip('"/api/pdf" is not in this build yet');
    return true;
  }
  return false;
}

describe('busy', { concurrency: true }, () => {
  test.after(releaseHolder);

  test('a PDF that takes 60 s keeps the process through 50 s of silence; it ends soon after', async (t) => {
    const app = await startBeside({ env: { MARLUNE_STUB_PRINT_DELAY_MS: '60000', MARLUNE_STUB_PRINT: 'fake' } });
    const printing = pdf(app);
    // While the route works, other requests are answered at once.
    await waitFor(() => app.calls().some((c) => c.prog === 'chromium' && c.args.includes('--headless=new')), 10000, 'the print call');
    let last;
    for (let i = 0; i < 3; i++) {
      last = await timedRequest(app.port, { path: '/api/ping', headers: { 'X-Token': app.token } });
      assert.equal(last.status, 200);
      assert.ok(last.answeredAt - last.sentAt < 1000, `a ping is not held up by the print (${last.answeredAt - last.sentAt} ms)`);
    }
    // Silence from here on. Without the busy count the process would be gone after 50 s.
    await sleep(last.answeredAt + 52000 - Date.now());
    const early = await Promise.race([printing, sleep(0).then(() => null)]);
    if (early && skipIfNotBuilt(t, early)) { await app.stop(); return; }
    assert.equal(early, null, 'the print is still running');
    assert.ok(alive(app), 'alive after 52 s of silence while printing');
    const res = await printing.catch((e) => ({ error: e.code }));
    const done = Date.now();
    const file = path.join(app.home, 'Documents', 'בינגו', 'Purim.pdf');
    // The process may end at the check that comes right after the print, before its answer is
    // written; with no window open nobody waits for that answer. When it comes, it names the file.
    if (!res.error) {
      assert.equal(res.status, 200, res.body);
      assert.deepEqual(JSON.parse(res.body), { path: file });
    }
    assert.ok(fs.statSync(file).size >= 500, 'the printed file is in place');
    assert.ok(!fs.existsSync(file + '.part.pdf'), 'no part file is left');
    const ex = await app.exited;
    assert.equal(ex.code, 0);
    const after = (ex.at - done) / 1000;
    assert.ok(after < 5.8, `ended ${after.toFixed(2)} s after the print, at the first check`);
    assert.ok((ex.at - last.sentAt) / 1000 > 59, 'it outlived the silence');
    const printCall = app.calls().find((c) => c.prog === 'chromium' && c.args.includes('--headless=new'));
    assert.ok(printCall.args.includes(`--print-to-pdf=${file}.part.pdf`));
    assert.match(printCall.args.at(-1), new RegExp(`^http://127\\.0\\.0\\.1:${app.port}/kit\\?job=[0-9a-f]{20}$`));
    assert.ok(app.calls().some((c) => c.prog === 'xdg-open' && c.args.length === 1 && c.args[0] === file),
      'the new PDF was opened');
  });

  test('a print that fails lowers the busy count again: idle exit 45 to 50 s after', async (t) => {
    const app = await startBeside({ env: { MARLUNE_STUB_PRINT: 'fail', MARLUNE_STUB_PRINT_DELAY_MS: '1000' } });
    const res = await pdf(app);
    if (skipIfNotBuilt(t, res)) { await app.stop(); return; }
    assert.equal(res.status, 400);
    assert.deepEqual(JSON.parse(res.body), { error: PRINT_FAILED });
    assert.ok(!fs.existsSync(path.join(app.home, 'Documents', 'בינגו', 'Purim.pdf.part.pdf')));
    await expectIdleExit(app, res, 'after the failed print');
  });

  test('a PDF request that does not decode touches no busy count: idle exit 45 to 50 s after', async () => {
    const app = await startBeside();
    let last;
    for (const body of ['nonsense', '{"name":5}', '{"parts":"cards"}', '{"parts":[1]}', '']) {
      last = await pdf(app, body);
      assert.equal(last.status, 400, body);
      assert.deepEqual(JSON.parse(last.body), { error: BAD_DATA }, body);
    }
    assert.equal(app.calls().filter((c) => c.args.includes('--headless=new')).length, 0, 'nothing was printed');
    await expectIdleExit(app, last, 'after the refused PDF requests');
  });

  test('"/api/quit" ends the process about 300 ms later even while a PDF is being made', async (t) => {
    const app = await startBeside({ env: { MARLUNE_STUB_PRINT_DELAY_MS: '20000', MARLUNE_STUB_PRINT: 'fake' } });
    const printing = pdf(app).catch((e) => ({ error: e.code }));
    await waitFor(() => app.calls().some((c) => c.args?.includes('--headless=new')), 10000, 'the print call');
    const early = await Promise.race([printing, sleep(0).then(() => null)]);
    if (early && !early.error && skipIfNotBuilt(t, early)) { await app.stop(); return; }
    const quit = await timedRequest(app.port, { method: 'POST', path: '/api/quit', headers: { 'X-Token': app.token }, body: '{}' });
    assert.equal(quit.body, '{"ok":true}\n');
    assert.ok(quit.answeredAt - quit.sentAt < 1000, `the quit is answered at once, not after the print (${quit.answeredAt - quit.sentAt} ms)`);
    const ex = await app.exited;
    assert.equal(ex.code, 0);
    const ms = ex.at - quit.answeredAt;
    assert.ok(ex.at - quit.sentAt >= 290 && ms < 1500, `ended ${ms} ms after the answer`);
    const r = await printing;
    assert.ok(r.error, 'the print was cut off without an answer');
  });
});
