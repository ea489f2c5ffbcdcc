// Prints the figures of files and jobs: saving a 200-item game, listing 500 saved games,
// assembling a "/play" page, and a PDF of 30 and of 300 cards beside the same Chromium printing
// the same kit HTML from a file (the engine's own floor).
//
//   MARLUNE_BIN=build/marlune node bench/files-bench.mjs
import fs from 'node:fs';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { startApp, tempDir, stubDir } from '../tests/e2e/lib.mjs';

process.setMaxListeners(100);
const REAL = process.env.MARLUNE_REAL_CHROMIUM || '/usr/bin/chromium';

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = (x) => `${x.toFixed(1)} ms`;
async function timeIt(n, fn) {
  const out = [];
  for (let i = 0; i < n; i++) { const t = process.hrtime.bigint(); await fn(i); out.push(Number(process.hrtime.bigint() - t) / 1e6); }
  return out;
}

function game(items, cards = 30) {
  const words = Array.from({ length: items }, (_, i) => `מילה ${i + 1} ${'א'.repeat(i % 20)}`);
  return {
    v: 1, kind: 'bingo', title: 'חנוכה שמח', audience: 'כיתה ג', theme: 'general', type: 'pairs', size: 5,
    free: true, cards, perPage: 2, win: 'line', max: 75, seed: 4242,
    items: words.map((w, i) => ({ t: w, c: `שאלה ארוכה מספר ${i + 1}: ${'מה '.repeat(30)}?` })),
  };
}

// The summed resident memory (KiB) of a process and all its descendants, sampled until stopped.
function memorySampler(rootPid) {
  let peak = 0;
  const tick = () => {
    let rows;
    try { rows = execFileSync('ps', ['-eo', 'pid=,ppid=,rss=']).toString().trim().split('\n').map((l) => l.trim().split(/\s+/).map(Number)); } catch { return; }
    const kids = new Map();
    for (const [pid, ppid] of rows) { if (!kids.has(ppid)) kids.set(ppid, []); kids.get(ppid).push(pid); }
    const rss = new Map(rows.map(([pid, , r]) => [pid, r]));
    let sum = 0;
    const stack = [rootPid];
    while (stack.length) { const p = stack.pop(); sum += rss.get(p) || 0; stack.push(...(kids.get(p) || [])); }
    peak = Math.max(peak, sum);
  };
  const timer = setInterval(tick, 40);
  return { stop: () => { clearInterval(timer); tick(); return peak; } };
}
const hwm = (pid) => Number(/VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// A browser first on PATH: print calls go straight to the real Chromium, window calls to the stub.
const wrapDir = tempDir('marlune-bench-bin-');
fs.writeFileSync(path.join(wrapDir, 'chromium'), `#!/bin/sh
case "$*" in *--headless*) for a; do last="$a"; done; echo "$last" > "$MARLUNE_STUB_LOG.print"; exec ${REAL} "$@";; esac
exec node ${stubDir}/record.cjs chromium "$@"
`);
fs.chmodSync(path.join(wrapDir, 'chromium'), 0o755);

const app = await startApp({ without: ['chromium'], path: `${wrapDir}:${process.env.PATH}` });
const cfg = path.join(app.home, '.config', 'KavlorBingo');
const rows = [];
const keepAlive = setInterval(() => app.get('/alive').catch(() => {}), 5000);

try {
  // Saving a 200-item game.
  const g200 = JSON.stringify(game(200));
  const saveTimes = await timeIt(40, () => app.api('/api/save', `{"id":"0123456789abcdef0123","data":${g200}}`));
  rows.push([`save a 200-item game (${(g200.length / 1024).toFixed(0)} KiB), median of 40`, ms(median(saveTimes))]);

  // Listing 500 saved games, small and full.
  for (const [label, items] of [['30-item', 30], ['200-item', 200]]) {
    const dir = path.join(cfg, 'saved');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const text = JSON.stringify({ ...game(items), _summary: 'שאלה ותשובה · 30 כרטיסים' });
    for (let i = 0; i < 500; i++) fs.writeFileSync(path.join(dir, i.toString(16).padStart(20, '0') + '.json'), text);
    const t = await timeIt(10, () => app.api('/api/saved'));
    rows.push([`list 500 saved ${label} games, median of 10`, ms(median(t))]);
  }
  fs.rmSync(path.join(cfg, 'saved'), { recursive: true, force: true });

  // Assembling a caller's-screen page for a job.
  await app.api('/api/play', `{"data":${g200}}`);
  await new Promise((r) => setTimeout(r, 1500));
  const playURL = app.calls().map((c) => (c.args.find((a) => a.startsWith('--app=')) || '').slice(6)).find((u) => u.includes('/play?job='));
  const u = new URL(playURL);
  const playTimes = await timeIt(50, () => app.get(u.pathname + u.search));
  rows.push(['assemble and send a /play page (200-item game), median of 50', ms(median(playTimes))]);

  // PDF through the route against the same Chromium printing the saved kit HTML directly.
  const floorProfile = tempDir('marlune-bench-profile-');
  const extra = ['--no-sandbox', '--disable-background-networking', '--disable-component-update'];
  const RUNS = Number(process.env.PDF_RUNS || 3);
  for (const cards of [30, 300]) {
    const data = game(30, cards);
    const body = { name: `bench ${cards}`, data, parts: ['cards', 'caller', 'slips', 'board', 'guide'] };
    const route = [], floor = [];
    let routePeak = 0, floorPeak = 0, pdfPath = '', htmlFile = '';
    // Route and floor take turns, so that load from elsewhere on the machine falls on both alike.
    for (let i = 0; i < RUNS; i++) {
      const sampler = memorySampler(app.proc.pid);
      let t = process.hrtime.bigint();
      const r = await app.api('/api/pdf', body);
      route.push(Number(process.hrtime.bigint() - t) / 1e6);
      routePeak = Math.max(routePeak, sampler.stop());
      if (r.status !== 200) throw new Error(r.body);
      pdfPath = JSON.parse(r.body).path;

      if (!htmlFile) {
        // The same kit page, saved to a file.
        const kitURL = new URL(fs.readFileSync(app.log + '.print', 'utf8').trim());
        htmlFile = path.join(floorProfile, `kit${cards}.html`);
        fs.writeFileSync(htmlFile, (await app.get(kitURL.pathname + kitURL.search)).body);
      }
      const out = path.join(floorProfile, `floor${cards}-${i}.pdf`);
      t = process.hrtime.bigint();
      const child = spawn(REAL, ['--headless=new', '--disable-gpu', '--no-first-run', '--no-pdf-header-footer',
        `--user-data-dir=${path.join(floorProfile, 'p')}`, '--run-all-compositor-stages-before-draw',
        '--virtual-time-budget=8000', `--print-to-pdf=${out}`, ...extra, `file://${htmlFile}`], { stdio: 'ignore' });
      const fsampler = memorySampler(child.pid);
      await new Promise((res) => child.on('exit', res));
      floor.push(Number(process.hrtime.bigint() - t) / 1e6);
      floorPeak = Math.max(floorPeak, fsampler.stop());
    }
    const pageCount = /Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [pdfPath]).toString())[1];
    const rm = median(route), fm = median(floor);
    rows.push([`PDF of ${cards} cards (${pageCount} pages) via /api/pdf, median of ${RUNS}`, `${ms(rm)}, peak ${(routePeak / 1024).toFixed(0)} MiB (program + browser)`]);
    rows.push([`  same kit HTML printed by Chromium from a file, median of ${RUNS}`, `${ms(fm)}, peak ${(floorPeak / 1024).toFixed(0)} MiB`]);
    rows.push([`  ratio route / floor (goal <= 1.2)`, (rm / fm).toFixed(2)]);
  }
  rows.push(['program peak resident memory (VmHWM) over the whole run', `${(hwm(app.proc.pid) / 1024).toFixed(0)} MiB`]);
} finally {
  clearInterval(keepAlive);
  await app.stop();
}

const w = Math.max(...rows.map((r) => r[0].length));
for (const [k, v] of rows) console.log(`${k.padEnd(w)}  ${v}`);
