// Stands in for a desktop program: records its name and arguments as one JSON line.
// A headless print call of the browser is passed on to the real browser.
const fs = require('fs');
const { spawnSync } = require('child_process');
const name = process.argv[2];
const args = process.argv.slice(3);
const log = process.env.MARLUNE_STUB_LOG;
if (log) fs.appendFileSync(log, JSON.stringify({ prog: name, args }) + '\n');
if (name === 'chromium' && args.some(a => a.startsWith('--headless'))) {
  const real = process.env.MARLUNE_REAL_CHROMIUM || '/usr/bin/chromium';
  const r = spawnSync(real, args, { stdio: 'inherit' });
  process.exit(r.status === null ? 1 : r.status);
}
process.exit(Number(process.env.MARLUNE_STUB_EXIT || 0));
