// Loading a large file again and again keeps the heap where the first load left it: the file
// buffer of a big file is a mapping of its own, and all of it goes back on release.
import test from 'node:test';
import assert from 'node:assert/strict';
import { openModule } from './support.mjs';

// An uncompressed 32-bit DDS of `width` x `height`: 46 MB at 4096 x 2816, past the size at
// which file buffers are mapped.
function bigDds(width, height) {
  const bytes = new Uint8Array(128 + width * height * 4);
  const v = new DataView(bytes.buffer);
  bytes.set([0x44, 0x44, 0x53, 0x20]);
  const words = [124, 0x100F, height, width, width * 4, 0, 1];
  words.forEach((w, i) => v.setUint32(4 + 4 * i, w, true));
  v.setUint32(76, 32, true);          // pixel format size
  v.setUint32(80, 0x41, true);        // RGB with alpha
  v.setUint32(88, 32, true);          // bits a pixel
  [0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000].forEach((m, i) => v.setUint32(92 + 4 * i, m, true));
  v.setUint32(108, 0x1000, true);     // a texture
  return bytes;
}

test('the heap stays flat over 40 loads of a 46 MB file', async () => {
  const trelvik = await openModule();
  trelvik.putFile('/big.dds', bigDds(4096, 2816));
  trelvik.load('/big.dds').free();
  const after1 = trelvik.heapBytes();
  for (let i = 0; i < 40; ++i) trelvik.load('/big.dds').free();
  assert.ok(trelvik.heapBytes() <= after1 + (4 << 20), `heap grew from ${after1} to ${trelvik.heapBytes()} bytes`);
});
