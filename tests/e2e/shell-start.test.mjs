// Start-up: the main window is opened on the address the server listens on, in the program's own
// browser profile; without any browser the address goes to the default browser instead.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, request, stubDir, tempDir, waitFor } from './lib.mjs';
import { PREFERRED } from './shell-lib.mjs';

test('the main window: the browser in app mode on the served address, 1400 by 900', async () => {
  const app = await startApp();
  try {
    await checkWindow(app);
  } finally {
    await app.stop();
  }
});

async function checkWindow(app) {
  assert.equal(app.port, PREFERRED);
  const calls = app.calls().filter((c) => c.prog === 'chromium');
  assert.equal(calls.length, 1, 'one window');
  const want = [
    `--app=http://127.0.0.1:${PREFERRED}/`,
    `--user-data-dir=${path.join(app.home, '.cache', 'KavlorBingo', 'window')}`,
    '--no-first-run', '--no-default-browser-check', '--disable-features=Translate',
    '--autoplay-policy=no-user-gesture-required', '--window-size=1400,900',
  ];
  // Chromium refuses to start as root without this.
  if (process.getuid() === 0) want.push('--no-sandbox');
  assert.deepEqual(calls[0].args, want);
  assert.deepEqual(app.calls().filter((c) => c.prog === 'xdg-open'), [], 'no fallback');
  // The address the window was given is served, the page with the token.
  const page = await request(PREFERRED, { path: '/' });
  assert.equal(page.status, 200);
  assert.match(app.token, /^[0-9a-f]{48}$/);
  // Starting wrote nothing into the home folder but the stub log.
  const made = fs.readdirSync(app.home).filter((n) => n !== path.basename(app.log));
  assert.deepEqual(made.filter((n) => n !== '.cache' && n !== '.config'), []);
}

test('without a browser the main window opens in the default browser', async () => {
  // A PATH that holds only a default-browser opener: no browser of any name can be found.
  const bin = tempDir('marlune-bin-');
  const opener = path.join(bin, 'xdg-open');
  fs.writeFileSync(opener, `#!/bin/sh\nexec '${process.execPath}' '${path.join(stubDir, 'record.cjs')}' xdg-open "$@"\n`);
  fs.chmodSync(opener, 0o755);
  const app = await startApp({ waitWindow: false, env: { PATH: bin } });
  try {
    await checkFallback(app);
  } finally {
    app.proc.kill('SIGKILL');
    await app.exited;
  }
});

async function checkFallback(app) {
  const call = await waitFor(() => app.calls().find((c) => c.prog === 'xdg-open'), 15000, 'the fallback call');
  assert.deepEqual(call.args, [`http://127.0.0.1:${PREFERRED}/`]);
  const page = await request(PREFERRED, { path: '/' });
  assert.equal(page.status, 200);
  assert.match(page.body, /var TOKEN = "[0-9a-f]{48}"/);
  assert.deepEqual(app.calls().filter((c) => c.prog !== 'xdg-open'), []);
}
