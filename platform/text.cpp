// Overlay text: fontconfig picks the face, FreeType renders printable ASCII once into one
// alpha texture, and each string becomes textured quads in window pixels. Only GL 1.1 is used,
// so it works on any context the viewer gets, and every state it touches is put back.
#include "platform/text.h"

#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr int firstGlyph = 32;
constexpr int lastGlyph = 126;
// The slot of a character is its code minus firstGlyph: 126 - 32 + 1 gives 95 slots, and 'A' (65)
// sits in slot 33.
constexpr int glyphCount = lastGlyph - firstGlyph + 1;
// Already a power of two, so only the texture's height needs rounding. It is also the row stride
// in bytes wherever the atlas is indexed.
constexpr int atlasWidth = 256;
constexpr int atlasPadding = 1;

// Zero width or height means there is nothing to draw, but the advance still counts: that is how a
// space moves the pen.
struct Glyph {
    int atlasX, atlasY;
    int width, height;
    int left;     // pen to bitmap's left edge
    int top;      // baseline to bitmap's top edge (up positive)
    int advance;  // whole pixels
};

// Doubles from 1, so 100 gives 128 and 128 stays 128. It stops at 16384, which is also the answer
// for anything larger.
int roundUpPowerOfTwo(int value) {
    int result = 1;
    while (result < value && result < (1 << 14)) result <<= 1;
    return result;
}

}  // namespace

// `atlas` and the GL texture hold the same bytes, textureWidth by textureHeight, and the glyphs'
// atlas positions index both. textOut reads the texture, textCoverage the copy.
struct OverlayFont {
    GLuint texture;
    int textureWidth, textureHeight;
    int ascender;
    int lineHeight;
    Glyph glyphs[glyphCount];
    uint8_t red, green, blue;
    // The texture's pixels, kept for textCoverage.
    std::vector<uint8_t> atlas;
};

std::string resolveFontFile(const char* family) {
    if (!family) return "";
    if (!FcInit()) return "";
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return "";
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    // Only faces FreeType can scale to any pixel height.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before the match: they apply the configured aliases, such as
    // "monospace", and fill in what the pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    if (match) {
        FcChar8* path = nullptr;
        // `path` points into `match`, so it is copied into `file` before the match is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

namespace {

// Renders the glyphs into `pixels` (atlasWidth wide, rows appended as needed). False when
// the face cannot be opened at that size.
bool rasterize(const std::string& file, int pixelHeight, OverlayFont& font, std::vector<uint8_t>& pixels,
               int& usedRows) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    // A width of 0 tells FreeType to use the height for both.
    bool ok = FT_New_Face(library, file.c_str(), 0, &face) == 0 &&
              FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelHeight)) == 0;
    if (ok) {
        // FreeType's metrics are in 64ths of a pixel. Adding 63 before the shift rounds up: 700
        // (10.9 pixels) becomes 763 >> 6 = 11. The descender is negative below the baseline, so it
        // is negated first: -150 gives 213 >> 6 = 3.
        font.ascender = int((face->size->metrics.ascender + 63) >> 6);
        int descender = int((-face->size->metrics.descender + 63) >> 6);
        font.lineHeight = int((face->size->metrics.height + 63) >> 6);
        // A face may state a height smaller than its own extent. With ascender 11, descender 3 and
        // height 13 the line becomes 14, so that stacked lines do not run into each other.
        if (font.lineHeight < font.ascender + descender) font.lineHeight = font.ascender + descender;
        int penX = 0, penY = 0, rowHeight = 0;
        for (int code = firstGlyph; code <= lastGlyph; ++code) {
            Glyph& glyph = font.glyphs[code - firstGlyph];
            // A glyph that fails to load stays all zero: it draws nothing and takes no room.
            std::memset(&glyph, 0, sizeof glyph);
            // Grey-level rendering: the antialiased look of the overlay.
            if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
            FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            // Rounded to the nearest pixel: 480 (7.5 pixels) gives 512 >> 6 = 8. Whole steps keep
            // every quad on the pixel grid.
            glyph.advance = int((slot->advance.x + 32) >> 6);
            glyph.left = slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            int width = int(bitmap.width), height = int(bitmap.rows);
            // The advance is stored by now, so a space, or a glyph too wide for the atlas, still
            // moves the pen.
            if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || width <= 0 || height <= 0 ||
                width > atlasWidth - atlasPadding)
                continue;
            // Glyphs fill a row from left to right. At penX 250 a glyph 10 wide would need 261
            // columns, so a new row starts below the tallest glyph of this one.
            if (penX + width + atlasPadding > atlasWidth) {
                penX = 0;
                penY += rowHeight + atlasPadding;
                rowHeight = 0;
            }
            if (penY + height > (1 << 12)) continue;  // absurd sizes: leave the glyph out
            // Added rows are zero, so the padding and unused space stay transparent.
            if (size_t(penY + height) * atlasWidth > pixels.size()) pixels.resize(size_t(penY + height) * atlasWidth, 0);
            for (int row = 0; row < height; ++row) {
                // The pitch is the bitmap's own row stride and may differ from its width, hence
                // the copy row by row.
                const uint8_t* source = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
                std::memcpy(&pixels[size_t(penY + row) * atlasWidth + size_t(penX)], source, size_t(width));
            }
            // The size is set only once the pixels are in the atlas, so a glyph with a size always
            // has pixels to read.
            glyph.atlasX = penX;
            glyph.atlasY = penY;
            glyph.width = width;
            glyph.height = height;
            penX += width + atlasPadding;
            if (height > rowHeight) rowHeight = height;
        }
        usedRows = penY + rowHeight;
    }
    // The face belongs to the library and goes first; it is still null when the file could not be
    // opened.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

}  // namespace

// Accepts heights from 1 to 256. Each return of nullptr comes before the first GL call, so a
// failure leaves the GL state alone.
OverlayFont* createOverlayFont(const char* family, int pixelHeight) {
    if (pixelHeight <= 0 || pixelHeight > 256) return nullptr;
    std::string file = resolveFontFile(family);
    if (file.empty()) return nullptr;
    OverlayFont* font = new (std::nothrow) OverlayFont();
    if (!font) return nullptr;
    std::vector<uint8_t> pixels;
    int usedRows = 0;
    if (!rasterize(file, pixelHeight, *font, pixels, usedRows)) {
        delete font;
        return nullptr;
    }
    // GL 1.1 wants power-of-two textures.
    font->textureWidth = atlasWidth;
    // With no bitmaps at all usedRows is 0, and the texture still gets one row.
    font->textureHeight = roundUpPowerOfTwo(usedRows > 0 ? usedRows : 1);
    // glTexImage2D reads the full rounded height, so the rows beyond the last glyph must exist.
    pixels.resize(size_t(font->textureWidth) * size_t(font->textureHeight), 0);

    GLint oldBinding = 0, oldAlignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldBinding);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlignment);
    glGenTextures(1, &font->texture);
    glBindTexture(GL_TEXTURE_2D, font->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Nearest sampling on whole-pixel quads copies FreeType's coverage exactly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Only alpha is stored; the colour comes from glColor4ub at drawing time, so one texture
    // serves every colour.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, font->textureWidth, font->textureHeight, 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlignment);
    glBindTexture(GL_TEXTURE_2D, GLuint(oldBinding));
    // Comes after the upload, since the move takes the buffer away from `pixels`.
    font->atlas = std::move(pixels);
    font->red = font->green = font->blue = 255;
    return font;
}

void destroyOverlayFont(OverlayFont* font) {
    if (!font) return;
    if (font->texture) glDeleteTextures(1, &font->texture);
    delete font;
}

int overlayLineHeight(const OverlayFont* font) { return font ? font->lineHeight : 0; }

void setTextColor(OverlayFont* font, uint8_t red, uint8_t green, uint8_t blue) {
    if (!font) return;
    font->red = red;
    font->green = green;
    font->blue = blue;
}

namespace {

const Glyph& glyphFor(const OverlayFont& font, char character) {
    int code = static_cast<unsigned char>(character);
    if (code < firstGlyph || code > lastGlyph) code = '?';
    return font.glyphs[code - firstGlyph];
}

}  // namespace

// Sums the advances exactly as textOut moves its pen, so text drawn at x + width continues the
// line. `length` counts bytes and a zero byte does not end the text.
int textWidth(const OverlayFont* font, const char* text, int length) {
    if (!font || !text || length <= 0) return 0;
    int width = 0;
    for (int i = 0; i < length; ++i) width += glyphFor(*font, text[i]).advance;
    return width;
}

void textOut(OverlayFont* font, int x, int top, const char* text, int length) {
    if (!font || !text || length <= 0) return;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Returning here, before anything is pushed, keeps the GL stacks balanced.
    if (viewport[2] <= 0 || viewport[3] <= 0) return;

    // Enables, blend function, current colour, texture binding and environment, matrix
    // mode and polygon mode all come back with the attribute stack; the two matrices are
    // pushed on their own stacks.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_TRANSFORM_BIT |
                 GL_POLYGON_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Bottom and top are swapped so that y grows downwards, one unit a pixel: in an 800 by 600
    // viewport (0, 0) is the top-left corner and (800, 600) the bottom-right.
    glOrtho(0.0, viewport[2], viewport[3], 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    // With y pointing down the quads wind clockwise on screen, which GL takes for back faces by
    // default.
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glDisable(GL_COLOR_MATERIAL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, font->texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(font->red, font->green, font->blue, 255);

    const float scaleU = 1.0f / float(font->textureWidth);
    const float scaleV = 1.0f / float(font->textureHeight);
    // With top 10 and ascender 11 the baseline is at 21, and a glyph whose `top` is 9 starts at y
    // 12.
    const int baseline = top + font->ascender;
    int penX = x;
    glBegin(GL_QUADS);
    for (int i = 0; i < length; ++i) {
        const Glyph& glyph = glyphFor(*font, text[i]);
        if (glyph.width > 0 && glyph.height > 0) {
            float x0 = float(penX + glyph.left), y0 = float(baseline - glyph.top);
            float x1 = x0 + float(glyph.width), y1 = y0 + float(glyph.height);
            float u0 = float(glyph.atlasX) * scaleU, v0 = float(glyph.atlasY) * scaleV;
            float u1 = float(glyph.atlasX + glyph.width) * scaleU, v1 = float(glyph.atlasY + glyph.height) * scaleV;
            glTexCoord2f(u0, v0); glVertex2f(x0, y0);
            glTexCoord2f(u1, v0); glVertex2f(x1, y0);
            glTexCoord2f(u1, v1); glVertex2f(x1, y1);
            glTexCoord2f(u0, v1); glVertex2f(x0, y1);
        }
        penX += glyph.advance;
    }
    glEnd();

    // The matrix mode is still modelview here, so this pops that stack first. glPopAttrib comes
    // last because it brings back the caller's matrix mode.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

// Walks the text twice, once to measure the box and once to fill it. It makes no GL call, so it
// needs no current context.
TextCoverage textCoverage(const OverlayFont* font, const char* text, int length) {
    TextCoverage out;
    if (!font || !text || length <= 0) return out;
    // The box of every glyph drawn, relative to the pen's start and the line's top edge.
    int minX = 0, minY = 0, maxX = 0, maxY = 0, penX = 0;
    bool any = false;
    for (int i = 0; i < length; ++i) {
        const Glyph& glyph = glyphFor(*font, text[i]);
        if (glyph.width > 0 && glyph.height > 0) {
            const int x0 = penX + glyph.left, y0 = font->ascender - glyph.top;
            // The first drawn glyph sets the box; starting from zeros would stretch it to the
            // pen's origin.
            if (!any) {
                minX = x0, minY = y0, maxX = x0 + glyph.width, maxY = y0 + glyph.height;
                any = true;
            }
            minX = std::min(minX, x0);
            minY = std::min(minY, y0);
            maxX = std::max(maxX, x0 + glyph.width);
            maxY = std::max(maxY, y0 + glyph.height);
        }
        penX += glyph.advance;
    }
    if (!any) return out;
    out.width = maxX - minX;
    out.height = maxY - minY;
    out.left = minX;
    out.up = minY;
    out.alpha.assign(size_t(out.width) * size_t(out.height), 0);
    penX = 0;
    for (int i = 0; i < length; ++i) {
        const Glyph& glyph = glyphFor(*font, text[i]);
        // Shifted by the box's corner, so indices start at 0: with minX -1, a glyph at -1 lands in
        // column 0. For a glyph without a bitmap the position may lie outside the box, but its
        // loops never run.
        const int x0 = penX + glyph.left - minX, y0 = font->ascender - glyph.top - minY;
        // Overlapping glyphs: the stronger coverage, as blending the same colour twice nearly gives.
        for (int row = 0; row < glyph.height; ++row) {
            const uint8_t* source = &font->atlas[size_t(glyph.atlasY + row) * size_t(atlasWidth) + size_t(glyph.atlasX)];
            uint8_t* target = &out.alpha[size_t(y0 + row) * size_t(out.width) + size_t(x0)];
            for (int column = 0; column < glyph.width; ++column)
                target[column] = std::max(target[column], source[column]);
        }
        penX += glyph.advance;
    }
    return out;
}

// A null font gives black, while a new font starts out white.
void textColor(const OverlayFont* font, uint8_t& red, uint8_t& green, uint8_t& blue) {
    red = font ? font->red : 0;
    green = font ? font->green : 0;
    blue = font ? font->blue : 0;
}
