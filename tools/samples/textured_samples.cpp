// Textured samples in the two engines' folder layouts: an X-Ray tree (gamedata/meshes beside
// gamedata/textures) and a 4A tree (content/meshes beside content/textures), each a sign
// whose picture is a letter F, so a texture shown upside down or mirrored is plain to see,
// beside a fence whose gaps are transparent texels. The textures are DDS files written
// here: BC1 through libsquish (its transparent entry for the gaps) and uncompressed 32-bit
// BGRA, each with its full chain of mip levels.
#include <array>

#include <squish.h>

#include "tools/samples/samples.h"
#include "tools/samples/xray_files.h"

using namespace xray;

namespace {

constexpr int side = 64;          // texels
constexpr int cells = side / 4;   // the picture's grid

using Rgba = std::array<uint8_t, 4>;

// The sign: a dark letter F on a light board, a red mark in the top left corner.
Rgba signCell(int x, int y)
{
    const bool stem = x >= 4 && x < 7 && y >= 2 && y < 14;
    const bool top = x >= 4 && x < 12 && y >= 2 && y < 5;
    const bool middle = x >= 4 && x < 10 && y >= 7 && y < 9;
    if (x < 2 && y < 2)
        return {255, 0, 0, 255};
    if (stem || top || middle)
        return {32, 24, 16, 255};
    return {224, 200, 144, 255};
}

// The fence: vertical planks with gaps between them and one rail across.
Rgba fenceCell(int x, int y)
{
    const bool plank = x % 4 != 3;
    const bool rail = y >= 6 && y < 8;
    if (plank || rail)
        return {136, 88, 40, 255};
    return {0, 0, 0, 0};
}

// The cell of the top level that a texel of a smaller level stands for.
Rgba cellAt(Rgba (*picture)(int, int), int level, int x, int y)
{
    const int scale = 1 << level;
    return picture(std::min(x * scale / 4, cells - 1), std::min(y * scale / 4, cells - 1));
}

// A legacy DDS header with a full mip chain.
ByteWriter ddsHeader(uint32_t levels, uint32_t pixelFlags, uint32_t fourCc, uint32_t bits, uint32_t r, uint32_t g,
                     uint32_t b, uint32_t a)
{
    ByteWriter w;
    w.text("DDS ").u32(124).u32(0x1 | 0x2 | 0x4 | 0x1000 | 0x20000).u32(side).u32(side).u32(0).u32(0).u32(levels);
    w.zeros(76 - w.bytes.size());
    w.u32(32).u32(pixelFlags).u32(fourCc).u32(bits).u32(r).u32(g).u32(b).u32(a);
    w.u32(0x1000 | 0x8 | 0x400000).u32(0).zeros(12);
    return w;
}

constexpr uint32_t fullChain = 7;   // 64 down to 1

std::vector<uint8_t> bc1File(Rgba (*picture)(int, int))
{
    ByteWriter w = ddsHeader(fullChain, 0x4, 0x31545844, 0, 0, 0, 0, 0);
    for (uint32_t level = 0; level < fullChain; ++level) {
        const int texels = side >> level;
        std::vector<uint8_t> rgba;
        for (int y = 0; y < texels; ++y)
            for (int x = 0; x < texels; ++x) {
                const Rgba c = cellAt(picture, int(level), x, y);
                rgba.insert(rgba.end(), c.begin(), c.end());
            }
        std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(texels, texels, squish::kDxt1)));
        squish::CompressImage(rgba.data(), texels, texels, blocks.data(), squish::kDxt1);
        w.raw(blocks);
    }
    return w.bytes;
}

std::vector<uint8_t> bgraFile(Rgba (*picture)(int, int))
{
    ByteWriter w = ddsHeader(fullChain, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    for (uint32_t level = 0; level < fullChain; ++level) {
        const int texels = side >> level;
        for (int y = 0; y < texels; ++y)
            for (int x = 0; x < texels; ++x) {
                const Rgba c = cellAt(picture, int(level), x, y);
                w.u8(c[2]).u8(c[1]).u8(c[0]).u8(c[3]);
            }
    }
    return w.bytes;
}

struct Quad {
    std::vector<OgfVertex> vertices;
    std::vector<uint16_t> indices;
};

// An upright quad in the plane z = `z` facing -z (the start camera), x from x0 to x1 and
// file y from 0 to `height`. The texture's top row (v = 0) at the top, u running with x as
// the camera sees it; counter-clockwise in file space, which the readers' y mirror turns
// into the viewer's clockwise front.
Quad quad(float x0, float x1, float height, float z)
{
    const Float3 n{0, 0, -1};
    Quad q;
    q.vertices = {{{x0, 0, z}, n, 0, 1}, {{x1, 0, z}, n, 1, 1}, {{x1, height, z}, n, 1, 0}, {{x0, height, z}, n, 0, 0}};
    q.indices = {0, 2, 1, 0, 3, 2};
    return q;
}

ByteWriter ogfVisual(const Quad& q, const char* texture)
{
    Float3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const OgfVertex& v : q.vertices) {
        lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z)};
        hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z)};
    }
    ByteWriter visual;
    visual.chunk(1, ogfHeader44(lo, hi, 1.5f));
    visual.chunk(2, ogfTexture(texture, "models\\model"));
    visual.chunk(3, ogfVertices112(q.vertices));
    visual.chunk(4, ogfIndices(q.indices));
    return visual;
}

std::vector<uint8_t> xraySign()
{
    ByteWriter list;
    list.chunk(0, ogfVisual(quad(-2.2f, -0.2f, 2, 0), "props\\sign_f"));
    list.chunk(1, ogfVisual(quad(0.2f, 2.2f, 1.5f, 0), "props\\fence"));
    ByteWriter file;
    file.chunk(1, ogfHeader44({-2.2f, 0, 0}, {2.2f, 2, 0}, 2.5f));
    file.chunk(9, list);
    return file.bytes;
}

ByteWriter fourAMesh(const Quad& q, const char* texture)
{
    ByteWriter materialPayload, vertexPayload, indexPayload, out;
    materialPayload.cstr(texture).cstr("models\\model");
    vertexPayload.u32(0).u32(uint32_t(q.vertices.size()));
    for (const OgfVertex& v : q.vertices)
        vertexPayload.f32(v.position.x).f32(v.position.y).f32(v.position.z).zeros(12).f32(v.u).f32(v.v);
    indexPayload.u32(0x00010000u | uint32_t(q.indices.size() / 3));
    for (uint16_t i : q.indices)
        indexPayload.u16(i);
    out.chunk(2, materialPayload).chunk(3, vertexPayload).chunk(4, indexPayload);
    return out;
}

std::vector<uint8_t> fourASign()
{
    ByteWriter w, header, meshes;
    header.zeros(64);   // a leading chunk 1 of 64 bytes marks a 4A model
    w.chunk(1, header);
    meshes.chunk(0, fourAMesh(quad(-2.2f, -0.2f, 2, 0), "props\\board_f"));
    meshes.chunk(1, fourAMesh(quad(0.2f, 2.2f, 1.5f, 0), "props\\picket"));
    w.chunk(9, meshes);
    return w.bytes;
}

std::vector<uint8_t> signBc1() { return bc1File(signCell); }
std::vector<uint8_t> fenceBc1() { return bc1File(fenceCell); }
std::vector<uint8_t> signBgra() { return bgraFile(signCell); }
std::vector<uint8_t> fenceBgra() { return bgraFile(fenceCell); }

SampleRegistration xraySignSample("textured-xray/gamedata/meshes/props/sign.ogf", xraySign);
SampleRegistration xraySignTexture("textured-xray/gamedata/textures/props/sign_f.dds", signBc1);
SampleRegistration xrayFenceTexture("textured-xray/gamedata/textures/props/fence.dds", fenceBc1);
SampleRegistration fourASignSample("textured-4a/content/meshes/props/sign.model", fourASign);
SampleRegistration fourASignTexture("textured-4a/content/textures/props/board_f.dds", signBgra);
SampleRegistration fourAFenceTexture("textured-4a/content/textures/props/picket.dds", fenceBgra);

} // namespace
