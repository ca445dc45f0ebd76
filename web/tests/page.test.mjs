// The page in a real browser: Debian's chromium headless (WebGL through SwiftShader), driven by
// puppeteer-core, files and folders dropped through DevTools as a user drops them, and what it
// shows checked against the desktop tools: the counts against trelvik-info, the picture against
// trelvik-shot's of the same view, compressed uploads against the CPU decode.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { buildDir, webDir, projectRoot, nativeBuild, fixturesDir } from './support.mjs';

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':'))
    for (const name of ['chromium', 'chromium-browser', 'google-chrome'])
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  return null;
}

const chromium = findChromium();
const info = path.join(nativeBuild, 'trelvik-info');
const shot = path.join(nativeBuild, 'trelvik-shot');
const skeletons = path.join(fixturesDir, 'skeleton');
let puppeteer = null;
try { puppeteer = (await import('puppeteer-core')).default; } catch (e) { /* reported as a skip */ }
const skip = !chromium ? 'no chromium on PATH' : !puppeteer ? 'puppeteer-core is not installed (npm ci in web/)'
  : !fs.existsSync(path.join(buildDir, 'index.html')) ? 'the page is not built' : false;

const width = 1000, height = 600;   // the canvas is this less the 300-pixel side panel

async function startServer() {
  const server = spawn(process.execPath, [path.join(webDir, 'serve.mjs'), buildDir, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (d) => { text += d; const m = text.match(/http:\/\/\S+/); if (m) resolve(m[0]); });
    server.on('exit', (code) => reject(new Error('the server ended with ' + code)));
  });
  return { server, address };
}

async function openPage(browser, address) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(address, { waitUntil: 'load' });
  await page.waitForFunction(() => window.trelvikPage && window.trelvikPage.ready, { timeout: 60000 });
  return { page, errors };
}

// A real drop of host files or folders on the view, as DevTools' input domain makes it.
async function drop(page, paths, before) {
  const client = await page.createCDPSession();
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop'])
    await client.send('Input.dispatchDragEvent', { type, x: 300, y: 300, data });
  await page.waitForFunction((b) => window.trelvikPage.status && window.trelvikPage.status !== b, { timeout: 60000 }, before);
}

function nativeRecord(file) {
  return JSON.parse(execFileSync(info, ['--json', file]).toString());
}

// Pixels of the canvas and of a PNG file, compared inside the box of the reference's warm
// (sign- and fence-coloured) pixels: the share of pixels off by more than 64 in a channel, and
// the same against the page's picture mirrored left to right.
async function compareWithReference(page, pngPath) {
  const png = fs.readFileSync(pngPath).toString('base64');
  return page.evaluate(async (b64) => {
    const canvas = document.getElementById('canvas');
    const w = canvas.width, h = canvas.height;
    const draw = (source) => {
      const c = document.createElement('canvas');
      c.width = w; c.height = h;
      const g = c.getContext('2d');
      g.drawImage(source, 0, 0);
      return g.getImageData(0, 0, w, h).data;
    };
    const image = await createImageBitmap(await (await fetch('data:image/png;base64,' + b64)).blob());
    if (image.width !== w || image.height !== h) return { error: `reference ${image.width}x${image.height}, canvas ${w}x${h}` };
    const ref = draw(image);
    const got = draw(canvas);
    let x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (let y = 0; y < h; ++y)
      for (let x = 0; x < w; ++x) {
        const i = 4 * (y * w + x);
        if (ref[i] > ref[i + 1] + 10 && ref[i + 1] > ref[i + 2] + 10) {
          x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
        }
      }
    if (x1 < 0) return { error: 'no sign in the reference' };
    let off = 0, offMirrored = 0, n = 0;
    for (let y = y0; y <= y1; ++y)
      for (let x = x0; x <= x1; ++x) {
        const i = 4 * (y * w + x);
        const j = 4 * (y * w + (x0 + x1 - x));
        let d = 0, dm = 0;
        for (let c = 0; c < 3; ++c) { d = Math.max(d, Math.abs(ref[i + c] - got[i + c])); dm = Math.max(dm, Math.abs(ref[i + c] - got[j + c])); }
        if (d > 64) ++off;
        if (dm > 64) ++offMirrored;
        ++n;
      }
    return { box: [x0, y0, x1, y1], off: off / n, offMirrored: offMirrored / n };
  }, png);
}

test('the page in headless chromium', { skip, timeout: 240000 }, async (t) => {
  const { server, address } = await startServer();
  const args = ['--headless=new', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-quic', '--no-first-run', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', `--window-size=${width},${height}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');   // chromium will not start as root otherwise
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'trelvik-chromium-'));
  const browser = await puppeteer.launch({ executablePath: chromium, args, userDataDir: profile, headless: true });
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'trelvik-web-'));
  try {
    const { page, errors } = await openPage(browser, address);

    await t.test('a dropped game folder shows the textured sign as trelvik-shot draws it', async () => {
      const folder = path.join(projectRoot, 'samples', 'textured-xray');
      await drop(page, [folder], '');
      const shown = await page.evaluate(() => window.trelvikPage.model);
      assert.ok(shown, await page.evaluate(() => window.trelvikPage.status));
      assert.equal(shown.path, 'textured-xray/gamedata/meshes/props/sign.ogf');
      const expected = nativeRecord(path.join(folder, 'gamedata/meshes/props/sign.ogf'));
      assert.equal(shown.meshes, expected.meshCount);
      assert.equal(shown.materials, expected.materialCount);
      assert.equal(shown.triangles, expected.indexTotal / 3);
      assert.equal(shown.texturesFound, shown.texturesNamed);
      const counts = await page.$eval('#count-triangles', (e) => Number(e.textContent));
      assert.equal(counts, expected.indexTotal / 3);
      await page.keyboard.press('t');   // textured solid, unlit
      const size = await page.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]);
      const reference = path.join(scratch, 'sign.png');
      execFileSync(shot, [path.join(folder, 'gamedata/meshes/props/sign.ogf'), reference, '--mode', 'solid', '--textured',
        '--size', `${size[0]}x${size[1]}`]);
      const result = await compareWithReference(page, reference);
      assert.ok(!result.error, result.error);
      // Upright and not mirrored, fence gaps cut out: within the sign's box the page matches
      // the desktop picture, and its mirror image does not.
      assert.ok(result.off < 0.08, `${(100 * result.off).toFixed(1)}% of the sign's pixels differ from trelvik-shot's ${JSON.stringify(result)}`);
      assert.ok(result.offMirrored > 2 * result.off + 0.05, `the mirrored picture matches as well: ${JSON.stringify(result)}`);
    });

    await t.test('a single file dropped without its folder says its textures are missing', async () => {
      const before = await page.evaluate(() => window.trelvikPage.status);
      await drop(page, [path.join(projectRoot, 'samples/textured-xray/gamedata/meshes/props/sign.ogf')], before);
      const status = await page.evaluate(() => window.trelvikPage.status);
      assert.match(status, /Only the file was dropped/);
    });

    await t.test('a file that fails shows the reader\'s reason and keeps the model', async () => {
      const bad = path.join(scratch, 'broken.ogf');
      const good = fs.readFileSync(path.join(projectRoot, 'samples/hut.ogf'));
      fs.writeFileSync(bad, good.subarray(0, 40));
      const before = await page.evaluate(() => window.trelvikPage.status);
      await drop(page, [bad], before);
      const status = await page.evaluate(() => window.trelvikPage.status);
      let expected = '';
      try { execFileSync(info, [bad], { stdio: ['ignore', 'pipe', 'pipe'] }); } catch (e) { expected = e.stderr.toString().trim(); }
      assert.equal('trelvik-info: ' + status.replace(/^broken\.ogf/, bad), expected);
      assert.equal(await page.evaluate(() => window.trelvikPage.model.path), 'sign.ogf');
    });

    await t.test('compressed uploads draw as the CPU decode does, and odd sizes are decoded', { skip: !fs.existsSync(fixturesDir) && 'no fixtures' }, async () => {
      const files = ['BC1DXT1A_RGBA_Modern.dds', 'BC3DXT4DXT5_RGBA_Modern.dds', 'BC4ATI1_R_Modern.dds', 'BC5ATI2_RG_Modern.dds', 'BC7_RGBA_Modern.dds']
        .map((f) => path.join(fixturesDir, 'textures', f))
        .concat([path.join(fixturesDir, 'dds', 'BC1DXT1_RGB_Modern_317x177.dds'), path.join(fixturesDir, 'dds', 'BC1DXT1_RGB_Modern_320x180.dds')]);
      const bytes = files.map((f) => Array.from(fs.readFileSync(f)));
      const results = await page.evaluate((names, contents) => {
        const { trelvik, makeTexture, renderer, THREE } = window.trelvikPage;
        const out = [];
        names.forEach((name, i) => {
          trelvik.putFile('/check/' + name, new Uint8Array(contents[i]));
          const m = trelvik.load('/check/' + name);
          const { textures } = m.findTextures();
          const t = textures[0];
          const w = t.levels[0].width, h = t.levels[0].height;
          const target = new THREE.WebGLRenderTarget(w, h);
          const scene = new THREE.Scene();
          const cam = new THREE.OrthographicCamera(-1, 1, 1, -1, 0, 1);
          const quad = new THREE.Mesh(new THREE.PlaneGeometry(2, 2));
          scene.add(quad);
          const read = (tex) => {
            tex.minFilter = THREE.NearestFilter; tex.magFilter = THREE.NearestFilter;
            quad.material = new THREE.MeshBasicMaterial({ map: tex, transparent: false });
            renderer.setRenderTarget(target);
            renderer.render(scene, cam);
            const px = new Uint8Array(w * h * 4);
            renderer.readRenderTargetPixels(target, 0, 0, w, h, px);
            renderer.setRenderTarget(null);
            return px;
          };
          const first = makeTexture(t);
          const decoded = makeTexture(t, true);
          const a = read(first), b = read(decoded);
          let worst = 0, where = -1;
          for (let k = 0; k < a.length; k += 4)
            for (let c = 0; c < 3; ++c) if (Math.abs(a[k + c] - b[k + c]) > worst) { worst = Math.abs(a[k + c] - b[k + c]); where = k; }
          out.push({ name, format: t.texelFormat, upload: first.userData.upload, worst, width: w, height: h, sample: where < 0 ? [] : [where / 4, Array.from(a.slice(where, where + 4)), Array.from(b.slice(where, where + 4))] });
          m.free();
        });
        return out;
      }, files.map((f) => path.basename(f)), bytes);
      const broken = await page.evaluate(() => window.trelvikPage.brokenUploads);
      for (const r of results) {
        if (r.width % 4 || r.height % 4) assert.equal(r.upload, 'decoded', `${r.name} has odd sides but was uploaded compressed`);
        else if (broken.includes(r.format)) assert.equal(r.upload, 'decoded', `${r.name}: this browser's ${r.format} is broken`);
        else assert.equal(r.upload, 'compressed', `${r.name} (${r.format}) was not uploaded compressed`);
        assert.ok(r.worst <= 8, `${r.name} (${r.format}, ${r.upload}) differs from the CPU decode by ${r.worst} ${JSON.stringify(r.sample)}`);
      }
    });

    await t.test('a skinned model plays a dropped motion file while m is held on, and draws nothing once paused', { skip: !fs.existsSync(skeletons) && 'no fixtures' }, async () => {
      await drop(page, [path.join(skeletons, 'test_fmt_omf.object')], await page.evaluate(() => window.trelvikPage.status));
      const shown = await page.evaluate(() => window.trelvikPage.model);
      assert.equal(shown.path, 'test_fmt_omf.object');
      assert.equal(shown.detail.motions, 0);
      assert.equal(await page.evaluate(() => window.trelvikPage.motionLine), '');
      assert.equal(await page.$eval('#motion', (e) => e.hidden), true);
      await drop(page, [path.join(skeletons, 'test_fmt.omf')], await page.evaluate(() => window.trelvikPage.status));
      assert.match(await page.evaluate(() => window.trelvikPage.status), /^test_fmt\.omf: 4 motions added$/);
      assert.equal(await page.evaluate(() => window.trelvikPage.model.path), 'test_fmt_omf.object');   // kept
      assert.match(await page.$eval('#motion', (e) => e.textContent), /^MOTION 1\/4: FRAME 0*\d+\.\d \(\S+-\S+\) \S/);
      await page.keyboard.press(' ');      // solid
      await page.keyboard.press('Home');
      await page.keyboard.press('k');
      const picture = () => page.evaluate(() => document.getElementById('canvas').toDataURL());
      const frames = () => page.evaluate(() => window.trelvikPage.frames);
      // Motions step round and back, shown at their first frame.
      await page.keyboard.press('e');
      assert.match(await page.evaluate(() => window.trelvikPage.motionLine), /^MOTION 2\/4/);
      await page.keyboard.press('q');
      await page.keyboard.press('q');
      assert.match(await page.evaluate(() => window.trelvikPage.motionLine), /^MOTION 4\/4/);
      await page.keyboard.press('e');
      const still = await picture();
      await page.keyboard.press('m');
      assert.match(await page.evaluate(() => window.trelvikPage.motionLine), /^MOTION 1\/4: .* playing /);
      const startFrames = await frames();
      await page.waitForFunction((before, f0) => window.trelvikPage.frames > f0 + 5 &&
        document.getElementById('canvas').toDataURL() !== before, { timeout: 60000, polling: 'raf' }, still, startFrames);
      await page.keyboard.press('m');
      const paused = { frames: await frames(), picture: await picture(), line: await page.evaluate(() => window.trelvikPage.motionLine) };
      assert.doesNotMatch(paused.line, /playing/);
      // Thirty of the browser's animation frames later the page has drawn nothing more.
      await page.evaluate(() => new Promise((resolve) => {
        let left = 30;
        const tick = () => (--left ? requestAnimationFrame(tick) : resolve());
        requestAnimationFrame(tick);
      }));
      assert.equal(await frames(), paused.frames);
      assert.equal(await picture(), paused.picture);
      assert.equal(await page.evaluate(() => window.trelvikPage.pose.request), 0);
    });

    await t.test('motion files beside a model in a dropped folder bring their motions', { skip: !fs.existsSync(skeletons) && 'no fixtures' }, async () => {
      const folder = path.join(scratch, 'rig');
      fs.mkdirSync(folder);
      fs.copyFileSync(path.join(skeletons, 'test_fmt_omf.object'), path.join(folder, 'actor.object'));
      fs.copyFileSync(path.join(skeletons, 'test_fmt.omf'), path.join(folder, 'actor.omf'));
      await drop(page, [folder], await page.evaluate(() => window.trelvikPage.status));
      const shown = await page.evaluate(() => window.trelvikPage.model);
      assert.equal(shown.path, 'rig/actor.object');
      assert.equal(shown.detail.motions, 4);
      assert.equal(await page.$eval('#count-motions', (e) => e.textContent), '4');
      assert.match(await page.evaluate(() => window.trelvikPage.motionLine), /^MOTION 1\/4: /);
      // A motion file with nothing for this skeleton says why, and the model keeps its motions.
      await drop(page, [path.join(skeletons, 'test_fmt.skl')], await page.evaluate(() => window.trelvikPage.status));
      const status = await page.evaluate(() => window.trelvikPage.status);
      assert.match(status, /^test_fmt\.skl: .*test_fmt\.skl: motion 'xact' keys no bone of this skeleton/);
      assert.doesNotMatch(status, /\/motions/);
      assert.equal(await page.evaluate(() => window.trelvikPage.model.detail.motions), 4);
      assert.equal(await page.evaluate(() => window.trelvikPage.model.path), 'rig/actor.object');
      // A motion file dropped on a model without a skeleton is not a model either.
      await drop(page, [path.join(projectRoot, 'samples', 'hut.ogf')], await page.evaluate(() => window.trelvikPage.status));
      assert.equal(await page.evaluate(() => window.trelvikPage.motionLine), '');
      await drop(page, [path.join(skeletons, 'test_fmt.omf')], await page.evaluate(() => window.trelvikPage.status));
      assert.match(await page.evaluate(() => window.trelvikPage.status), /No model file/);
      assert.equal(await page.evaluate(() => window.trelvikPage.model.path), 'hut.ogf');
    });

    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(scratch, { recursive: true, force: true });
    fs.rmSync(profile, { recursive: true, force: true });
  }
});
