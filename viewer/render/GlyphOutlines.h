#pragma once
#include <array>
#include <string_view>
#include <vector>

class QFont;

// Outlines of the characters 0..255 of one font, scaled so that the font's em is one unit
// (the size outline fonts have in GL), y up. Built on the UI thread, where fonts may be used,
// and handed to the render thread, which turns them into display lists.
struct GlyphOutline {
    std::vector<std::vector<float>> contours; // closed contours, x, y pairs
    float advance = 0;                        // horizontal advance in em units
};

struct GlyphOutlines {
    std::array<GlyphOutline, 256> glyphs;

    // Width of the text in em units: the sum of the advances of its bytes.
    float TextWidth(std::string_view text) const;
};

// Bold "Comic Sans MS" like the original label font; the font system substitutes a near face
// when that one is not installed.
QFont LabelFont();
GlyphOutlines BuildGlyphOutlines(const QFont &font);
