// The overlay font lookup: fontconfig always substitutes an installed face, so the viewer's
// family name resolves to a real file even where that family is not installed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/text.h"

TEST(FontLookup, OverlayFamilyResolvesToAnExistingFile) {
    std::string file = resolveFontFile("Verdana");
    ASSERT_FALSE(file.empty());
    struct stat info {};
    EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << file;
}

TEST(FontLookup, NullFamilyAndNullFontAreHarmless) {
    EXPECT_EQ(resolveFontFile(nullptr), "");
    // Text calls on a font that could not be created do nothing and need no context.
    setTextColor(nullptr, 1, 2, 3);
    textOut(nullptr, 0, 0, "x", 1);
    EXPECT_EQ(textWidth(nullptr, "abc", 3), 0);
    destroyOverlayFont(nullptr);
}
