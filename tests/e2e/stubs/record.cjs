// Stands in for a desktop program: records its name and arguments as one JSON line.
// A headless print call of the browser is passed on to the real browser, unless the test asks
// otherwise through the environment:
//   MARLUNE_STUB_PRINT_DELAY_MS  pause this long before printing (a slow print)
//   MARLUNE_STUB_PRINT           "fail": end without writing a file; "fake": write a small
//                                stand-in PDF file of 1 KiB to the --print-to-pdf path
const fs = require('fs');
const { spawnSync } = require('child_process');
const name = process.argv[2];
const args = process.argv.slice(3);
const log = process.env.MARLUNE_STUB_LOG;
if (log) fs.appendFileSync(log, JSON.stringify({ prog: name, args }) + '\n');
if (name === 'chromium' && args.some(a => a.startsWith('--headless'))) {
  const delay = Number(process.env.MARLUNE_STUB_PRINT_DELAY_MS || 0);
  if (delay > 0) Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, delay);
  const mode = process.env.MARLUNE_STUB_PRINT || '';
  if (mode === 'fail') process.exit(1);
  if (mode === 'fake') {
    const out = args.find(a => a.startsWith('--print-to-pdf='));
    const file = out ? out.slice('--print-to-pdf='.length) : '';
    if (file) fs.writeFileSync(file, '%PDF-1.4\n%' + 'x'.repeat(1000) + '\n%%EOF\n');
    if (log) fs.appendFileSync(log, JSON.stringify({ prog: 'print-done', args: [file] }) + '\n');
    process.exit(0);
  }
  const real = process.env.MARLUNE_REAL_CHROMIUM || '/usr/bin/chromium';
  const r = spawnSync(real, args, { stdio: 'inherit' });
  process.exit(r.status === null ? 1 : r.status);
}
process.exit(Number(process.env.MARLUNE_STUB_EXIT || 0));
