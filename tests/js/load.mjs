// Loads the game scripts the way a page gets them: web/common.js, one line feed, web/core.js,
// run as one classic script in a fresh global context that offers what a browser offers them.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const bundle = () =>
  fs.readFileSync(path.join(root, 'web/common.js'), 'utf8') + '\n' +
  fs.readFileSync(path.join(root, 'web/core.js'), 'utf8');

// A fresh page: its own Common, Core and cards cache. `globals` adds to or replaces the
// browser globals (for example a Math with a fixed random source).
export function load(globals = {}) {
  const context = vm.createContext({ TextEncoder, TextDecoder, atob, btoa, ...globals });
  vm.runInContext(bundle(), context, { filename: 'core-bundle.js' });
  const run = (code) => vm.runInContext(code, context);
  return { Common: context.Common, Core: context.Core, context, run };
}

// Values made inside the script context have that context's prototypes; this copies them
// into plain values of the test's own realm so that deepStrictEqual compares content only.
export const plain = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));
