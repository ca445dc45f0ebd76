#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "loaders/xray.h"

namespace {

float fromBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

struct Result {
    uint32_t counted = 0, keptCount = 0;
    std::vector<MeshVertex> kept;
    std::vector<uint16_t> indices;
};

// Exactly the room the functions are promised, so AddressSanitizer sees any overrun.
Result runLinear(const std::vector<MeshVertex>& corners, const std::vector<uint32_t>& refs, uint32_t limit)
{
    Result r;
    r.kept.resize(std::min<size_t>(refs.size(), limit));
    r.indices.resize(refs.size());
    r.counted = dedupVerticesLinear(corners.data(), refs.data(), uint32_t(refs.size()), r.kept.data(), r.keptCount,
                                    r.indices.data(), limit);
    return r;
}

Result runHashed(const std::vector<MeshVertex>& corners, const std::vector<uint32_t>& refs, uint32_t limit)
{
    Result r;
    r.kept.resize(std::min<size_t>(refs.size(), limit));
    r.indices.resize(refs.size());
    EXPECT_TRUE(dedupVertices(corners.data(), refs.data(), uint32_t(refs.size()), r.kept.data(), r.keptCount,
                              r.indices.data(), r.counted, limit));
    return r;
}

void expectSame(const Result& a, const Result& b)
{
    ASSERT_EQ(a.counted, b.counted);
    ASSERT_EQ(a.keptCount, b.keptCount);
    if (a.keptCount) {
        ASSERT_EQ(std::memcmp(a.kept.data(), b.kept.data(), a.keptCount * sizeof(MeshVertex)), 0);
    }
    if (a.counted) {
        ASSERT_EQ(std::memcmp(a.indices.data(), b.indices.data(), a.counted * sizeof(uint16_t)), 0);
    }
}

// Corners drawn from a small palette, so meshes repeat vertices, with both zeros and NaNs
// of several bit patterns among the values.
std::vector<MeshVertex> randomCorners(std::mt19937& rng, size_t count, size_t paletteSize)
{
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(),
                            fromBits(0x7FC00001), fromBits(0xFFC00000), fromBits(0x7F800001),
                            std::numeric_limits<float>::infinity(), 1e-40f, -1e-40f};
    std::uniform_int_distribution<size_t> pick(0, sizeof values / sizeof values[0] - 1);
    std::vector<MeshVertex> palette(paletteSize);
    for (MeshVertex& v : palette)
        v = MeshVertex{values[pick(rng)], values[pick(rng)], values[pick(rng)], values[pick(rng)], values[pick(rng)]};
    std::uniform_int_distribution<size_t> which(0, paletteSize - 1);
    std::vector<MeshVertex> corners(count);
    for (MeshVertex& c : corners)
        c = palette[which(rng)];
    return corners;
}

} // namespace

TEST(VertexDedup, VerticesDifferComparesBitPatterns)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const MeshVertex a{0.0f, 1, 2, nan, 4};
    MeshVertex b = a;
    EXPECT_EQ(verticesDiffer(a, b), 0); // the same NaN is equal to itself
    b.x = -0.0f;
    EXPECT_EQ(verticesDiffer(a, b), 1);
    b = a;
    b.u = fromBits(0x7FC00001); // another NaN
    EXPECT_EQ(verticesDiffer(a, b), 1);
    b = a;
    b.v = 4.0000005f;
    EXPECT_EQ(verticesDiffer(a, b), 1);
}

TEST(VertexDedup, HashedAndLinearAgreeOnRandomMeshes)
{
    // Small limits put the cut inside most meshes; the largest rounds use the real one.
    std::mt19937 rng(20131201);
    int cuts = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const size_t cornerCount = 1 + rng() % 400;
        const size_t palette = 1 + rng() % (round % 3 == 0 ? 4 : 300);
        const std::vector<MeshVertex> corners = randomCorners(rng, cornerCount, palette);
        std::vector<uint32_t> refs(rng() % 1500);
        for (uint32_t& r : refs)
            r = uint32_t(rng() % cornerCount);
        const uint32_t limits[] = {1, 2, 3, 17, 100, 250, objectMeshVertexLimit};
        const uint32_t limit = limits[round % 7];
        const Result linear = runLinear(corners, refs, limit);
        expectSame(linear, runHashed(corners, refs, limit));
        // The run ends early exactly when the kept list reached the limit.
        EXPECT_EQ(linear.counted < refs.size(), linear.keptCount == limit);
        cuts += linear.keptCount == limit;
    }
    EXPECT_GT(cuts, 100);
}

TEST(VertexDedup, TheCutAtTheRealLimit)
{
    // 65,536 distinct vertices, each twice in a row: the second copy of vertex 65,533 is the
    // last position counted, the first copy of vertex 65,534 (the 65,535th) ends the run.
    std::vector<MeshVertex> corners(65536);
    for (size_t i = 0; i < corners.size(); ++i)
        corners[i] = MeshVertex{float(i), i & 1 ? -0.0f : 0.0f, 0, 0, 0};
    std::vector<uint32_t> refs(2 * corners.size());
    for (size_t i = 0; i < refs.size(); ++i)
        refs[i] = uint32_t(i / 2);
    const Result hashed = runHashed(corners, refs, objectMeshVertexLimit);
    EXPECT_EQ(hashed.keptCount, objectMeshVertexLimit);
    EXPECT_EQ(hashed.counted, 2u * 65534u);
    EXPECT_EQ(hashed.indices[2 * 65534 - 1], 65533);
}
