// The output looks like the viewer's picture: a letter L that the viewer shows upright, its
// foot to the right and its face lit, comes out upright (+y), foot towards +x, every triangle
// counter-clockwise seen from +z (where a glTF viewer's camera stands) with normals towards it.
#include <array>
#include <cmath>
#include <map>
#include <set>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include "tests/convert/convert_support.h"
#include "tests/support/fixtures.h"
#include "tools/convert/convert.h"
#include "tools/samples/xray_files.h"

using namespace xray;

namespace {

// The L as the viewer's screen shows it (x right, y up): a bar from (0,0) to (1,3) and a foot
// from (1,0) to (2,1). An OGF file stores the screen's up as +y (its reader negates y), and the
// viewer's front faces are clockwise on the screen.
const std::array<std::array<float, 2>, 8> screenCorners = {
    {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 3}, {0, 3}, {0, 1}}};
const std::vector<uint16_t> clockwiseTriangles = {0, 5, 1, 0, 6, 5, 1, 3, 2, 1, 4, 3};

std::vector<uint8_t> letterL()
{
    std::vector<OgfVertex> vertices;
    for (const auto& c : screenCorners)   // the normal faces the camera, which looks along +z
        vertices.push_back({{c[0], c[1], 0}, {0, 0, -1}, c[0] / 2, 1 - c[1] / 3});
    ByteWriter w;
    w.chunk(1, ogfHeader44({0, 0, 0}, {2, 3, 0}, 2));
    w.chunk(2, ogfTexture("letters\\l", "models\\model"));
    w.chunk(3, ogfVertices112(vertices));
    w.chunk(4, ogfIndices(clockwiseTriangles));
    return w.bytes;
}

using Point = std::array<float, 3>;
using Triangle = std::array<Point, 3>;

// A triangle's corners from its smallest one on, keeping their cyclic order (the winding).
Triangle canonical(Triangle t)
{
    const size_t first = size_t(std::min_element(t.begin(), t.end()) - t.begin());
    std::rotate(t.begin(), t.begin() + long(first), t.end());
    return t;
}

// What every output must hold: the screen's corners at z = 0, each triangle in reverse order.
std::set<Triangle> expectedTriangles()
{
    std::set<Triangle> out;
    for (size_t k = 0; k < clockwiseTriangles.size(); k += 3) {
        Triangle t;
        for (unsigned c = 0; c < 3; ++c) {
            const auto& s = screenCorners[clockwiseTriangles[k + (c == 0 ? 0 : 3 - c)]];
            t[c] = {s[0], s[1], 0.0f};
        }
        out.insert(canonical(t));
    }
    return out;
}

Point roundPoint(float x, float y, float z)
{
    auto r = [](float v) { return std::round(v * 1000) / 1000 + 0.0f; };   // + 0 turns -0 into 0
    return {r(x), r(y), r(z)};
}

TEST(ConvertOrientation, TheLetterLIsFrontFacingInTheViewer)
{
    // Guards the fixture: the viewer's own front test (reverse-order face normal towards the
    // camera at -z) holds for every triangle.
    LoadOutcome loaded = loadBytes(letterL(), "l.ogf");
    ASSERT_NE(loaded.model, nullptr) << loaded.reason;
    const Mesh& mesh = loaded.model->meshes[0];
    for (uint32_t k = 0; k < mesh.indexCount; k += 3) {
        const MeshVertex &a = mesh.vertices[mesh.indices[k]], &b = mesh.vertices[mesh.indices[k + 1]],
                         &c = mesh.vertices[mesh.indices[k + 2]];
        Vec3 n;
        faceNormal({c.x, c.y, c.z}, {b.x, b.y, b.z}, {a.x, a.y, a.z}, n);
        EXPECT_NEAR(n.z, -1, 1e-6) << "triangle " << k / 3;
        EXPECT_NEAR(mesh.normals[mesh.indices[k]].z, -1, 1e-6);
    }
}

TEST(ConvertOrientation, GlbHoldsTheLUprightAndCounterClockwiseFromFront)
{
    ScratchFolder folder;
    writeFile(folder.path + "/l.ogf", letterL());
    const ConvertOutcome outcome = convertFile(folder.path + "/l.ogf", folder.path + "/l.glb", OutputFormat::glb, {});
    ASSERT_TRUE(outcome.ok) << outcome.reason;

    tinygltf::TinyGLTF reader;
    tinygltf::Model gltf;
    std::string error, warning;
    ASSERT_TRUE(reader.LoadBinaryFromFile(&gltf, &error, &warning, folder.path + "/l.glb")) << error;
    ASSERT_EQ(gltf.meshes.size(), 1u);
    const tinygltf::Primitive& primitive = gltf.meshes[0].primitives[0];
    auto data = [&gltf](int accessor) {
        const tinygltf::Accessor& a = gltf.accessors[size_t(accessor)];
        const tinygltf::BufferView& view = gltf.bufferViews[size_t(a.bufferView)];
        return gltf.buffers[size_t(view.buffer)].data.data() + view.byteOffset + a.byteOffset;
    };
    const float* positions = reinterpret_cast<const float*>(data(primitive.attributes.at("POSITION")));
    const float* normals = reinterpret_cast<const float*>(data(primitive.attributes.at("NORMAL")));
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(data(primitive.indices));

    // Vertices keep their order: vertex i sits where the screen showed it.
    ASSERT_EQ(gltf.accessors[size_t(primitive.attributes.at("POSITION"))].count, screenCorners.size());
    for (size_t i = 0; i < screenCorners.size(); ++i) {
        EXPECT_EQ(roundPoint(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]),
                  (Point{screenCorners[i][0], screenCorners[i][1], 0}))
            << "vertex " << i;
        EXPECT_EQ(roundPoint(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]), (Point{0, 0, 1}));
    }
    std::set<Triangle> written;
    for (size_t k = 0; k < clockwiseTriangles.size(); k += 3) {
        Triangle t;
        for (unsigned c = 0; c < 3; ++c) {
            const float* p = positions + 3 * indices[k + c];
            t[c] = roundPoint(p[0], p[1], p[2]);
        }
        // Counter-clockwise seen from +z: the geometric normal points at the camera.
        const float cross = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[1][1] - t[0][1]) * (t[2][0] - t[0][0]);
        EXPECT_GT(cross, 0) << "triangle " << k / 3;
        written.insert(canonical(t));
    }
    EXPECT_EQ(written, expectedTriangles());
}

// The same mapping in every other format, read back through assimp's importers (no
// post-processing, so what is read is what the file says).
class ConvertOrientationFormats : public ::testing::TestWithParam<OutputFormat> {};

TEST_P(ConvertOrientationFormats, SameTrianglesSameWindingSameNormals)
{
    ScratchFolder folder;
    writeFile(folder.path + "/l.ogf", letterL());
    const std::string out = folder.path + "/l" + outputExtension(GetParam());
    const ConvertOutcome outcome = convertFile(folder.path + "/l.ogf", out, GetParam(), {});
    ASSERT_TRUE(outcome.ok) << outcome.reason;

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(out, 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    std::set<Triangle> written;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
            Triangle t;
            for (unsigned c = 0; c < 3; ++c) {
                const unsigned index = mesh->mFaces[f].mIndices[c];
                const aiVector3D& p = mesh->mVertices[index];
                t[c] = roundPoint(p.x, p.y, p.z);
                if (mesh->mNormals) {
                    EXPECT_GT(mesh->mNormals[index].z, 0.99f) << "face " << f;
                }
            }
            written.insert(canonical(t));
        }
    }
    EXPECT_EQ(written, expectedTriangles());
}

INSTANTIATE_TEST_SUITE_P(Formats, ConvertOrientationFormats,
                         ::testing::Values(OutputFormat::gltf, OutputFormat::obj, OutputFormat::ply, OutputFormat::stl,
                                           OutputFormat::dae, OutputFormat::fbx),
                         [](const ::testing::TestParamInfo<OutputFormat>& param) {
                             return std::string(outputExtension(param.param) + 1);
                         });

} // namespace
