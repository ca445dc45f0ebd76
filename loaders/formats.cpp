// The formats the driver knows, one row each, in the order headers are tested. One row a line:
// fuzz/CMakeLists.txt takes the fuzz target names from the rows that have a reader.
#include <cstring>

#include "loaders/loaders.h"

namespace {

constexpr uint32_t fillBoxesAndNormals = fillBoxes | fillNormals;

const FormatInfo formats[] = {
    {"3ds", format3ds, {'M', 'M'}, 2, read3ds, fillBoxes},
    {"ogf44", formatOgf44, {1, 0, 0, 0, 44, 0, 0, 0}, 8, readOgfModel, fillNothing},
    {"ogf4", formatOgf4, {1, 0, 0, 0, 4, 0, 0, 0}, 8, readOgfModel, fillNothing},
    {"4a", format4a, {9, 0, 0, 0}, 4, read4aModel, fillBoxesAndNormals},
    {"4a", format4a, {1, 0, 0, 0, 64, 0, 0, 0}, 8, read4aModel, fillBoxesAndNormals},
    // First word 1 with any other second word: the valid empty Model.
    {"none", formatNone, {1, 0, 0, 0}, 4, nullptr, fillNothing},
    {"object", formatObject, {0x77, 0x77, 0, 0}, 4, readObjectModel, fillBoxesAndNormals},
    {"orion", formatOrion101, {0x01, 0x01, 0, 0}, 4, readOrionMesh, fillBoxes},
    {"orion", formatOrion102, {0x02, 0x01, 0, 0}, 4, readOrionMesh, fillBoxes},
    {"dds", formatDds, {'D', 'D', 'S', ' '}, 4, readDdsQuad, fillBoxes},
    {"ds2md", formatDs2md, {0x0E, 0x00, 'D', 'S'}, 4, readDs2mdModel, fillBoxes},
};

} // namespace

FormatList formatTable() { return FormatList{formats, sizeof formats / sizeof formats[0]}; }

const FormatInfo* formatForHeader(const uint8_t* data, size_t size)
{
    for (const FormatInfo& format : formatTable())
        if (size >= format.headerSize && std::memcmp(data, format.header, format.headerSize) == 0)
            return &format;
    return nullptr;
}

const FormatInfo* formatForTag(uint32_t formatTag)
{
    for (const FormatInfo& format : formatTable())
        if (format.tag == formatTag)
            return &format;
    return nullptr;
}

const char* formatShortName(uint32_t formatTag)
{
    const FormatInfo* format = formatForTag(formatTag);
    return format ? format->shortName : "none";
}
