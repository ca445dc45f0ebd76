// Model files the window tests need and the samples do not have, written as orion msh:
//   trelvik_model_writer grid REPEAT OUT       a rolling sheet of 256 x 256 vertices whose
//                                              130,050 triangles are drawn REPEAT times (heavy)
//   trelvik_model_writer box SIZE X Y Z OUT    a box SIZE viewer units wide centred at X, Y, Z
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/samples/orion_ds2md_files.h"

namespace {

// orion msh stores positions in hundredths of a viewer unit.
constexpr float fileUnitsPerViewerUnit = 100.0f;

bool writeFile(const char* path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    SampleMesh mesh;
    const char* out = nullptr;
    if (argc == 4 && std::strcmp(argv[1], "grid") == 0) {
        // 10 viewer units across, in front of the start camera.
        mesh = gridMesh(256, 10.0f * fileUnitsPerViewerUnit / 256, uint32_t(std::atoi(argv[2])));
        out = argv[3];
    } else if (argc == 7 && std::strcmp(argv[1], "box") == 0) {
        const float half = float(std::atof(argv[2])) * 0.5f * fileUnitsPerViewerUnit;
        const float x = float(std::atof(argv[3])), y = float(std::atof(argv[4])), z = float(std::atof(argv[5]));
        mesh = boxMesh(x * fileUnitsPerViewerUnit, y * fileUnitsPerViewerUnit, z * fileUnitsPerViewerUnit, half,
                       half, half, false);
        out = argv[6];
    } else {
        std::fprintf(stderr, "usage: trelvik_model_writer grid REPEAT OUT | box SIZE X Y Z OUT\n");
        return 2;
    }
    if (!writeFile(out, orionFile(mesh, {}))) {
        std::fprintf(stderr, "trelvik_model_writer: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
