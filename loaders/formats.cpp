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

// One a format with a reader: its header bytes, made strict where the header alone could be
// text. A 3DS file starts with its main chunk ("MM" and a length), then the version chunk
// (id 2, 10 bytes long); a DDS header gives its size, 124. The other headers hold zero bytes.
const StrictSignature strictSignatures[] = {
    {"3ds", "4D4D........02000A000000"},
    {"ogf44", "010000002C000000"},
    {"ogf4", "0100000004000000"},
    {"4a", "09000000"},
    {"4a", "0100000040000000"},
    {"object", "77770000"},
    {"orion", "01010000"},
    {"orion", "02010000"},
    {"dds", "444453207C000000"},
    {"ds2md", "0E004453"},
};

int hexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

bool matchesPattern(const char* pattern, const uint8_t* data, size_t size)
{
    size_t i = 0;
    for (; pattern[2 * i] != '\0'; ++i) {
        if (i >= size)
            return false;
        if (pattern[2 * i] == '.')
            continue;
        if (data[i] != uint8_t(hexDigit(pattern[2 * i]) * 16 + hexDigit(pattern[2 * i + 1])))
            return false;
    }
    return true;
}

} // namespace

StrictSignatureList strictModelSignatures()
{
    return StrictSignatureList{strictSignatures, sizeof strictSignatures / sizeof strictSignatures[0]};
}

bool isStrictModelHeader(const uint8_t* data, size_t size)
{
    for (const StrictSignature& signature : strictModelSignatures())
        if (matchesPattern(signature.pattern, data, size))
            return true;
    return false;
}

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
