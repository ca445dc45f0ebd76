// Overlay text over FreeType and fontconfig, drawn with GL 1.1 from a glyph texture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct OverlayFont;

// The font file fontconfig picks for `family` (it always falls back to an installed face),
// or "" when fontconfig finds nothing.
std::string resolveFontFile(const char* family);

// Needs a current GL context: uploads the glyph texture. nullptr when no font can be loaded;
// text calls on nullptr do nothing.
OverlayFont* createOverlayFont(const char* family, int pixelHeight);
// Deletes the glyph texture (its context must be current) and the font; accepts nullptr.
void destroyOverlayFont(OverlayFont* font);
// Distance in pixels from one line's top edge to the next's.
int overlayLineHeight(const OverlayFont* font);
void setTextColor(OverlayFont* font, uint8_t red, uint8_t green, uint8_t blue);
// Draws `length` characters with their top edge at `top`, in window pixels from the top-left
// of the current viewport, with a transparent background. Saves and restores the GL state it
// touches.
void textOut(OverlayFont* font, int x, int top, const char* text, int length);
// Width in pixels of the text as textOut would draw it.
int textWidth(const OverlayFont* font, const char* text, int length);

// The coverage textOut would draw, for drawing it by other means: one byte a pixel (0 none,
// 255 full), `width` x `height` row by row, the box's top-left at (x + left, top + up) for text
// drawn at (x, top). Empty when nothing would be drawn.
struct TextCoverage {
    std::vector<uint8_t> alpha;
    int width = 0, height = 0;
    int left = 0, up = 0;
};
TextCoverage textCoverage(const OverlayFont* font, const char* text, int length);
// The colour setTextColor set.
void textColor(const OverlayFont* font, uint8_t& red, uint8_t& green, uint8_t& blue);
