// The browser version's speed, as ratios measured in one run (the machines are noisy):
//   load:  the 46 MB generated OGF loaded in the page, against trelvik-info's load of it;
//   frame: the first frame of its 2 M triangles (solid and wireframe), against a bare WebGL2
//          upload and draw of the same indexed triangles in the same page;
//   size:  the page's own code and wasm, gzipped (three.js aside).
//   node web/bench/page_bench.mjs [NATIVE_BUILD] [WEB_BUILD]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawn, execFileSync } from 'node:child_process';
import puppeteer from 'puppeteer-core';

const here = path.dirname(new URL(import.meta.url).pathname);
const native = path.resolve(process.argv[2] || path.join(here, '../../build'));
const web = path.resolve(process.argv[3] || path.join(here, '../../build-web'));
const runs = 5;

const data = path.join(web, 'bench-data');
fs.mkdirSync(data, { recursive: true });
const big = path.join(data, 'big.ogf');
execFileSync(path.join(native, 'bench', 'trelvik_bench_write'), ['ogf', '16', big]);
const bytes = fs.statSync(big).size;

let nativeSeconds = Infinity;
for (let i = 0; i < runs; ++i) {
  const summary = JSON.parse(execFileSync(path.join(native, 'trelvik-info'), ['--summary', '--json', '-j', '1', big]).toString());
  nativeSeconds = Math.min(nativeSeconds, summary.total.seconds);
}

const server = spawn(process.execPath, [path.join(here, '../serve.mjs'), web, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const address = await new Promise((resolve) => server.stdout.on('data', (d) => resolve(String(d).trim())));
const args = ['--headless=new', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--no-first-run', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--window-size=1000,600'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'trelvik-bench-'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const browser = await puppeteer.launch({ executablePath: chromium, args, userDataDir: profile, headless: true });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 600 });
  await page.goto(address);
  await page.waitForFunction(() => window.trelvikPage && window.trelvikPage.ready);
  const result = await page.evaluate(async (runCount) => {
    const p = window.trelvikPage;
    const bytes = new Uint8Array(await (await fetch('bench-data/big.ogf')).arrayBuffer());
    p.trelvik.putFile('/bench/big.ogf', bytes);
    let load = Infinity;
    for (let i = 0; i < runCount; ++i) {
      const t0 = performance.now();
      p.trelvik.load('/bench/big.ogf').free();
      load = Math.min(load, performance.now() - t0);
    }
    const gl = p.renderer.getContext();
    const sync = () => { const px = new Uint8Array(4); gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px); };

    // The floor: the same arrays, one buffer pair a mesh, one drawElements each, no three.js.
    const model = p.trelvik.load('/bench/big.ogf');
    const program = (() => {
      const vs = gl.createShader(gl.VERTEX_SHADER);
      gl.shaderSource(vs, '#version 300 es\nin vec3 p; uniform mat4 m; void main() { gl_Position = m * vec4(p, 1.0); }');
      gl.compileShader(vs);
      const fs = gl.createShader(gl.FRAGMENT_SHADER);
      gl.shaderSource(fs, '#version 300 es\nprecision mediump float; out vec4 c; void main() { c = vec4(0.8); }');
      gl.compileShader(fs);
      const prog = gl.createProgram();
      gl.attachShader(prog, vs); gl.attachShader(prog, fs); gl.linkProgram(prog);
      return prog;
    })();
    const camera = new p.THREE.PerspectiveCamera(67.5, gl.drawingBufferWidth / gl.drawingBufferHeight, 0.1, 138.6);
    camera.up.set(0, -1, 0);
    camera.position.set(0, -5, -10);
    camera.lookAt(0, 0, 0);
    camera.updateMatrixWorld();
    const mvp = new p.THREE.Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
    const floor = () => {
      const t0 = performance.now();
      gl.useProgram(program);
      gl.uniformMatrix4fv(gl.getUniformLocation(program, 'm'), false, mvp.elements);
      gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
      gl.enable(gl.DEPTH_TEST);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      const made = [];
      for (const mesh of model.meshes) {
        const vao = gl.createVertexArray();
        gl.bindVertexArray(vao);
        const vb = gl.createBuffer();
        gl.bindBuffer(gl.ARRAY_BUFFER, vb);
        gl.bufferData(gl.ARRAY_BUFFER, mesh.vertices, gl.STATIC_DRAW);
        gl.enableVertexAttribArray(0);
        gl.vertexAttribPointer(0, 3, gl.FLOAT, false, 20, 0);
        const ib = gl.createBuffer();
        gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, ib);
        gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, mesh.indices, gl.STATIC_DRAW);
        gl.drawElements(gl.TRIANGLES, mesh.indexCount, gl.UNSIGNED_SHORT, 0);
        made.push(vao, vb, ib);
      }
      sync();
      const ms = performance.now() - t0;
      gl.bindVertexArray(null);
      for (let i = 0; i < made.length; i += 3) { gl.deleteVertexArray(made[i]); gl.deleteBuffer(made[i + 1]); gl.deleteBuffer(made[i + 2]); }
      p.renderer.resetState();
      return ms;
    };
    // The page's first frame: from the file to the picture, as a drop gives it (wireframe, the
    // start mode), then the first solid frame after it (its buffers and shader are new).
    const timed = (f) => { const t0 = performance.now(); f(); sync(); return performance.now() - t0; };
    let floorMs = Infinity, wire = Infinity, solid = Infinity;
    for (let i = 0; i < runCount; ++i) {
      floorMs = Math.min(floorMs, floor());
      wire = Math.min(wire, timed(() => p.takeFiles([{ path: 'big.ogf', bytes }])));
      solid = Math.min(solid, timed(() => p.press(' ')));
    }
    model.free();
    return { load, floorMs, wire, solid };
  }, runs);
  const gz = (f) => zlib.gzipSync(fs.readFileSync(path.join(web, f)), { level: 9 }).length;
  const own = ['trelvik.wasm', 'trelvik.mjs', 'trelvik-api.js', 'viewer.js', 'index.html', 'style.css'];
  const size = own.reduce((n, f) => n + gz(f), 0);
  // The wireframe figure includes the load (a drop loads the file); the floor starts from loaded
  // arrays, so the load is taken off.
  const report = {
    fileBytes: bytes,
    nativeLoadMs: +(nativeSeconds * 1000).toFixed(1),
    pageLoadMs: +result.load.toFixed(1),
    loadRatio: +(result.load / (nativeSeconds * 1000)).toFixed(2),
    floorFrameMs: +result.floorMs.toFixed(1),
    solidFirstFrameMs: +result.solid.toFixed(1),
    wireFirstFrameMs: +(result.wire - result.load).toFixed(1),
    solidFrameRatio: +(result.solid / result.floorMs).toFixed(2),
    wireFrameRatio: +((result.wire - result.load) / result.floorMs).toFixed(2),
    ownGzipBytes: size,
  };
  console.log(JSON.stringify(report, null, 2));
} finally {
  await browser.close();
  server.kill();
  fs.rmSync(data, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
