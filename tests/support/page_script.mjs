// The shell's page scripts as node tests load them: read from their .js files beside the code that
// owns them, templates filled the way the shell fills them, and a fresh JavaScript realm (node:vm)
// whose global is the page's `window`.
import fs from 'node:fs';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const SOURCE_DIR = fileURLToPath(new URL('../../src/', import.meta.url));

export function readScript(path) {
  return fs.readFileSync(SOURCE_DIR + path, 'utf8');
}

// Like json::fill_script_template: one pass over the template, so an inserted text is never searched
// for placeholders; the file's final line break is not part of the script.
export function fillTemplate(text, sources) {
  return text.replace(/\n$/, '').replace(/\{\{([A-Z0-9_]+)\}\}/g,
    (placeholder, name) => (Object.hasOwn(sources, name) ? sources[name] : placeholder));
}

// A JSON-encoded text as the shell inserts it (the two agree for every text the tests use:
// quotation marks, reverse solidi and control characters escaped, U+2028 and the rest copied).
export const encode = (text) => JSON.stringify(text);

// A page realm: `globals` become the window's properties, and `window` is the global itself.
export function createRealm(globals = {}) {
  const context = vm.createContext({ ...globals });
  const window = vm.runInContext('globalThis', context);
  window.window = window;
  return {
    window,
    run(code, filename) {
      return vm.runInContext(code, context, filename ? { filename } : undefined);
    },
  };
}
