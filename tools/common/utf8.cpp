/*
 * Decides whether bytes form strict UTF-8 and writes arbitrary bytes as a JSON string on the
 * strength of that. The JSON writer asks for the sequence length at each position: 0 means one
 * escaped byte, 2 to 4 a run copied whole, and 1 an ASCII character that may need an escape.
 */
#include "tools/common/utf8.h"

#include <cstdint>
#include <cstdio>

size_t utf8SequenceLength(const std::string& s, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t length;
    uint32_t point;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0)
        length = 2, point = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        length = 3, point = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        length = 4, point = c & 0x07;
    else
        return 0;
    if (s.size() - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (next & 0x3F);
    }
    // Indexed by length: a point below its entry would fit in fewer bytes. C0 80 decodes to 0,
    // under 0x80, and is refused as overlong.
    static const uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

void appendJsonString(std::string& out, const std::string& bytes)
{
    out += '"';
    char escape[8];
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            // Bytes below 0x80 have length 1, so c is at least 0x80 here and the escape stays
            // within DC80 to DCFF.
            std::snprintf(escape, sizeof escape, "\\u%04x", 0xDC00u + c);
            out += escape;
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(bytes, i, length);
            i += length;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
                out += escape;
            } else {
                out += char(c);
            }
        }
        ++i;
    }
    out += '"';
}
