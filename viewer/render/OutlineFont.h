#pragma once
#include "viewer/render/GlyphOutlines.h"

// The 256 glyphs of GlyphOutlines as filled polygons in GL display lists; each list draws its
// glyph and moves on by its advance. Render thread only (needs the current GL context).
class OutlineFont
{
public:
    ~OutlineFont() { Release(); }
    // Creates the 256 lists; returns false when GL has no lists left.
    bool Build(const GlyphOutlines &outlines);
    void Release();
    bool Built() const { return listBase != 0; }
    unsigned ListBase() const { return listBase; }
    // Draws the text centred on the current origin along x, one em high.
    void Print(const char *text) const;

private:
    unsigned listBase = 0;
    GlyphOutlines metrics;
};
