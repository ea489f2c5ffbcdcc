// Crash safety: eight writers of one saved game and of the draft at once, then SIGKILL at a
// random moment, twenty times over one home. After every kill each file must be valid JSON and
// byte for byte one of the bodies sent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, tempDir, sleep } from './lib.mjs';

process.setMaxListeners(200);

const ROUNDS = 20;
const WRITERS = 8;
const ID = '0123456789abcdef0123';

// A body of its own size and content for every request, so a torn or mixed file shows.
function body(writer, round, k) {
  const n = 50 + ((writer * 7919 + k * 104729 + round * 31) % 1500);
  return JSON.stringify({
    title: `כותב ${writer} סבב ${round} מס' ${k}`,
    _summary: 'x'.repeat(n % 97),
    items: Array.from({ length: n }, (_, i) => ({ t: `מילה ${writer}-${k}-${i}`, c: '' })),
  });
}

test(`${ROUNDS} kills during ${WRITERS} writers of one game and the draft`, { timeout: 600000 }, async () => {
  const home = tempDir('marlune-crash-');
  const cfg = path.join(home, '.config', 'KavlorBingo');
  const savedFile = path.join(cfg, 'saved', ID + '.json');
  const draftFile = path.join(cfg, 'draft.json');
  const sentSaves = new Set();
  const sentDrafts = new Set();
  let kills = 0, checks = 0, saves = 0, drafts = 0;

  for (let round = 0; round < ROUNDS; round++) {
    // The stub log of the last round would point at its port.
    fs.rmSync(path.join(home, '.stub-calls.jsonl'), { force: true });
    const app = await startApp({ home });
    let stop = false;
    const writer = async (w) => {
      for (let k = 0; !stop; k++) {
        const data = body(w, round, k);
        try {
          if (w % 2 === 0) {
            sentSaves.add(data);
            await app.api('/api/save', `{"id":"${ID}","data":${data}}`);
            saves++;
          } else {
            const d = `{"id":"${ID}","data":${data}}`;
            sentDrafts.add(d);
            await app.api('/api/draft', d);
            drafts++;
          }
        } catch { return; }  // the program is gone
      }
    };
    const running = Array.from({ length: WRITERS }, (_, w) => writer(w));
    await sleep(500 + Math.floor(Math.random() * 2500));
    app.proc.kill('SIGKILL');
    await app.exited;
    kills++;
    stop = true;
    await Promise.all(running);

    for (const [file, sent] of [[savedFile, sentSaves], [draftFile, sentDrafts]]) {
      assert.ok(fs.existsSync(file), `round ${round}: ${path.basename(file)} exists`);
      const text = fs.readFileSync(file, 'utf8');
      assert.doesNotThrow(() => JSON.parse(text), `round ${round}: ${path.basename(file)} is valid JSON`);
      assert.ok(sent.has(text), `round ${round}: ${path.basename(file)} is one of the bodies sent`);
      checks++;
    }
  }
  console.log(`crash safety: ${kills} kills, ${checks} file checks passed, ${saves} saves and ${drafts} drafts answered`);
  assert.equal(kills, ROUNDS);
});
