// Names as JSON strings: UTF-8 as it is, every other byte as the lone surrogate U+DC80 + byte.
#include <gtest/gtest.h>

#include <string>

#include "tools/common/utf8.h"

// Runs a table of byte strings through appendJsonString and compares each result, surrounding
// quotes included, with the exact JSON text expected.
TEST(JsonString, UtfEightStaysAndEveryOtherByteComesOutWhole)
{
    struct Case {
        const char* name;
        // Holds its own length, so the NUL row can carry all 3 bytes where a plain literal would
        // end after the first.
        std::string bytes;
        std::string json;
    };
    // A byte b outside valid UTF-8 is expected as the escape for 0xDC00 + b, so 0xE9 gives udce9;
    // a rejected sequence is escaped byte by byte, which keeps differing names distinct.
    const Case cases[] = {
        {"plain", "hut.ogf", "\"hut.ogf\""},
        {"UTF-8 kept as it is", "h\xc3\xa4us \xe2\x82\xac \xf0\x9f\x98\x80", "\"h\xc3\xa4us \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"quote, backslash, controls", "a\"b\\c\n\t\x01\x7f", "\"a\\\"b\\\\c\\n\\t\\u0001\x7f\""},
        {"two names apart", "bad\xff\xfe", "\"bad\\udcff\\udcfe\""},
        {"the other order", "bad\xfe\xff", "\"bad\\udcfe\\udcff\""},
        {"Latin-1 byte", "caf\xe9.dds", "\"caf\\udce9.dds\""},
        {"sequence cut short", "a\xe2\x82", "\"a\\udce2\\udc82\""},
        {"overlong slash", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
        {"encoded surrogate", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
        {"a NUL byte", std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const Case& c : cases) {
        std::string out;
        appendJsonString(out, c.bytes);
        EXPECT_EQ(out, c.json) << c.name;
    }
}
