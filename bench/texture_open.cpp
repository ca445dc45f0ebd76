// Textures' cost, as ratios in one run: opening a model whose 20 materials name BC1 textures
// of 2048 x 2048 (full mip chains) against opening the same model without textures, and a
// textured solid frame against an untextured one. "Opening" is what trelvik-shot does before
// it writes a file: read the model, make the GL context, read and upload the textures (as
// compressed blocks, nothing decoded), draw the first frame and read it back.
// The textured 3DS figures compare drawing from the detail record (each face's material, the
// vertices split where smoothing groups meet) with drawing the Model's meshes as they are.
#include <benchmark/benchmark.h>

#include <GL/osmesa.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/textures.h"
#include "app/view_state.h"
#include "bench/load_files.h"
#include "loaders/loaders.h"
#include "model/detail.h"
#include "tools/samples/xray_files.h"
#include "tools/shot/offscreen.h"

using namespace xray;

namespace {

// Generates two textured models on disk and times loading, opening and drawing them with and
// without their textures. Fixture holds an OGF wall with one texture a tile, SheetsFixture a 3DS
// file of banded sheets; each is written once, on first use, before the loop that needs it is
// timed. openModel and openSheets repeat the whole path from file to image, while frame() does the
// setup once and times drawing alone. The load, bind and texture-reading benchmarks measure single
// stages, so that a difference in the full runs can be traced to one of them.
constexpr int materialCount = 20;
constexpr uint32_t textureSide = 2048;

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Opaque four-colour blocks in a pattern of their own per texture, every mip level.
std::vector<uint8_t> bc1Texture(int seed)
{
    ByteWriter w;
    w.text("DDS ").u32(124).u32(0x1007 | 0x20000).u32(textureSide).u32(textureSide).u32(0).u32(0).u32(12);
    // Pads with zeros up to byte 76 whatever has been written so far, because the pixel format
    // block of a DDS file starts at that fixed offset.
    w.zeros(76 - w.bytes.size());
    w.u32(32).u32(0x4).u32(0x31545844).zeros(20);
    w.u32(0x401008).zeros(16);
    uint32_t state = uint32_t(seed) * 2654435761u + 1;
    // Runs through the sides 2048, 1024 and so on down to 1, which makes 12 levels, the count
    // given in the header. Changing textureSide means changing that number too.
    for (uint32_t side = textureSide; side >= 1; side /= 2) {
        // A BC1 block covers 4 x 4 pixels and cannot be split, so the sides 2 and 1 still take one
        // whole block. The top level has 512 x 512 blocks of 8 bytes, 2 MiB, and the full chain
        // comes to about 2.8 MB.
        const uint32_t blocks = std::max(1u, side / 4);
        for (uint32_t b = 0; b < blocks * blocks; ++b) {
            state = state * 1664525u + 1013904223u;
            // The first colour has its top bit set and the second has it cleared, so the first is
            // always the larger. BC1 reads that order as four opaque colours; the other order
            // would select the mode with a transparent entry.
            w.u16(uint16_t(0x8000 | (state >> 16))).u16(uint16_t((state >> 8) & 0x7FFF)).u32(state);
        }
        if (side == 1)
            break;
    }
    return w.bytes;
}

// 20 tiles of 32 x 32 quads in a 5 x 4 wall facing the start camera, one material each.
std::vector<uint8_t> wallModel()
{
    ByteWriter list;
    for (int tile = 0; tile < materialCount; ++tile) {
        // The column comes from the remainder and the row from integer division: tile 7 starts at
        // x = -0.5, y = 1. All tiles together span x from -2.5 to 2.5 and y from 0 to 4, the box
        // given in the file's own header below.
        const float x0 = -2.5f + float(tile % 5), y0 = float(tile / 5);
        std::vector<OgfVertex> vertices;
        std::vector<uint16_t> indices;
        // 33 points a side make 32 quads. The 1,089 vertices of a tile fit 16-bit indices, and
        // each tile numbers its vertices from 0.
        constexpr uint32_t n = 33;
        for (uint32_t r = 0; r < n; ++r)
            for (uint32_t c = 0; c < n; ++c)
                vertices.push_back(OgfVertex{{x0 + float(c) / (n - 1), y0 + float(r) / (n - 1), 0}, {0, 0, -1},
                                             float(c) / (n - 1), 1.0f - float(r) / (n - 1)});
        for (uint32_t r = 0; r + 1 < n; ++r)
            for (uint32_t c = 0; c + 1 < n; ++c) {
                // a and b are neighbours in one row, d and e the points above them. For r = 0 and
                // c = 0 they are 0, 1, 33 and 34, giving the triangles 0, 34, 1 and 0, 33, 34,
                // whose winding agrees with the normal along -z.
                const uint16_t a = uint16_t(r * n + c), b = uint16_t(a + 1), d = uint16_t(a + n), e = uint16_t(d + 1);
                indices.insert(indices.end(), {a, e, b, a, d, e});
            }
        char name[32];
        // This name must keep matching the files Fixture writes: wall\tile_07 stands for
        // textures/wall/tile_07.dds.
        std::snprintf(name, sizeof name, "wall\\tile_%02d", tile);
        ByteWriter visual;
        visual.chunk(1, ogfHeader44({x0, y0, 0}, {x0 + 1, y0 + 1, 0}, 0.8f));
        visual.chunk(2, ogfTexture(name, "models\\model"));
        visual.chunk(3, ogfVertices112(vertices));
        visual.chunk(4, ogfIndices(indices));
        list.chunk(uint32_t(tile), visual);
    }
    ByteWriter file;
    file.chunk(1, ogfHeader44({-2.5f, 0, 0}, {2.5f, 4, 0}, 3.3f));
    file.chunk(9, list);
    return file.bytes;
}

// gamedata/meshes/wall.ogf with its textures in gamedata/textures/wall/, and the same model
// alone in a folder with no textures.
struct Fixture {
    std::string root, textured, plain;
    Fixture()
    {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/trelvik-texture-bench-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "/tmp";
        // mkdir creates one level at a time, so each parent is listed before its children.
        for (const char* folder : {"/gamedata", "/gamedata/meshes", "/gamedata/textures", "/gamedata/textures/wall", "/plain"})
            mkdir((root + folder).c_str(), 0755);
        textured = root + "/gamedata/meshes/wall.ogf";
        plain = root + "/plain/wall.ogf";
        // Both files get the same bytes, so the two runs of openModel differ in the textures and
        // not in the geometry.
        const std::vector<uint8_t> model = wallModel();
        writeFile(textured, model);
        writeFile(plain, model);
        for (int i = 0; i < materialCount; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/gamedata/textures/wall/tile_%02d.dds", i);
            writeFile(root + name, bc1Texture(i));
        }
    }
    ~Fixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

Fixture& fixture()
{
    // The first call writes the models and about 56 MB of textures, so a benchmark has to make it
    // before its timed loop.
    static Fixture f;
    return f;
}

constexpr int sheetCount = 8;
constexpr int sheetSide = 181;

// 8 rippled sheets of 181 x 181 points with texture coordinates (64,800 faces each, 518,400 in
// all); each sheet's rows fall into 4 bands of the 4 materials and 4 smoothing groups, so the
// detail splits every sheet into 4 primitives and its vertices along 3 seams.
std::vector<uint8_t> bandedSheets3ds()
{
    using benchFiles::chunk3ds;
    const std::vector<uint16_t> indices = benchFiles::gridTriangles(sheetSide);
    // 180 x 180 quads give 64,800 faces, just within the 16-bit face count and face numbers
    // written below. The 32,761 points fit as well; a larger sheetSide would soon overflow the
    // face count.
    const uint32_t faceCount = uint32_t(indices.size() / 3);
    const uint32_t facesPerRow = uint32_t(sheetSide - 1) * 2;
    ByteWriter editor;
    editor.raw(chunk3ds(0x3D3E, ByteWriter().u32(3)));
    for (int j = 0; j < 4; ++j) {
        ByteWriter material, map;
        material.raw(chunk3ds(0xA000, ByteWriter().cstr("band_" + std::to_string(j))));
        // The name is in upper case while SheetsFixture writes band0.dds in lower case, so on a
        // case-sensitive file system the texture is found only by a lookup that ignores case.
        map.raw(chunk3ds(0xA300, ByteWriter().cstr("BAND" + std::to_string(j) + ".DDS")));
        material.raw(chunk3ds(0xA200, map));
        editor.raw(chunk3ds(0xAFFF, material));
    }
    // Relies on the faces being stored row by row. A row has 360 faces and a band 45 rows, so face
    // 16,200 is the first of band 1. The limit of 3 matters only if sheetSide - 1 stops being a
    // multiple of 4, when leftover rows would otherwise land in a fifth band.
    auto bandOf = [&](uint32_t face) { return std::min(3u, face / facesPerRow / uint32_t((sheetSide - 1) / 4)); };
    for (int m = 0; m < sheetCount; ++m) {
        ByteWriter points, texels, faces, smoothing, triangles, object;
        points.u16(uint16_t(sheetSide * sheetSide));
        texels.u16(uint16_t(sheetSide * sheetSide));
        for (int y = 0; y < sheetSide; ++y)
            for (int x = 0; x < sheetSide; ++x) {
                const float u = float(x) / float(sheetSide - 1), v = float(y) / float(sheetSide - 1);
                // The sheets stand four in a row and two rows deep, 1.1 apart for a width of 1, so
                // they do not overlap.
                points.f32(float(m % 4) * 1.1f + u).f32(0.05f * std::sin(20.0f * u) * std::cos(17.0f * v));
                points.f32(float(m / 4) * 1.1f + v);
                texels.f32(u).f32(v);
            }
        faces.u16(uint16_t(faceCount));
        for (uint32_t f = 0; f < faceCount; ++f)
            faces.u16(indices[3 * f]).u16(indices[3 * f + 1]).u16(indices[3 * f + 2]).u16(7);
        for (uint32_t band = 0; band < 4; ++band) {
            // The count precedes the face numbers in the chunk but is known only after the scan,
            // so the numbers are collected in a writer of their own and appended afterwards.
            ByteWriter group, list;
            uint32_t count = 0;
            for (uint32_t f = 0; f < faceCount; ++f)
                if (bandOf(f) == band) {
                    list.u16(uint16_t(f));
                    ++count;
                }
            // The material shifts by one band from sheet to sheet: band 3 uses band_3 on sheet 0
            // but band_0 on sheet 1. The order of materials therefore differs between neighbouring
            // sheets.
            group.cstr("band_" + std::to_string((band + uint32_t(m)) % 4)).u16(uint16_t(count)).raw(list);
            faces.raw(chunk3ds(0x4130, group));
        }
        for (uint32_t f = 0; f < faceCount; ++f)
            smoothing.u32(1u << bandOf(f));
        faces.raw(chunk3ds(0x4150, smoothing));
        // Chunks nest, so each inner writer must be complete before it is wrapped: faces already
        // holds its material lists and smoothing masks here.
        triangles.raw(chunk3ds(0x4110, points)).raw(chunk3ds(0x4140, texels)).raw(chunk3ds(0x4120, faces));
        object.cstr("sheet" + std::to_string(m)).raw(chunk3ds(0x4100, triangles));
        editor.raw(chunk3ds(0x4000, object));
    }
    ByteWriter main;
    main.raw(chunk3ds(0x0002, ByteWriter().u32(3))).raw(chunk3ds(0x3D3D, editor));
    return chunk3ds(0x4D4D, main).bytes;
}

// sheets.3ds with its four textures beside it.
struct SheetsFixture {
    std::string root, model;
    SheetsFixture()
    {
        char pattern[] = "/tmp/trelvik-texture-bench-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "/tmp";
        model = root + "/sheets.3ds";
        writeFile(model, bandedSheets3ds());
        for (int j = 0; j < 4; ++j)
            writeFile(root + "/band" + std::to_string(j) + ".dds", bc1Texture(j));
    }
    ~SheetsFixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

SheetsFixture& sheets()
{
    static SheetsFixture f;
    return f;
}

void openModel(benchmark::State& state, bool textured)
{
    // Calling fixture() here, ahead of the loop, keeps the generation of the files out of the
    // measured time.
    const std::string& path = textured ? fixture().textured : fixture().plain;
    ShotOptions options;
    options.inputPath = path;
    options.drawMode = 1;
    options.lightMode = 1;
    options.textured = textured;
    for (auto _ : state) {
        std::string reason;
        Model* model = loadModel(path.c_str(), reason);
        RgbImage image;
        // The order matters: renderShot is reached only with a loaded model, and either failure
        // leaves its text in reason.
        if (!model || !renderShot(options, model, image, reason))
            state.SkipWithError(reason.c_str());
        destroyModel(model);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

// What trelvik-shot does for the 3DS sheets: plain, textured from the Model's meshes alone,
// and textured from the detail record read in the same load.
enum class Sheets { untextured, texturedModel, texturedDetail };

void openSheets(benchmark::State& state, Sheets how)
{
    const std::string& path = sheets().model;
    ShotOptions options;
    options.inputPath = path;
    options.drawMode = 1;
    options.lightMode = 1;
    options.textured = how != Sheets::untextured;
    for (auto _ : state) {
        std::string reason;
        // A fresh record for every load, so nothing read in one iteration carries over into the
        // next.
        ModelDetail detail;
        LoadOptions load;
        // Set alike for all three variants, so their difference comes from textures and detail
        // alone.
        load.skipWireframeEdges = true;
        if (how == Sheets::texturedDetail)
            load.detail = &detail;
        Model* model = loadModel(path.c_str(), reason, load);
        RgbImage image;
        // load.detail serves both calls: the loader fills the record it points to, and the
        // renderer then gets that same record. In the other two variants it keeps its default.
        if (!model || !renderShot(options, model, image, reason, load.detail))
            state.SkipWithError(reason.c_str());
        destroyModel(model);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

void BM_Open3dsUntextured(benchmark::State& state) { openSheets(state, Sheets::untextured); }
void BM_Open3dsTexturedModelMeshes(benchmark::State& state) { openSheets(state, Sheets::texturedModel); }
void BM_Open3dsTexturedFromDetail(benchmark::State& state) { openSheets(state, Sheets::texturedDetail); }
BENCHMARK(BM_Open3dsUntextured)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Open3dsTexturedModelMeshes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Open3dsTexturedFromDetail)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Only the detail's own part of that: the record in the load, then the meshes the view draws.
void BM_Load3dsWithoutDetail(benchmark::State& state)
{
    for (auto _ : state) {
        std::string reason;
        LoadOptions load;
        load.skipWireframeEdges = true;
        Model* model = loadModel(sheets().model.c_str(), reason, load);
        benchmark::DoNotOptimize(model);
        destroyModel(model);
    }
}

void BM_Load3dsWithDetail(benchmark::State& state)
{
    for (auto _ : state) {
        std::string reason;
        ModelDetail detail;
        LoadOptions load;
        load.skipWireframeEdges = true;
        // This pointer is the sole difference from the benchmark above, so subtracting the two
        // times gives the cost of filling the record.
        load.detail = &detail;
        Model* model = loadModel(sheets().model.c_str(), reason, load);
        benchmark::DoNotOptimize(model);
        destroyModel(model);
    }
}

void BM_Load3dsAndBindDetail(benchmark::State& state)
{
    for (auto _ : state) {
        std::string reason;
        ModelDetail detail;
        LoadOptions load;
        load.skipWireframeEdges = true;
        load.detail = &detail;
        Model* model = loadModel(sheets().model.c_str(), reason, load);
        TextureBinding binding;
        // Adds the binding step to the load with detail. The difference from that benchmark is the
        // cost of building the meshes to draw, with no GL context involved.
        if (!model || !bindModelDetail(*model, detail, binding, reason))
            state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(binding.meshes.data());
        destroyModel(model);
    }
}
BENCHMARK(BM_Load3dsWithoutDetail)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Load3dsWithDetail)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Load3dsAndBindDetail)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OpenWithoutTextures(benchmark::State& state) { openModel(state, false); }
void BM_OpenWith20Bc1Textures(benchmark::State& state) { openModel(state, true); }
BENCHMARK(BM_OpenWithoutTextures)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenWith20Bc1Textures)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor of the textured open: only reading the 20 files' bytes, then reading them as
// textures (header checks, levels, the alpha scan), without GL.
std::vector<std::string> texturePaths()
{
    std::vector<std::string> paths;
    for (int i = 0; i < materialCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/gamedata/textures/wall/tile_%02d.dds", i);
        // Going through fixture() also makes sure the files exist before they are read.
        paths.push_back(fixture().root + name);
    }
    return paths;
}

void BM_ReadTextureFilesOnly(benchmark::State& state)
{
    const std::vector<std::string> paths = texturePaths();
    for (auto _ : state)
        for (const std::string& path : paths) {
            // The buffer is new for every file, so its allocation is part of the measured floor.
            std::vector<uint8_t> bytes;
            std::string reason;
            readWholeFile(path, bytes, reason);
            benchmark::DoNotOptimize(bytes.data());
        }
}

void BM_ReadTexturesWithoutGl(benchmark::State& state)
{
    const std::vector<std::string> paths = texturePaths();
    for (auto _ : state)
        for (const std::string& path : paths) {
            Texture texture;
            std::string reason;
            loadTexture(path, texture, reason);
            benchmark::DoNotOptimize(texture.levels.data());
        }
}
BENCHMARK(BM_ReadTextureFilesOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadTexturesWithoutGl)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The comma expression sets both sizes and returns the last one, 960. benchScreenSize ignores that
// result and uses just the two references.
int benchScreenWidth(int& width, int& height) { return width = 1280, height = 960; }
void benchScreenSize(int& width, int& height) { benchScreenWidth(width, height); }
// glFinish blocks until the submitted drawing is done, so a frame that ends in this swap is timed
// with its rendering and not merely with the queuing of its commands.
void benchSwap() { glFinish(); }
const WindowSurface benchSurface = {benchSwap, benchScreenSize, nullptr, nullptr, nullptr};

// One solid lit frame of the wall at the viewer's size, textured or not, in a context kept
// for the whole run.
void frame(benchmark::State& state, bool textured, const std::string& path, bool fromDetail = false)
{
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    // OSMesa draws straight into this memory, four bytes a pixel, so the size must match the 640 x
    // 480 passed below and the buffer must outlive the context's use.
    std::vector<unsigned char> buffer(640 * 480 * 4);
    std::string reason;
    ModelDetail detail;
    LoadOptions load;
    if (fromDetail)
        load.detail = &detail;
    Model* model = loadModel(path.c_str(), reason, load);
    if (!context || !model || !OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, 640, 480)) {
        state.SkipWithError("no off-screen context or model");
        destroyModel(model);
        return;
    }
    ViewState& view = viewState;
    // viewState is shared by every run of frame(), so it is reset before anything is set, or the
    // previous run's settings would carry into this one.
    resetViewStateStatics(view);
    view.overlayDc = &benchSurface;
    applyInitialGlState();
    glEnableClientState(GL_VERTEX_ARRAY);
    view.model = model;
    applyStartView(view);
    // These follow applyStartView so that the values it chooses cannot replace them; every variant
    // is drawn with the same modes and zoom.
    view.drawMode = 1;
    view.lightMode = 1;
    view.zoom = 3;
    switchOnLight0();
    TextureBinding binding;
    std::vector<std::string> problems;
    if (textured) {
        // Uploading needs the context made current above. The view keeps just a pointer to the
        // local binding, which is why it is cleared again before this function returns.
        loadTexturesForView(*model, path, TextureSearch{}, binding, problems, load.detail);
        view.textures = &binding;
        view.texturesShown = 1;
    }
    reshapeView(640, 480);
    for (auto _ : state)
        displayFrame();
    // Textures belong to the context, so they are released while it is still current. The view's
    // pointers are then cleared before the model is destroyed, because the view outlives this
    // function.
    releaseModelTextures(binding);
    view.textures = nullptr;
    view.texturesShown = 0;
    view.model = nullptr;
    destroyModel(model);
    OSMesaDestroyContext(context);
}

// Both frame variants load the same file, the one with textures beside it; the untextured one
// simply never loads or binds them.
void BM_FrameUntextured(benchmark::State& state) { frame(state, false, fixture().textured); }
void BM_FrameTextured(benchmark::State& state) { frame(state, true, fixture().textured); }
BENCHMARK(BM_FrameUntextured)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameTextured)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Frame3dsUntextured(benchmark::State& state) { frame(state, false, sheets().model); }
void BM_Frame3dsTexturedModelMeshes(benchmark::State& state) { frame(state, true, sheets().model); }
void BM_Frame3dsTexturedFromDetail(benchmark::State& state) { frame(state, true, sheets().model, true); }
BENCHMARK(BM_Frame3dsUntextured)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Frame3dsTexturedModelMeshes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Frame3dsTexturedFromDetail)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
