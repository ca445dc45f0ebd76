// The pose in wasm against the native one: a skinned fixture with an added motion file, posed
// at frames between and on keys, gives the joints and posed vertices and normals the native
// build computes (within 1e-4, the two compilers round differently); and the pose calls take
// indices, frames and files that are not there without harm.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { openModule, nativeBuild, fixturesDir, projectRoot } from './support.mjs';

const dump = path.join(nativeBuild, 'tests', 'tools', 'trelvik_pose_dump');
const skeletons = path.join(fixturesDir, 'skeleton');
const model = path.join(skeletons, 'test_fmt_omf.object');
const motions = path.join(skeletons, 'test_fmt.omf');

function close(actual, expected, what) {
  assert.equal(actual.length, expected.length, what + ': length');
  for (let i = 0; i < actual.length; ++i)
    if (!(Math.abs(actual[i] - expected[i]) <= 1e-4)) assert.fail(`${what}[${i}]: ${actual[i]} against ${expected[i]}`);
}

test('poses in wasm as natively', { skip: !fs.existsSync(skeletons) ? 'no fixtures' : !fs.existsSync(dump) && 'no native build' }, async () => {
  const trelvik = await openModule();
  trelvik.putFile('/s/model.object', fs.readFileSync(model));
  trelvik.putFile('/s/walk.omf', fs.readFileSync(motions));
  const m = trelvik.load('/s/model.object');
  try {
    assert.ok(m.bones.length > 1 && m.meshes.some((mesh) => mesh.skinned));
    const added = m.addMotionFile('/s/walk.omf');
    assert.ok(added > 1, `${added} motions added`);
    let checked = 0;
    for (let motion = -1; motion < m.motions.length; ++motion) {
      const range = motion < 0 ? { start: 0, end: 0 } : m.motions[motion];
      for (const frame of [range.start, (range.start + range.end) / 2 + 0.37, range.end]) {
        const expected = JSON.parse(execFileSync(dump, [model, String(motion), String(frame), motions]).toString());
        assert.deepEqual(m.motions.map((x) => x.name), expected.motions);
        assert.ok(m.pose(motion, frame));
        const what = `motion ${motion} frame ${frame}`;
        close(m.joints(), expected.joints, what + ' joints');
        m.meshes.forEach((mesh, k) => {
          const v = m.posedVertices(k);
          close(Array.from({ length: mesh.vertexCount * 3 }, (_, i) => v[5 * Math.floor(i / 3) + (i % 3)]),
            expected.meshes[k].vertices, `${what} mesh ${k} vertices`);
          close(m.posedNormals(k), expected.meshes[k].normals, `${what} mesh ${k} normals`);
          // The box is around the posed vertices.
          const box = m.posedBox(k);
          for (let i = 0; i < mesh.vertexCount; ++i)
            for (let a = 0; a < 3; ++a)
              assert.ok(v[5 * i + a] >= box[a] - 1e-6 && v[5 * i + a] <= box[3 + a] + 1e-6, `${what}: vertex ${i} outside the box`);
        });
        ++checked;
      }
    }
    assert.ok(checked >= 9);
  } finally {
    m.free();
  }
});

test('pose calls take what is not there without harm', { skip: !fs.existsSync(skeletons) && 'no fixtures' }, async () => {
  const trelvik = await openModule();
  const call = (name, ret, types, values) => trelvik.module.ccall(name, ret, types, values);
  trelvik.putFile('/s/model.object', fs.readFileSync(model));
  trelvik.putFile('/s/not-motions.omf', fs.readFileSync(path.join(projectRoot, 'samples', 'hut.ogf')));
  trelvik.putFile('/s/hut.ogf', fs.readFileSync(path.join(projectRoot, 'samples', 'hut.ogf')));
  const m = trelvik.load('/s/model.object');
  const rigid = trelvik.load('/s/hut.ogf');
  try {
    // A file that holds no motions, and one that is missing: the model keeps none.
    assert.throws(() => m.addMotionFile('/s/not-motions.omf'), /./);
    assert.throws(() => m.addMotionFile('/s/missing.omf'), /./);
    assert.equal(m.motions.length, 0);
    assert.equal(m.addMotionsBeside(), 0);
    assert.throws(() => rigid.addMotionFile('/s/not-motions.omf'), /no skeleton/);
    assert.equal(rigid.pose(0, 0), false);
    assert.equal(rigid.joints().length, 0);
    // Motions and frames that do not exist pose the rest, which is the bind pose.
    for (const [motion, frame] of [[5, 1], [-7, 0], [0, NaN], [-1, Infinity], [2 ** 31 - 1, -1e30]]) {
      assert.ok(m.pose(motion, frame));
      close(m.posedVertices(0), m.meshes[0].vertices, `motion ${motion} frame ${frame}`);
    }
    // Indices past the end, and a null handle, give empty answers.
    for (const i of [m.bones.length, 0xffffffff]) {
      const handle = call('trv_load', 'number', ['string', 'number'], ['/s/model.object', 1]);
      assert.equal(call('trv_bone_name', 'string', ['number', 'number'], [handle, i]), '');
      assert.equal(call('trv_bone_parent', 'number', ['number', 'number'], [handle, i]), -1);
      assert.equal(call('trv_bone_rest_position', 'number', ['number', 'number'], [handle, i]), 0);
      assert.equal(call('trv_motion_name', 'string', ['number', 'number'], [handle, i]), '');
      assert.equal(call('trv_motion_fps', 'number', ['number', 'number'], [handle, i]), 0);
      assert.equal(call('trv_mesh_skinned', 'number', ['number', 'number'], [handle, i]), 0);
      assert.equal(call('trv_pose_joints', 'number', ['number'], [handle]), 0);   // not posed yet
      assert.equal(call('trv_posed_box', 'number', ['number', 'number'], [handle, i]), 0);
      assert.equal(call('trv_posed_vertices', 'number', ['number', 'number'], [handle, i]), 0);
      call('trv_free', null, ['number'], [handle]);
    }
    const none = 0;
    assert.equal(call('trv_pose', 'number', ['number', 'number', 'number'], [none, 0, 0]), 0);
    assert.equal(call('trv_add_motion_file', 'number', ['number', 'string'], [none, '/s/missing.omf']), -1);
    assert.equal(call('trv_add_motions_beside', 'number', ['number'], [none]), 0);
    assert.equal(call('trv_bone_name', 'string', ['number', 'number'], [none, 0]), '');
  } finally {
    m.free();
    rigid.free();
  }
});
