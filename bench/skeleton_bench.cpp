// Motion decoding at load: object-style envelope motions (linear and curved keys) and OGF key
// streams, at growing key counts, beside a floor that only copies the same keys' bytes into
// BoneKeys. Time per key that stays flat as the keys grow is decoding linear in its keys.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "loaders/xray_skeleton.h"
#include "tools/samples/byte_writer.h"

namespace {

constexpr uint32_t benchBones = 64;

ModelDetail benchSkeleton()
{
    ModelDetail detail;
    for (uint32_t b = 0; b < benchBones; ++b) {
        Bone bone;
        bone.name = "bone" + std::to_string(b);
        bone.parent = int32_t(b) - 1;
        detail.bones.push_back(bone);
    }
    return detail;
}

// One motion, every bone's six channels keyed at every frame 0..keys-1 at 30 frames a second;
// shape 3 is linear, 0 a curve through its neighbours.
std::vector<uint8_t> envelopeList(uint32_t keys, uint8_t shape)
{
    ByteWriter w;
    w.u32(1);
    w.cstr("bench").u32(0).u32(keys - 1).f32(30).u16(6);
    w.u8(0).u16(0xFFFF).f32(1).f32(2).f32(2).f32(1);
    w.u16(uint16_t(benchBones));
    for (uint32_t b = 0; b < benchBones; ++b) {
        w.cstr("bone" + std::to_string(b)).u8(0);
        for (int c = 0; c < 6; ++c) {
            w.u8(1).u8(1).u16(uint16_t(keys));
            for (uint32_t k = 0; k < keys; ++k) {
                w.f32(0.01f * float((k * 7 + b + c) % 100)).f32(float(k) / 30).u8(shape);
                for (int i = 0; i < 7; ++i)
                    w.u16(32768);
            }
        }
    }
    return w.bytes;
}

// An OGF motions chunk payload: one motion of `frames` frames, every bone with rotation keys
// and 16-bit translation keys.
std::vector<uint8_t> ogfMotionChunk(uint32_t frames)
{
    ByteWriter motion;
    motion.cstr("bench").u32(frames);
    for (uint32_t b = 0; b < benchBones; ++b) {
        motion.u8(1 | 4).u32(0);
        for (uint32_t k = 0; k < frames; ++k)
            motion.u16(uint16_t(k * 13)).u16(uint16_t(b * 7)).u16(100).u16(32000);
        motion.u32(0);
        for (uint32_t k = 0; k < frames; ++k)
            motion.u16(uint16_t(k)).u16(uint16_t(b)).u16(uint16_t(k + b));
        motion.f32(0.001f).f32(0.001f).f32(0.001f).f32(0).f32(0).f32(0);
    }
    ByteWriter w;
    w.chunk(0, ByteWriter().u32(1));
    w.chunk(1, motion);
    return w.bytes;
}

size_t keysIn(const ModelDetail& detail)
{
    size_t n = 0;
    for (const Motion& m : detail.motions)
        for (const BoneTrack& t : m.tracks)
            n += t.keys.size();
    return n;
}

void reportKeys(benchmark::State& state, size_t keys)
{
    state.counters["keys"] = double(keys);
    state.counters["nsPerKey"] =
        benchmark::Counter(double(keys), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DecodeEnvelopeMotion(benchmark::State& state, uint8_t shape)
{
    const std::vector<uint8_t> bytes = envelopeList(uint32_t(state.range(0)), shape);
    const ModelDetail skeleton = benchSkeleton();
    size_t keys = 0;
    for (auto _ : state) {
        ModelDetail detail = skeleton;
        ByteReader r = makeReader(bytes.data(), bytes.size());
        KeyBudget budget(bytes.size());
        readEnvelopeMotions(r, detail, budget, "bench");
        keys = keysIn(detail);
        benchmark::DoNotOptimize(detail.motions.data());
    }
    reportKeys(state, keys);
}
BENCHMARK_CAPTURE(BM_DecodeEnvelopeMotion, Linear, uint8_t(3))->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeEnvelopeMotion, Curved, uint8_t(0))->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_DecodeOgfMotion(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = ogfMotionChunk(uint32_t(state.range(0)));
    const ModelDetail skeleton = benchSkeleton();
    std::vector<int32_t> bones(benchBones);
    for (uint32_t b = 0; b < benchBones; ++b)
        bones[b] = int32_t(b);
    size_t keys = 0;
    for (auto _ : state) {
        ModelDetail detail = skeleton;
        readOgfMotions(makeReader(bytes.data(), bytes.size()), nullptr, false, 2, bones, detail, "bench");
        keys = keysIn(detail);
        benchmark::DoNotOptimize(detail.motions.data());
    }
    reportKeys(state, keys);
}
BENCHMARK(BM_DecodeOgfMotion)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

// The floor: the same number of keys, each made by copying 26 bytes of the file into a key
// (no parsing, no conversion): what filling the keys costs at the least.
void BM_KeyCopyFloor(benchmark::State& state)
{
    const size_t keys = size_t(state.range(0)) * benchBones;
    const std::vector<uint8_t> bytes(keys * 26, 1);
    for (auto _ : state) {
        std::vector<BoneKey> out(keys);
        for (size_t k = 0; k < keys; ++k) {
            std::memcpy(out[k].rotation, bytes.data() + 26 * k, 16);
            std::memcpy(&out[k].translation, bytes.data() + 26 * k + 14, 12);
            out[k].frame = float(k);
        }
        benchmark::DoNotOptimize(out.data());
    }
    reportKeys(state, keys);
}
BENCHMARK(BM_KeyCopyFloor)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
