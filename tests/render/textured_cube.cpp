/*
 * Builds a 3DS file in memory from the inside out: a chunk's payload is finished first, because
 * the header before it carries the total length, and is then appended to its parent's payload.
 * cubeFile assembles the whole tree this way, and twoMaterialCube feeds it two materials. The
 * write functions put such bytes and flat PNG textures on disk, and countRedAndBlue measures how
 * much of the two colours a picture shows.
 */
#include "tests/render/textured_cube.h"

#include <array>
#include <cstdio>

#include "tools/samples/byte_writer.h"

namespace {

ByteWriter chunk3ds(uint16_t id, const ByteWriter& payload)
{
    ByteWriter w;
    // The length counts the 6 header bytes (2 of id, 4 of length) as well as the payload, so a
    // lone u16 gives 8.
    w.u16(id).u32(uint32_t(6 + payload.size())).raw(payload);
    return w;
}

ByteWriter material3ds(const std::string& name, const std::string& map)
{
    ByteWriter p;
    p.raw(chunk3ds(0xA000, ByteWriter().cstr(name)));
    if (!map.empty())
        p.raw(chunk3ds(0xA200, ByteWriter().raw(chunk3ds(0x0030, ByteWriter().u16(100)))
                                   .raw(chunk3ds(0xA300, ByteWriter().cstr(map)))));
    return chunk3ds(0xAFFF, p);
}

// Corner index x + 2y + 4z.
const std::array<std::array<uint16_t, 3>, 12> cubeFaces = {{
    {4, 5, 7}, {4, 7, 6},   // +z
    {0, 2, 3}, {0, 3, 1},   // -z
    {5, 1, 3}, {5, 3, 7},   // +x
    {0, 4, 6}, {0, 6, 2},   // -x
    {6, 7, 3}, {6, 3, 2},   // +y
    {0, 1, 5}, {0, 5, 4},   // -y
}};

} // namespace

std::vector<uint8_t> cubeFile(const std::vector<std::pair<std::string, std::string>>& materials,
                              const std::vector<FaceGroup>& groups, const std::vector<uint32_t>& smoothing)
{
    ByteWriter points, texels, faces;
    points.u16(8);
    texels.u16(8);
    for (int k = 0; k < 8; ++k) {
        // The bits of k are the coordinates: k = 5 gives (1, 0, 1).
        points.f32(float(k & 1)).f32(float((k >> 1) & 1)).f32(float((k >> 2) & 1));
        // z is left out, so corners k and k + 4 share a texel: the z sides span the texture, the
        // other four each sample a single line of it.
        texels.f32(float(k & 1)).f32(float((k >> 1) & 1));
    }
    faces.u16(uint16_t(cubeFaces.size()));
    for (const auto& f : cubeFaces)
        faces.u16(f[0]).u16(f[1]).u16(f[2]).u16(7);
    for (const FaceGroup& g : groups) {
        ByteWriter list;
        list.cstr(g.material).u16(uint16_t(g.faces.size()));
        for (uint16_t face : g.faces)
            list.u16(face);
        // Groups nest inside the face chunk, after the face list their numbers index.
        faces.raw(chunk3ds(0x4130, list));
    }
    // No count is written with these values, so callers must pass 12 or none.
    if (!smoothing.empty()) {
        ByteWriter list;
        for (uint32_t s : smoothing)
            list.u32(s);
        faces.raw(chunk3ds(0x4150, list));
    }
    ByteWriter triangles, named, editor, main;
    triangles.raw(chunk3ds(0x4110, points)).raw(chunk3ds(0x4140, texels)).raw(chunk3ds(0x4120, faces));
    named.cstr("cube").raw(chunk3ds(0x4100, triangles));
    editor.raw(chunk3ds(0x3D3E, ByteWriter().u32(3)));
    for (const auto& m : materials)
        editor.raw(material3ds(m.first, m.second));
    editor.raw(chunk3ds(0x4000, named));
    main.raw(chunk3ds(0x0002, ByteWriter().u32(3))).raw(chunk3ds(0x3D3D, editor));
    return chunk3ds(0x4D4D, main).bytes;
}

std::vector<uint8_t> twoMaterialCube()
{
    std::vector<uint16_t> first, second;
    for (uint16_t t = 0; t < 12; t += 2) {
        first.push_back(t);
        second.push_back(uint16_t(t + 1));
    }
    return cubeFile({{"red", "RED.PNG"}, {"blue", "BLUE.PNG"}}, {{"red", first}, {"blue", second}}, {});
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs first so that a short write still closes the file; its result counts because
    // buffered bytes may fail only when flushed.
    return std::fclose(f) == 0 && whole;
}

bool writeFlatTexture(const std::string& path, uint8_t r, uint8_t g, uint8_t b)
{
    RgbImage image;
    image.width = image.height = 4;
    for (int i = 0; i < 16; ++i)
        image.pixels.insert(image.pixels.end(), {r, g, b});
    std::string reason;
    return writePngFile(path, image, reason);
}

bool writeTwoMaterialCube(const std::string& folder)
{
    return writeBytes(folder + "/cube.3ds", twoMaterialCube()) && writeFlatTexture(folder + "/red.png", 255, 0, 0) &&
           writeFlatTexture(folder + "/blue.png", 0, 0, 255);
}

RedAndBlue countRedAndBlue(const RgbImage& image)
{
    RedAndBlue count;
    const size_t step = size_t(image.channels);
    for (size_t i = 0; i + step <= image.pixels.size(); i += step) {
        const uint8_t* p = &image.pixels[i];
        if (step == 4 && !p[3])
            continue;
        // The bytes widen to int, so adding 60 can't wrap: red 230 over green 200 would need more
        // than 260 and isn't counted.
        count.red += p[0] > p[1] + 60 && p[0] > p[2] + 60;
        count.blue += p[2] > p[0] + 60 && p[2] > p[1] + 60;
    }
    return count;
}
