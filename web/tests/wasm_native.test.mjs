// The WebAssembly build against the native one: every sample and fixture loads to the same
// model (vertices, normals, indices, material names) or fails with the same reason, byte for
// byte. Material colours are left out: they come from the C library's rand(), whose sequence
// differs between glibc and the browser's libc.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { openModule, mirror, listFiles, projectRoot, nativeBuild, fixturesDir } from './support.mjs';

const info = path.join(nativeBuild, 'trelvik-info');

// The native record, or { ok: false, reason } from the one line a file that fails prints.
function native(rel) {
  try {
    const out = execFileSync(info, ['--json', '--full', '--seed', '1', rel],
      { cwd: projectRoot, maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'pipe'] });
    return JSON.parse(out.toString());
  } catch (e) {
    const line = e.stderr.toString().trim().split('\n').pop();
    return { ok: false, reason: line.replace(/^trelvik-info: /, '') };
  }
}

// Each float of the wasm arrays, as the double the JSON holds (both are the float exactly).
function same(actual, expected, what) {
  assert.equal(actual.length, expected.length, what + ': length');
  for (let i = 0; i < actual.length; ++i)
    if (!Object.is(actual[i], expected[i]) && actual[i] !== expected[i])
      assert.fail(`${what}[${i}]: ${actual[i]} against ${expected[i]}`);
}

const files = listFiles(path.join(projectRoot, 'samples')).map((f) => 'samples/' + f);
if (fs.existsSync(fixturesDir))
  for (const f of listFiles(fixturesDir)) if (!f.endsWith('.md')) files.push(path.relative(projectRoot, fixturesDir) + '/' + f);

test('every sample and fixture loads in wasm as natively', { skip: !fs.existsSync(info) && 'no native build' }, async (t) => {
  const trelvik = await openModule();
  // The project and the fixtures at the same paths as on the host, so the relative paths (and
  // reasons) match.
  mirror(trelvik, path.join(projectRoot, 'samples'), path.join(projectRoot, 'samples'));
  if (fs.existsSync(fixturesDir)) mirror(trelvik, fixturesDir, fixturesDir);
  trelvik.module.FS.chdir(projectRoot);
  for (const rel of files) {
    await t.test(rel, () => {
      const expected = native(rel);
      let model;
      try {
        model = trelvik.load(rel, 1);
      } catch (e) {
        assert.equal(expected.ok, false, `${rel}: wasm failed (${e.message}) where native loaded`);
        const said = e.message.startsWith(rel + ': ') ? e.message : `${rel}: ${e.message}`;
        assert.equal(said, expected.reason);
        return;
      }
      try {
        assert.equal(expected.ok, true, `${rel}: native failed (${expected.reason}) where wasm loaded`);
        assert.equal(model.format, expected.format);
        assert.equal(model.meshes.length, expected.meshCount);
        assert.equal(model.materials.length, expected.materialCount);
        model.materials.forEach((m, j) => {
          assert.equal(m.textureName, expected.materials[j].textureName);
          assert.equal(m.shaderName, expected.materials[j].shaderName);
        });
        model.meshes.forEach((mesh, m) => {
          const e = expected.meshes[m];
          assert.equal(mesh.material, e.materialIndex);
          same(mesh.vertices, e.vertices.flat(), `${rel} mesh ${m} vertices`);
          same(mesh.normals, e.normals.flat(), `${rel} mesh ${m} normals`);
          same(mesh.indices, e.indices, `${rel} mesh ${m} indices`);
        });
      } finally {
        model.free();
      }
    });
  }
});
