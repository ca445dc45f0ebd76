// The page: files dropped or picked go into the module's in-memory file system under their
// relative paths, the core library loads them exactly as the desktop programs do, and three.js
// draws the result with the desktop viewer's camera, modes, guides and colours.
import * as THREE from 'three';
import { openTrelvik, LoadError } from './trelvik-api.js';
import createTrelvik from './trelvik.mjs';

// The desktop viewer's 22 clear colours, its start index, and its wire colours by light mode.
const backgrounds = [
  [0.00, 0.00, 0.00], [0.25, 0.25, 0.25], [0.50, 0.50, 0.50], [0.75, 0.75, 0.75],
  [0.50, 0.50, 1.00], [0.75, 0.75, 1.00], [1.00, 0.50, 0.50], [1.00, 0.75, 0.75],
  [0.01, 0.06, 0.31], [0.03, 0.13, 0.27], [0.05, 0.28, 0.33], [0.13, 0.24, 0.35],
  [0.13, 0.34, 0.37], [0.05, 0.44, 0.67], [0.21, 0.43, 0.59], [0.23, 0.42, 0.61],
  [0.33, 0.47, 0.68], [0.39, 0.49, 0.65], [0.57, 0.57, 0.58], [0.31, 0.67, 1.00],
  [0.60, 0.65, 0.73], [0.60, 0.90, 1.00],
];
const startBackground = 2;
const wireColors = [0x000000, 0xffff00, 0xffffff];
const modeNames = ['wireframe', 'solid', 'bounding boxes'];
const lightNames = ['off', 'front light', 'light from below and in front'];
// Desktop: directional lights under the camera transform alone, so they stay with the view.
const lightDirections = [null, [0, 0, -1], [0, 1, -1]];

const canvas = document.getElementById('canvas');
const statusLine = document.getElementById('status');
const hint = document.getElementById('drop-hint');
const renderer = new THREE.WebGLRenderer({ canvas, antialias: false, preserveDrawingBuffer: true });
renderer.setPixelRatio(1);
// Colours go to the screen as they are, as the desktop viewer's fixed-function GL sends them.
THREE.ColorManagement.enabled = false;
renderer.outputColorSpace = THREE.LinearSRGBColorSpace;
const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(67.5, 1, 0.1, 138.6);
camera.up.set(0, -1, 0);   // the model files' up is -y
const light = new THREE.DirectionalLight(0xffffff, Math.PI);
scene.add(light, light.target);
const ambient = new THREE.AmbientLight(0xffffff, 0.2 * Math.PI);
scene.add(ambient);
const spin = new THREE.Group();        // rotX, rotY, rotZ in that order, then the translation
const shift = new THREE.Group();
spin.rotation.order = 'XYZ';
spin.add(shift);
scene.add(spin);
const guides = makeGuides();
shift.add(guides);

const view = {
  zoom: 0, rotX: 0, rotY: 0, rotZ: 0, tranX: 0, tranY: 0, tranZ: 0, fovY: 67.5,
  drawMode: 0, lightMode: 0, bgIndex: startBackground, hideGuides: false, textured: false,
  near: 0.1, far: 138.6,
};

let trelvik = null;
let model = null;           // what trelvik-api gives
let drawn = null;           // the three.js objects of the model, by mode
let dropRoot = '/drop';
let dropCount = 0;
let dropFiles = [];         // relative paths of the last drop
let modelFiles = [];
let current = '';
let textureResult = null;

// The skeleton and motions of the model shown, as the desktop viewer keeps them: the motion
// (-1 without motions), its frame, whether it plays, whether the pose is drawn (once a motion
// was chosen or played; the file's own vertices before), and the skeleton's visibility, which
// stays as the user set it from one model to the next.
const pose = { motion: -1, frame: 0, playing: false, posed: false, skeletonShown: false,
  playStart: 0, playFrame: 0, request: 0 };

// What the tests read back.
window.trelvikPage = { ready: false, status: '', model: null, textures: null, view, pose, frames: 0, motionLine: '' };

function setStatus(text, kind = '') {
  statusLine.textContent = text;
  statusLine.className = kind;
  window.trelvikPage.status = text;
}

function makeGuides() {
  const positions = [];
  const colors = [];
  const line = (a, b, c) => { positions.push(...a, ...b); colors.push(...c, ...c); };
  const grey = [239 / 255, 239 / 255, 239 / 255];
  // Each grid line in unit pieces: a line running past the eye is clipped piece by piece, and
  // SwiftShader drops a whole line whose far end lies behind the eye.
  for (let i = -20; i < 21; i += 1)
    for (let s = -20; s < 20; s += 1) {
      line([i, 0.01, s], [i, 0.01, s + 1], grey);
      line([s, 0.01, i], [s + 1, 0.01, i], grey);
    }
  line([-1, 0, 0], [5, 0, 0], [1, 0, 0]);
  line([0, 1, 0], [0, -5, 0], [0, 1, 0]);
  line([0, 0, -1], [0, 0, 5], [0, 0, 1]);
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(positions, 3));
  geometry.setAttribute('color', new THREE.Float32BufferAttribute(colors, 3));
  return new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ vertexColors: true }));
}

// One geometry a mesh: positions, normals, uv and the indices with each triangle's winding
// reversed, since the files' front faces are clockwise and three.js culls clockwise ones.
function meshGeometry(mesh) {
  const v = mesh.vertices;
  const n = mesh.normals;
  const count = mesh.vertexCount;
  const positions = new Float32Array(count * 3);
  const uv = new Float32Array(count * 2);
  for (let i = 0; i < count; ++i) {
    positions[3 * i] = v[5 * i]; positions[3 * i + 1] = v[5 * i + 1]; positions[3 * i + 2] = v[5 * i + 2];
    uv[2 * i] = v[5 * i + 3]; uv[2 * i + 1] = v[5 * i + 4];
  }
  const source = mesh.indices;
  const indices = new Uint16Array(source.length);
  for (let k = 0; k + 2 < source.length; k += 3) {
    indices[k] = source[k]; indices[k + 1] = source[k + 2]; indices[k + 2] = source[k + 1];
  }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
  geometry.setAttribute('normal', new THREE.BufferAttribute(n.slice(), 3));
  geometry.setAttribute('uv', new THREE.BufferAttribute(uv, 2));
  geometry.setIndex(new THREE.BufferAttribute(indices, 1));
  return geometry;
}

const compressedFormats = {
  bc1: ['WEBGL_compressed_texture_s3tc', THREE.RGB_S3TC_DXT1_Format],
  bc1a: ['WEBGL_compressed_texture_s3tc', THREE.RGBA_S3TC_DXT1_Format],
  bc2: ['WEBGL_compressed_texture_s3tc', THREE.RGBA_S3TC_DXT3_Format],
  bc3: ['WEBGL_compressed_texture_s3tc', THREE.RGBA_S3TC_DXT5_Format],
  bc4: ['EXT_texture_compression_rgtc', THREE.RED_RGTC1_Format],
  bc5: ['EXT_texture_compression_rgtc', THREE.RED_GREEN_RGTC2_Format],
  bc7: ['EXT_texture_compression_bptc', THREE.RGBA_BPTC_Format],
};

// Some WebGL implementations (SwiftShader among them) decode the RGTC blocks' six-step mode
// wrong, giving 0 where the format says 255: one block in that mode, read back, tells whether
// this browser's BC4 and BC5 uploads can be trusted; where not, they are decoded in wasm.
const brokenUploads = new Set();
function probeChannelBlocks() {
  for (const format of ['bc4', 'bc5']) {
    const compressed = compressedFormats[format];
    if (!renderer.extensions.has(compressed[0])) continue;
    const block = [10, 20, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff];   // ends 10 <= 20, every index 7: 255
    const data = new Uint8Array(format === 'bc4' ? block : block.concat(block));
    const texture = new THREE.CompressedTexture([{ data, width: 4, height: 4 }], 4, 4, compressed[1]);
    texture.minFilter = texture.magFilter = THREE.NearestFilter;
    texture.generateMipmaps = false;
    texture.needsUpdate = true;
    const target = new THREE.WebGLRenderTarget(4, 4);
    const probe = new THREE.Scene();
    const quad = new THREE.Mesh(new THREE.PlaneGeometry(2, 2), new THREE.MeshBasicMaterial({ map: texture }));
    probe.add(quad);
    renderer.setRenderTarget(target);
    renderer.render(probe, new THREE.OrthographicCamera(-1, 1, 1, -1, 0, 1));
    const pixels = new Uint8Array(64);
    renderer.readRenderTargetPixels(target, 0, 0, 4, 4, pixels);
    renderer.setRenderTarget(null);
    if (pixels[0] < 250) brokenUploads.add(format);
    texture.dispose(); target.dispose(); quad.geometry.dispose(); quad.material.dispose();
  }
}

// A texture of the model as three.js takes it: its blocks as they are where the browser has the
// extension and the top level's sides are multiples of 4, else every level decoded in wasm.
// Rows go up as stored (row 0 at v = 0), as the desktop viewer uploads them.
function makeTexture(texture, forceDecode = false) {
  const top = texture.levels[0];
  const compressed = compressedFormats[texture.texelFormat];
  let made;
  if (!forceDecode && compressed && renderer.extensions.has(compressed[0]) && !brokenUploads.has(texture.texelFormat) &&
      top.width % 4 === 0 && top.height % 4 === 0) {
    const mipmaps = texture.levels.map((l) => ({ data: l.bytes.slice(), width: l.width, height: l.height }));
    made = new THREE.CompressedTexture(mipmaps, top.width, top.height, compressed[1]);
    made.userData.upload = 'compressed';
  } else {
    const mipmaps = texture.levels.map((l, i) => ({ data: texture.decode(i), width: l.width, height: l.height }));
    made = new THREE.DataTexture(mipmaps[0].data, top.width, top.height, THREE.RGBAFormat);
    if (mipmaps.length > 1) made.mipmaps = mipmaps;
    made.userData.upload = 'decoded';
  }
  made.flipY = false;
  made.magFilter = THREE.LinearFilter;
  made.minFilter = texture.levels.length > 1 ? THREE.LinearMipmapNearestFilter : THREE.LinearFilter;
  made.generateMipmaps = false;
  made.colorSpace = THREE.NoColorSpace;
  made.needsUpdate = true;
  return made;
}

function clearDrawn() {
  if (!drawn) return;
  for (const group of [drawn.wire, drawn.solid, drawn.boxes, drawn.skeleton]) {
    shift.remove(group);
    group.traverse((o) => { if (o.geometry) o.geometry.dispose(); if (o.material) o.material.dispose(); });
  }
  for (const t of drawn.textures) if (t) t.dispose();
  drawn = null;
}

function buildDrawn() {
  clearDrawn();
  drawn = { wire: new THREE.Group(), solid: new THREE.Group(), boxes: new THREE.Group(), textures: [], solidMeshes: [],
    geometries: [], boxList: [], skeleton: null, showsPose: false };
  if (textureResult)
    drawn.textures = textureResult.textures.map((t) => { try { return makeTexture(t); } catch (e) { return null; } });
  model.meshes.forEach((mesh) => {
    const geometry = meshGeometry(mesh);
    const material = model.materials[mesh.material];
    const color = new THREE.Color(material.color[0] / 255, material.color[1] / 255, material.color[2] / 255);
    const wireGeometry = new THREE.BufferGeometry();
    wireGeometry.setAttribute('position', geometry.getAttribute('position'));
    wireGeometry.setIndex(new THREE.BufferAttribute(mesh.wireIndices(), 1));
    const wire = new THREE.LineSegments(wireGeometry, new THREE.LineBasicMaterial({ color: 0 }));
    drawn.wire.add(wire);
    const solid = new THREE.Mesh(geometry);
    solid.userData = { color, texture: material.texture };
    drawn.solid.add(solid);
    drawn.solidMeshes.push(solid);
    const box = new THREE.Box3(new THREE.Vector3(...mesh.boxMin), new THREE.Vector3(...mesh.boxMax));
    drawn.boxes.add(new THREE.Box3Helper(box, color));
    drawn.geometries.push(geometry);
    drawn.boxList.push(box);
    // A posed mesh leaves the bind pose's bounding sphere, which three.js culls by.
    if (mesh.skinned) solid.frustumCulled = wire.frustumCulled = false;
  });
  drawn.skeleton = makeSkeleton();
  shift.add(drawn.wire, drawn.solid, drawn.boxes, drawn.skeleton);
  applyMaterials();
}

// Bones as lines from the parent's joint to the bone's, joints as dots, over the model whatever
// its depth, in the desktop viewer's colours; the positions are filled by showPose.
function makeSkeleton() {
  const group = new THREE.Group();
  const bones = model.bones;
  const pairs = bones.filter((b) => b.parent >= 0).length;
  if (!bones.length) return group;
  const lines = new THREE.BufferGeometry();
  lines.setAttribute('position', new THREE.BufferAttribute(new Float32Array(Math.max(pairs, 1) * 6), 3));
  lines.setDrawRange(0, pairs * 2);
  const dots = new THREE.BufferGeometry();
  dots.setAttribute('position', new THREE.BufferAttribute(new Float32Array(bones.length * 3), 3));
  const over = { depthTest: false, depthWrite: false, transparent: true };
  const lineObject = new THREE.LineSegments(lines, new THREE.LineBasicMaterial({ color: 0xffa000, ...over }));
  const dotObject = new THREE.Points(dots, new THREE.PointsMaterial({ color: 0xffff00, size: 5, sizeAttenuation: false, ...over }));
  for (const o of [lineObject, dotObject]) { o.renderOrder = 10; o.frustumCulled = false; }
  group.add(lineObject, dotObject);
  return group;
}

// Whether a motion is shown rather than the file's bind pose.
function poseDrawn() { return pose.posed && pose.motion >= 0 && model && model.bones.length > 0; }

// Skins the model in wasm for the current motion and frame and puts the result in the drawn
// buffers: posed positions and normals into the shared geometry (wireframe and solid), the
// boxes around the posed vertices, the joints into the skeleton. Back to the file's arrays when
// no pose is drawn.
function showPose() {
  if (!drawn || !model || !model.bones.length) return;
  const posed = poseDrawn();
  // The rest pose is the file's own vertices: it needs posing only for a shown skeleton's joints.
  if (!posed && !drawn.showsPose && !pose.skeletonShown) return;
  model.pose(posed ? pose.motion : -1, pose.frame);
  if (posed || drawn.showsPose) {
    model.meshes.forEach((mesh, m) => {
      if (!mesh.skinned) return;
      const v = posed ? model.posedVertices(m) : mesh.vertices;
      const n = posed ? model.posedNormals(m) : mesh.normals;
      const geometry = drawn.geometries[m];
      const positions = geometry.getAttribute('position');
      const out = positions.array;
      for (let i = 0; i < mesh.vertexCount; ++i) {
        out[3 * i] = v[5 * i]; out[3 * i + 1] = v[5 * i + 1]; out[3 * i + 2] = v[5 * i + 2];
      }
      positions.needsUpdate = true;
      const normals = geometry.getAttribute('normal');
      normals.array.set(n);
      normals.needsUpdate = true;
      const box = posed ? model.posedBox(m) : [...mesh.boxMin, ...mesh.boxMax];
      drawn.boxList[m].min.set(box[0], box[1], box[2]);
      drawn.boxList[m].max.set(box[3], box[4], box[5]);
    });
    drawn.showsPose = posed;
  }
  if (drawn.skeleton.children.length) {
    const joints = model.joints();
    const [lines, dots] = drawn.skeleton.children;
    const linePositions = lines.geometry.getAttribute('position');
    let k = 0;
    model.bones.forEach((bone, i) => {
      if (bone.parent < 0) return;
      linePositions.array.set(joints.subarray(3 * bone.parent, 3 * bone.parent + 3), k);
      linePositions.array.set(joints.subarray(3 * i, 3 * i + 3), k + 3);
      k += 6;
    });
    linePositions.needsUpdate = true;
    const dotPositions = dots.geometry.getAttribute('position');
    dotPositions.array.set(joints);
    dotPositions.needsUpdate = true;
  }
}

// Solid mode's materials for the current light mode and texture switch: the model's colour
// unlit, or lit by the one directional light; textured ones modulated by white, texels under
// half alpha dropped.
function applyMaterials() {
  if (!drawn) return;
  const lit = view.lightMode !== 0;
  for (const solid of drawn.solidMeshes) {
    if (solid.material) solid.material.dispose();
    const t = view.textured && solid.userData.texture >= 0 ? drawn.textures[solid.userData.texture] : null;
    const options = t ? { map: t, color: 0xffffff, alphaTest: 0.5 } : { color: solid.userData.color };
    solid.material = lit ? new THREE.MeshLambertMaterial(options) : new THREE.MeshBasicMaterial(options);
  }
  for (const wire of drawn.wire.children) wire.material.color.setHex(wireColors[view.lightMode]);
}

// The current motion's frame range.
function currentRange() {
  const m = model && pose.motion >= 0 ? model.motions[pose.motion] : null;
  return m ? [m.start, m.end] : [0, 0];
}

function clampFrame(frame) {
  const [start, end] = currentRange();
  return Number.isFinite(frame) ? Math.min(Math.max(frame, start), end) : start;
}

function hasMotions() { return !!model && model.bones.length > 0 && model.motions.length > 0; }

// A new model's pose: its first motion at its first frame, not drawn until chosen or played.
function resetPose() {
  stopPlay();
  pose.motion = hasMotions() ? 0 : -1;
  pose.posed = false;
  pose.frame = clampFrame(-Infinity);
}

// Motion `index` (wrapping) at its first frame, drawn.
function selectMotion(index) {
  const count = model ? model.motions.length : 0;
  if (!count) return;
  pose.motion = ((index % count) + count) % count;
  pose.frame = pose.playFrame = currentRange()[0];
  pose.posed = true;
}

function startPlay() {
  if (pose.motion < 0) return;
  const [start, end] = currentRange();
  pose.playing = true;
  pose.posed = true;
  // Play from the end starts again at the beginning.
  pose.playFrame = pose.frame >= end && end > start ? start : pose.frame;
  pose.frame = pose.playFrame;
  pose.playStart = performance.now();
  if (!pose.request) pose.request = requestAnimationFrame(playFrame);
}

function stopPlay() {
  pose.playing = false;
  if (pose.request) cancelAnimationFrame(pose.request);
  pose.request = 0;
}

// One picture of a playing motion, at the frame the time since play started stands for,
// looping over its range at its own rate; the next is asked for only while it plays, so a
// paused or idle page draws nothing.
function playFrame(now) {
  pose.request = 0;
  if (!pose.playing || pose.motion < 0) return;
  const motion = model.motions[pose.motion];
  const fps = Number.isFinite(motion.fps) && motion.fps > 0 && motion.fps < 1e4 ? motion.fps : 30;
  const [start, end] = currentRange();
  let frame = pose.playFrame + Math.max((now - pose.playStart) / 1000, 0) * fps;
  if (end > start && frame > end) frame = start + ((frame - start) % (end - start));
  pose.frame = clampFrame(frame);
  showPose();
  render();
  pose.request = requestAnimationFrame(playFrame);
}

// printf's %g, as the desktop overlay writes the range.
function formatG(x) {
  if (!Number.isFinite(x)) return String(x).replace('Infinity', 'inf').replace('NaN', 'nan');
  if (x === 0) return '0';
  const exponent = Number(x.toExponential(5).split('e')[1]);
  const trim = (t) => (t.includes('.') ? t.replace(/0+$/, '').replace(/\.$/, '') : t);
  if (exponent < -4 || exponent >= 6) {
    const [mantissa, e] = x.toExponential(5).split('e');
    const n = Number(e);
    return `${trim(mantissa)}e${n < 0 ? '-' : '+'}${String(Math.abs(n)).padStart(2, '0')}`;
  }
  return trim(x.toFixed(5 - exponent));
}

// The desktop overlay's sixth line: the motion's number and count, its frame and range,
// whether it plays, its name; empty for a model without motions.
function motionLine() {
  if (!hasMotions() || pose.motion < 0) return '';
  const [start, end] = currentRange();
  const f = pose.frame;
  const digits = Math.abs(f).toFixed(1);
  const sign = f < 0 ? '-' : '';
  const frame = sign + digits.padStart(6 - sign.length, '0');
  const name = model.motions[pose.motion].name.replace(/[\x00-\x1f\x7f]/g, '?').slice(0, 120);
  return `MOTION ${pose.motion + 1}/${model.motions.length}: FRAME ${frame} (${formatG(start)}-${formatG(end)})` +
    `${pose.playing ? ' playing' : ''} ${name}`;
}

function isMotionFileName(path) { return /\.(omf|skl|skls)$/i.test(path); }

// Motion files dropped on a model with a skeleton: their motions are added to it (the model
// keeps its place and camera) and the first added is shown; a file that holds none for this
// skeleton says why.
function addMotionFiles(files) {
  const folder = '/motions' + (++dropCount);
  const before = model.motions.length;
  const problems = [];
  let added = 0;
  for (const f of files) {
    trelvik.putFile(folder + '/' + f.path, f.bytes);
    try {
      added += model.addMotionFile(folder + '/' + f.path);
    } catch (e) {
      if (!(e instanceof LoadError)) throw e;
      // The reason names the page's own folder, which the user never saw.
      problems.push(`${f.path}: ${e.message.split(folder + '/').join('')}`);
    }
  }
  trelvik.removeTree(folder);
  if (model.motions.length > before) {
    const playing = pose.playing;
    selectMotion(before);
    if (playing) startPlay();
  }
  setStatus(problems.length ? problems.join('\n') : `${files.map((f) => f.path).join(', ')}: ${added} motion${added === 1 ? '' : 's'} added`,
    problems.length ? 'error' : '');
  window.trelvikPage.model.detail = { ...window.trelvikPage.model.detail, motions: model.motions.length };
  fillPanel();
  showPose();
  render();
}

function resize() {
  const rect = canvas.parentElement.getBoundingClientRect();
  const width = Math.max(1, Math.floor(rect.width));
  const height = Math.max(1, Math.floor(rect.height));
  renderer.setSize(width, height, false);
  camera.aspect = width / height;
  camera.updateProjectionMatrix();
}

function render() {
  const bg = backgrounds[view.bgIndex];
  renderer.setClearColor(new THREE.Color(bg[0], bg[1], bg[2]), 1);
  camera.fov = view.fovY;
  camera.near = view.near;
  camera.far = view.far;
  camera.updateProjectionMatrix();
  camera.position.set(0, view.zoom - 5, 2 * view.zoom - 10);
  camera.lookAt(0, 0, 0);
  spin.rotation.set(THREE.MathUtils.degToRad(view.rotX), THREE.MathUtils.degToRad(view.rotY), THREE.MathUtils.degToRad(view.rotZ));
  shift.position.set(view.tranX, view.tranY, view.tranZ);
  guides.visible = !view.hideGuides;
  const dir = lightDirections[view.lightMode];
  light.visible = ambient.visible = !!dir && view.drawMode === 1;
  if (dir) light.position.set(-dir[0], -dir[1], -dir[2]);   // three.js lights shine from position to target
  if (drawn) {
    drawn.wire.visible = view.drawMode === 0;
    drawn.solid.visible = view.drawMode === 1;
    drawn.boxes.visible = view.drawMode === 2;
    drawn.skeleton.visible = pose.skeletonShown;
  }
  const line = motionLine();
  const motionText = document.getElementById('motion');
  motionText.textContent = line;
  motionText.hidden = !line;
  window.trelvikPage.motionLine = line;
  renderer.render(scene, camera);
  window.trelvikPage.frames += 1;
  document.getElementById('mode').textContent =
    `${modeNames[view.drawMode]}, light ${lightNames[view.lightMode]}${view.textured ? ', textured' : ''}`;
}

// Home: same direction and rotation, the model filling about 90% of the view, the clip planes
// fitted to it.
function frameModel() {
  if (!model || !model.meshes.length) return;
  const box = new THREE.Box3();
  for (const m of model.meshes) {
    box.expandByPoint(new THREE.Vector3(...m.boxMin));
    box.expandByPoint(new THREE.Vector3(...m.boxMax));
  }
  const sphere = box.getBoundingSphere(new THREE.Sphere());
  const radius = Math.max(sphere.radius, 1e-4);
  const fit = Math.min(view.fovY, 2 * THREE.MathUtils.radToDeg(Math.atan(Math.tan(THREE.MathUtils.degToRad(view.fovY / 2)) * camera.aspect)));
  const distance = radius / Math.sin(THREE.MathUtils.degToRad(fit / 2)) / 0.9;
  view.tranX = -sphere.center.x; view.tranY = -sphere.center.y; view.tranZ = -sphere.center.z;
  view.zoom = 5 - distance / Math.sqrt(5);
  view.near = Math.max(distance - radius * 1.5, distance * 1e-4);
  view.far = distance + radius * 1.5;
}

function resetView() {
  Object.assign(view, { zoom: 0, rotX: 0, rotY: 0, rotZ: 0, tranX: 0, tranY: 0, tranZ: 0, fovY: 67.5, near: 0.1, far: 138.6 });
}

function fillPanel() {
  const counts = document.getElementById('counts');
  const meshes = document.getElementById('meshes');
  const materials = document.getElementById('materials');
  if (!model) { counts.innerHTML = meshes.innerHTML = materials.innerHTML = ''; return; }
  const esc = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
  counts.innerHTML = `<h2>${esc(current)}</h2><table>
    <tr><td>format</td><td id="count-format">${model.format}</td></tr>
    <tr><td>meshes</td><td id="count-meshes">${model.meshes.length}</td></tr>
    <tr><td>materials</td><td id="count-materials">${model.materials.length}</td></tr>
    <tr><td>vertices</td><td id="count-vertices">${model.vertexTotal}</td></tr>
    <tr><td>triangles</td><td id="count-triangles">${model.indexTotal / 3}</td></tr>${model.bones.length ? `
    <tr><td>bones</td><td id="count-bones">${model.bones.length}</td></tr>
    <tr><td>motions</td><td id="count-motions">${model.motions.length}</td></tr>` : ''}</table>`;
  meshes.innerHTML = '<h2>Meshes</h2><table>' + model.meshes.map((m, i) =>
    `<tr><td>${i}</td><td>${m.vertexCount} vertices, ${m.indexCount / 3} triangles, material ${m.material}</td></tr>`).join('') + '</table>';
  materials.innerHTML = '<h2>Materials</h2><table>' + model.materials.map((m, j) => {
    let found = '';
    if (textureResult) {
      const t = m.texture >= 0 ? textureResult.textures[m.texture] : null;
      found = t ? `<br><span class="found">${esc(t.path)} (${t.format})</span>` : (m.textureName ? '<br><span class="missing">not found</span>' : '');
    }
    return `<tr><td>${j}</td><td>${esc(m.textureName || '(no texture)')} · ${esc(m.shaderName)}${found}</td></tr>`;
  }).join('') + '</table>';
}

function fillFileList() {
  const files = document.getElementById('files');
  if (modelFiles.length < 2) { files.innerHTML = ''; return; }
  files.innerHTML = '<h2>Model files</h2><ol>' + modelFiles.map((f) =>
    `<li data-path="${f.replace(/"/g, '&quot;')}"${f === current ? ' class="open"' : ''}>${f.replace(/</g, '&lt;')}</li>`).join('') + '</ol>';
  for (const li of files.querySelectorAll('li')) li.addEventListener('click', () => openModel(li.dataset.path));
}

// Opens one file of the last drop; a file that fails keeps the current model and says why.
function openModel(rel) {
  let next;
  try {
    next = trelvik.load(dropRoot + '/' + rel, 1);
  } catch (e) {
    if (!(e instanceof LoadError)) throw e;
    setStatus(`${rel}: ${e.message}`, 'error');
    window.trelvikPage.status = statusLine.textContent;
    return false;
  }
  stopPlay();
  if (model) model.free();
  model = next;
  current = rel;
  // As on the desktop: the motion files beside the model with its name bring their motions.
  model.addMotionsBeside();
  resetPose();
  textureResult = model.findTextures();
  const named = model.materials.filter((m) => m.textureName).length;
  const found = model.materials.filter((m) => m.texture >= 0).length;
  let note = '';
  if (named > found && dropFiles.length === 1 && model.format !== 'dds')
    note = `Only the file was dropped: ${named - found} of ${named} textures are not found. Drop the whole game folder (with its textures) to see them.`;
  else if (textureResult.problems.length)
    note = textureResult.problems.join('\n');
  setStatus(note || `${rel}: ${model.format}, ${model.meshes.length} meshes`, note ? 'note' : '');
  resetView();
  buildDrawn();
  showPose();
  fillPanel();
  fillFileList();
  hint.classList.add('hidden');
  window.trelvikPage.model = { path: rel, format: model.format, meshes: model.meshes.length, materials: model.materials.length,
    vertices: model.vertexTotal, triangles: model.indexTotal / 3,
    detail: { ...model.detail, motions: model.motions.length },
    texturesFound: found, texturesNamed: named };
  window.trelvikPage.textures = textureResult.textures.map((t, i) => ({ path: t.path, format: t.format,
    texelFormat: t.texelFormat, upload: drawn.textures[i] ? drawn.textures[i].userData.upload : 'failed' }));
  render();
  return true;
}

function isModelFile(path) {
  return trelvik.module.ccall('trv_is_model_file', 'number', ['string'], [path]) !== 0;
}

// Takes a new set of files ({ path relative to the drop, bytes }), replacing the last drop.
function takeFiles(files) {
  if (!files.length) return;
  if (model && model.bones.length && files.every((f) => isMotionFileName(f.path))) {
    addMotionFiles(files);
    return;
  }
  trelvik.removeTree(dropRoot);
  dropRoot = '/drop' + (++dropCount);
  dropFiles = files.map((f) => f.path);
  for (const f of files) trelvik.putFile(dropRoot + '/' + f.path, f.bytes);
  modelFiles = dropFiles.filter((p) => isModelFile(dropRoot + '/' + p)).sort();
  if (!modelFiles.length) {
    setStatus(`No model file among the ${files.length} dropped (they are recognised by their first bytes).`, 'error');
    return;
  }
  // A folder opens on its first model that is not a texture.
  const first = modelFiles.find((p) => !/\.dds$/i.test(p)) || modelFiles[0];
  openModel(first);
  fillFileList();
}

async function readEntry(entry, prefix, out) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    out.push({ path: prefix + entry.name, bytes: new Uint8Array(await file.arrayBuffer()) });
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) break;
      for (const child of batch) await readEntry(child, prefix + entry.name + '/', out);
    }
  }
}

async function filesFromDrop(dataTransfer) {
  const out = [];
  const entries = [];
  for (const item of dataTransfer.items || []) {
    const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    if (entry) entries.push(entry);
  }
  if (entries.length) {
    for (const entry of entries) await readEntry(entry, '', out);
  } else {
    for (const file of dataTransfer.files) out.push({ path: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
  }
  return out;
}

async function filesFromInput(input) {
  const out = [];
  for (const file of input.files)
    out.push({ path: file.webkitRelativePath || file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
  return out;
}

function press(key, event) {
  let rebuild = false;
  switch (key) {
    case ' ': view.drawMode = (view.drawMode + 1) % 3; break;
    case 'l': view.lightMode = (view.lightMode + 1) % 3; rebuild = true; break;
    case 'b': view.bgIndex = (view.bgIndex + 1) % backgrounds.length; break;
    case 'g': view.hideGuides = !view.hideGuides; break;
    case 't': view.textured = !view.textured; if (view.textured && view.drawMode !== 1) view.drawMode = 1; rebuild = true; break;
    case 'f': view.fovY += 5; if (view.fovY >= 100) view.fovY = 47.5; break;
    case 'Home': frameModel(); break;
    case 'Enter': resetView(); view.bgIndex = startBackground; view.lightMode = 0; view.hideGuides = false; rebuild = true; break;
    case 'ArrowUp': view.rotX -= 1; break;
    case 'ArrowDown': view.rotX += 1; break;
    case 'ArrowLeft': view.rotY += 1; break;
    case 'ArrowRight': view.rotY -= 1; break;
    case 'k': pose.skeletonShown = !pose.skeletonShown; showPose(); break;
    case 'm':
      if (pose.playing) stopPlay();
      else if (hasMotions()) startPlay();
      showPose();
      break;
    case 'e': case 'q':
      if (hasMotions()) {
        selectMotion(pose.motion + (key === 'e' ? 1 : -1));
        if (pose.playing) startPlay();
      }
      showPose();
      break;
    case 'c': view.zoom += 0.1; break;
    case 'v': view.zoom -= 0.1; break;
    default: return false;
  }
  if (event) event.preventDefault();
  if (rebuild) applyMaterials();
  render();
  return true;
}

function bindInput() {
  window.addEventListener('keydown', (e) => { if (!e.ctrlKey && !e.altKey && !e.metaKey) press(e.key, e); });
  for (const button of document.querySelectorAll('#controls button'))
    button.addEventListener('click', () => press(button.dataset.key));
  let drag = null;
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());
  canvas.addEventListener('pointerdown', (e) => {
    drag = { x: e.clientX, y: e.clientY, button: e.shiftKey ? 1 : e.button };
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const dx = e.clientX - drag.x;
    const dy = e.clientY - drag.y;
    drag.x = e.clientX; drag.y = e.clientY;
    if (drag.button === 0) { view.rotY -= dx; view.rotX -= dy; }
    else if (drag.button === 2) view.zoom -= 0.02 * dy;
    else { view.tranX += 0.02 * dx; view.tranZ += 0.02 * dy; }
    render();
  });
  canvas.addEventListener('pointerup', () => { drag = null; });
  canvas.addEventListener('wheel', (e) => { e.preventDefault(); view.zoom += e.deltaY < 0 ? 0.1 : -0.1; render(); }, { passive: false });
  const view_ = document.getElementById('view');
  view_.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
  view_.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  view_.addEventListener('drop', async (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    takeFiles(await filesFromDrop(e.dataTransfer));
  });
  for (const id of ['pick-files', 'pick-folder'])
    document.getElementById(id).addEventListener('change', async (e) => takeFiles(await filesFromInput(e.target)));
  new ResizeObserver(() => { resize(); render(); }).observe(canvas.parentElement);
}

async function start() {
  trelvik = await openTrelvik(createTrelvik);
  resize();
  probeChannelBlocks();
  window.trelvikPage.brokenUploads = Array.from(brokenUploads);
  bindInput();
  render();
  window.trelvikPage.ready = true;
  // What the tests drive directly: the page's own paths, with no drop needed.
  window.trelvikPage.takeFiles = takeFiles;
  window.trelvikPage.press = press;
  window.trelvikPage.makeTexture = makeTexture;
  window.trelvikPage.renderer = renderer;
  window.trelvikPage.trelvik = trelvik;
  window.trelvikPage.THREE = THREE;
}

start().catch((e) => setStatus('The viewer could not start: ' + e.message, 'error'));
