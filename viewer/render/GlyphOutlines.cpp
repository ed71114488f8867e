/*
 * Turns the characters of a font into flattened contours and advances, measured in ems.
 * BuildGlyphOutlines fills the table by byte value, and TextWidth sums advances from that same
 * table, so text must be Latin-1 with one byte per character.
 */
#include "viewer/render/GlyphOutlines.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>

float GlyphOutlines::TextWidth(std::string_view text) const
{
    float width = 0;
    // Unsigned, as a signed char above 127 would give a negative index.
    for (unsigned char c : text)
        width += glyphs[c].advance;
    return width;
}

QFont LabelFont()
{
    QFont font("Comic Sans MS");
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Bold);
    font.setPixelSize(64);
    return font;
}

GlyphOutlines BuildGlyphOutlines(const QFont &font)
{
    GlyphOutlines result;
    const QFontMetricsF metrics(font);
    // One em of the font becomes one unit.
    const double scale = 1.0 / (font.pixelSize() > 0 ? font.pixelSize() : metrics.height());
    for (int c = 0; c < 256; ++c) {
        GlyphOutline &glyph = result.glyphs[c];
        const QChar ch = QChar::fromLatin1(static_cast<char>(c));
        glyph.advance = static_cast<float>(metrics.horizontalAdvance(ch) * scale);
        // Blanks and control characters keep their advance but get no contours, so a space still
        // takes up width.
        if (c < 33 || c == 127)
            continue;
        QPainterPath path;
        path.addText(0, 0, font, QString(ch));
        for (const QPolygonF &polygon : path.toSubpathPolygons()) {
            std::vector<float> contour;
            contour.reserve(static_cast<size_t>(polygon.size()) * 2);
            for (const QPointF &point : polygon) {
                contour.push_back(static_cast<float>(point.x() * scale));
                // Qt's y runs downwards, so it is negated.
                contour.push_back(static_cast<float>(-point.y() * scale));
            }
            // Six numbers are three points; fewer enclose no area.
            if (contour.size() >= 6)
                glyph.contours.push_back(std::move(contour));
        }
    }
    return result;
}
