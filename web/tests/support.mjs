// What the web tests share: the project's folders, the built module, and copying host folders
// into the module's in-memory file system under the same relative paths.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

export const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const projectRoot = path.resolve(webDir, '..');
export const buildDir = path.resolve(process.env.TRELVIK_WEB_BUILD || path.join(projectRoot, 'build-web'));
export const nativeBuild = path.resolve(process.env.TRELVIK_NATIVE_BUILD || path.join(projectRoot, 'build'));
// The shared folder beside the checkout; TRELVIK_SHARED_DIR for a checkout that lives elsewhere.
export const fixturesDir = path.resolve(process.env.TRELVIK_SHARED_DIR || path.join(projectRoot, '..', 'shared'), 'fixtures');

export async function openModule() {
  // This emscripten's ES module build reads its .wasm in node through CommonJS names.
  globalThis.__dirname = buildDir;
  globalThis.require = createRequire(path.join(buildDir, 'trelvik.mjs'));
  const { openTrelvik } = await import(path.join(buildDir, 'trelvik-api.js'));
  const { default: createTrelvik } = await import(path.join(buildDir, 'trelvik.mjs'));
  return openTrelvik(createTrelvik, { wasmBinary: fs.readFileSync(path.join(buildDir, 'trelvik.wasm')) });
}

// Every regular file below `hostDir`, as paths relative to it.
export function listFiles(hostDir) {
  const out = [];
  const walk = (rel) => {
    for (const entry of fs.readdirSync(path.join(hostDir, rel), { withFileTypes: true })) {
      const child = rel ? rel + '/' + entry.name : entry.name;
      if (entry.isDirectory()) walk(child);
      else if (entry.isFile()) out.push(child);
    }
  };
  walk('');
  return out.sort();
}

// Copies `hostDir` into the module at `memDir`.
export function mirror(trelvik, hostDir, memDir) {
  for (const rel of listFiles(hostDir))
    trelvik.putFile(memDir + '/' + rel, fs.readFileSync(path.join(hostDir, rel)));
}
