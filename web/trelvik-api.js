// The page's side of the C API (web/api.cpp): files into the module's in-memory file system,
// a loaded model as plain objects whose arrays are views into WebAssembly memory. A view is
// made when it is asked for, so one taken before the memory grew (another load, a texture
// decode) must be asked for again rather than kept.

export class LoadError extends Error {}

// The block formats the core reads, by the number trv_texture_texel_format gives.
export const texelFormats = ['rgba8', 'bc1', 'bc1a', 'bc2', 'bc3', 'bc4', 'bc5', 'bc7'];

export async function openTrelvik(createTrelvik, moduleOptions = {}) {
  const module = await createTrelvik(moduleOptions);
  const call = (name, ret, args, values) => module.ccall(name, ret, args, values);
  const text = (name, handle, ...rest) =>
    call(name, 'string', ['number', ...rest.map(() => 'number')], [handle, ...rest]);
  const u8 = (ptr, length) => new Uint8Array(module.HEAPU8.buffer, ptr, length);
  const f32 = (ptr, length) => new Float32Array(module.HEAPU8.buffer, ptr, length);
  const u16 = (ptr, length) => new Uint16Array(module.HEAPU8.buffer, ptr, length);

  // Makes every folder of `path` and writes the file; paths are the module's own ('/' separated).
  function putFile(path, bytes) {
    const parts = path.split('/').filter(Boolean);
    let folder = path.startsWith('/') ? '' : '.';
    for (const part of parts.slice(0, -1)) {
      folder += '/' + part;
      try { module.FS.mkdir(folder); } catch (e) { /* already there */ }
    }
    module.FS.writeFile(path, bytes);
  }

  function removeTree(path) {
    let stat;
    try { stat = module.FS.stat(path); } catch (e) { return; }
    if (module.FS.isDir(stat.mode)) {
      for (const name of module.FS.readdir(path))
        if (name !== '.' && name !== '..') removeTree(path + '/' + name);
      module.FS.rmdir(path);
    } else {
      module.FS.unlink(path);
    }
  }

  function wrap(handle, path) {
    const meshCount = call('trv_mesh_count', 'number', ['number'], [handle]);
    const materialCount = call('trv_material_count', 'number', ['number'], [handle]);
    const meshes = [];
    for (let m = 0; m < meshCount; ++m) {
      const vertexCount = call('trv_mesh_vertex_count', 'number', ['number', 'number'], [handle, m]);
      const indexCount = call('trv_mesh_index_count', 'number', ['number', 'number'], [handle, m]);
      const boxPtr = call('trv_mesh_box', 'number', ['number', 'number'], [handle, m]);
      const box = Array.from(f32(boxPtr, 6));
      meshes.push({
        vertexCount,
        indexCount,
        material: call('trv_mesh_material', 'number', ['number', 'number'], [handle, m]),
        boxMin: box.slice(0, 3),
        boxMax: box.slice(3, 6),
        // x, y, z, u, v per vertex
        get vertices() { return f32(call('trv_mesh_vertices', 'number', ['number', 'number'], [handle, m]), vertexCount * 5); },
        get normals() { return f32(call('trv_mesh_normals', 'number', ['number', 'number'], [handle, m]), vertexCount * 3); },
        get indices() { return u16(call('trv_mesh_indices', 'number', ['number', 'number'], [handle, m]), indexCount); },
        // Each triangle's three edges as index pairs (a copy, built in wasm).
        wireIndices() { return u16(call('trv_mesh_wire_indices', 'number', ['number', 'number'], [handle, m]), indexCount * 2).slice(); },
      });
    }
    const materials = [];
    for (let j = 0; j < materialCount; ++j) {
      const colorPtr = call('trv_material_color', 'number', ['number', 'number'], [handle, j]);
      materials.push({
        textureName: text('trv_material_texture_name', handle, j),
        shaderName: text('trv_material_shader_name', handle, j),
        color: Array.from(u8(colorPtr, 3)),
        texture: -1,
      });
    }
    let textures = null;
    const boneCount = call('trv_detail_bone_count', 'number', ['number'], [handle]);
    const bones = [];
    for (let i = 0; i < boneCount; ++i)
      bones.push({
        name: text('trv_bone_name', handle, i),
        parent: call('trv_bone_parent', 'number', ['number', 'number'], [handle, i]),
        restPosition: Array.from(f32(call('trv_bone_rest_position', 'number', ['number', 'number'], [handle, i]), 3)),
      });
    meshes.forEach((mesh, m) => { mesh.skinned = call('trv_mesh_skinned', 'number', ['number', 'number'], [handle, m]) !== 0; });
    const motionList = () => {
      const count = call('trv_detail_motion_count', 'number', ['number'], [handle]);
      const out = [];
      for (let i = 0; i < count; ++i) {
        const number = (name) => call(name, 'number', ['number', 'number'], [handle, i]);
        out.push({ name: text('trv_motion_name', handle, i), start: number('trv_motion_start'), end: number('trv_motion_end'), fps: number('trv_motion_fps') });
      }
      return out;
    };
    let motions = motionList();
    return {
      path,
      format: text('trv_format', handle),
      vertexTotal: call('trv_vertex_total', 'number', ['number'], [handle]),
      indexTotal: call('trv_index_total', 'number', ['number'], [handle]),
      meshes,
      materials,
      detail: {
        materials: call('trv_detail_material_count', 'number', ['number'], [handle]),
        bones: call('trv_detail_bone_count', 'number', ['number'], [handle]),
        motions: call('trv_detail_motion_count', 'number', ['number'], [handle]),
      },
      // Looks up and reads every material's texture as the desktop viewer does; the list of
      // distinct files read, and `problems` for those found but unreadable.
      findTextures(extraRoot = '') {
        const count = call('trv_find_textures', 'number', ['number', 'string'], [handle, extraRoot]);
        textures = [];
        for (let t = 0; t < count; ++t) {
          const levelCount = call('trv_texture_level_count', 'number', ['number', 'number'], [handle, t]);
          const levels = [];
          for (let l = 0; l < levelCount; ++l) {
            const width = call('trv_texture_level_width', 'number', ['number', 'number', 'number'], [handle, t, l]);
            const height = call('trv_texture_level_height', 'number', ['number', 'number', 'number'], [handle, t, l]);
            const size = call('trv_texture_level_size', 'number', ['number', 'number', 'number'], [handle, t, l]);
            levels.push({
              width, height, size,
              get bytes() { return u8(call('trv_texture_level_bytes', 'number', ['number', 'number', 'number'], [handle, t, l]), size); },
            });
          }
          textures.push({
            path: text('trv_texture_path', handle, t),
            format: text('trv_texture_format', handle, t),
            texelFormat: texelFormats[call('trv_texture_texel_format', 'number', ['number', 'number'], [handle, t])],
            hasAlpha: call('trv_texture_has_alpha', 'number', ['number', 'number'], [handle, t]) !== 0,
            levels,
            // RGBA8 pixels of one level, rows top to bottom (a copy: it outlives the next call).
            decode(level = 0) {
              const ptr = call('trv_texture_decode', 'number', ['number', 'number', 'number'], [handle, t, level]);
              if (!ptr) throw new LoadError(call('trv_reason', 'string', [], []));
              return u8(ptr, levels[level].width * levels[level].height * 4).slice();
            },
          });
        }
        for (let j = 0; j < materialCount; ++j)
          materials[j].texture = call('trv_material_texture', 'number', ['number', 'number'], [handle, j]);
        const problems = text('trv_texture_problems', handle).split('\n').filter(Boolean);
        return { textures, problems };
      },
      get textures() { return textures; },
      // The skeleton (name, parent, rest position relative to the parent) and the motions
      // (name, frame range, frames a second), which motion files add to.
      bones,
      get motions() { return motions; },
      // Adds the motions of a motion file of the file system; how many, or LoadError with the
      // reason it gave none (the model keeps its motions).
      addMotionFile(motionPath) {
        const added = call('trv_add_motion_file', 'number', ['number', 'string'], [handle, motionPath]);
        motions = motionList();
        if (added < 0) throw new LoadError(call('trv_reason', 'string', [], []));
        return added;
      },
      // The motion files beside the model with its stem, as the desktop viewer adds them.
      addMotionsBeside() {
        const added = call('trv_add_motions_beside', 'number', ['number'], [handle]);
        motions = motionList();
        return added;
      },
      // Skins the weighted meshes for `motion` at `frame` (-1: the rest pose) in wasm; the posed
      // arrays below are views into memory the next pose rewrites in place.
      pose(motion, frame) { return call('trv_pose', 'number', ['number', 'number', 'number'], [handle, motion, frame]) !== 0; },
      posedVertices(m) { return f32(call('trv_posed_vertices', 'number', ['number', 'number'], [handle, m]), meshes[m].vertexCount * 5); },
      posedNormals(m) { return f32(call('trv_posed_normals', 'number', ['number', 'number'], [handle, m]), meshes[m].vertexCount * 3); },
      posedBox(m) { return Array.from(f32(call('trv_posed_box', 'number', ['number', 'number'], [handle, m]), 6)); },
      // Three floats a bone: where the last pose put its head, in model space.
      joints() { const ptr = call('trv_pose_joints', 'number', ['number'], [handle]); return ptr ? f32(ptr, boneCount * 3) : new Float32Array(0); },
      free() { call('trv_free', null, ['number'], [handle]); },
    };
  }

  return {
    module,
    putFile,
    removeTree,
    // Loads a file of the in-memory file system; throws LoadError with the reader's reason.
    load(path, seed = 1) {
      const handle = call('trv_load', 'number', ['string', 'number'], [path, seed]);
      if (!handle) throw new LoadError(call('trv_reason', 'string', [], []));
      return wrap(handle, path);
    },
    // Loads bytes held by the page; `path` is what the file was called (companions and
    // textures are still looked up from it in the file system).
    loadBytes(bytes, path, seed = 1) {
      const ptr = module._malloc(Math.max(1, bytes.length));
      try {
        u8(ptr, bytes.length).set(bytes);
        const handle = call('trv_load_bytes', 'number', ['number', 'number', 'string', 'number'], [ptr, bytes.length, path, seed]);
        if (!handle) throw new LoadError(call('trv_reason', 'string', [], []));
        return wrap(handle, path);
      } finally {
        module._free(ptr);
      }
    },
    heapBytes() { return module.HEAPU8.buffer.byteLength; },
  };
}
