/*
 * Turns glyph outlines into display lists and prints strings by replaying them. Build feeds the
 * contours to the GLU tessellator while a list is open, so the GL calls made by its callbacks are
 * recorded instead of drawn. Print then needs no geometry, only the bytes of the text as offsets
 * from listBase. A zero listBase means nothing is built, and Print draws nothing in that state.
 */
#include "viewer/render/OutlineFont.h"

#include <GL/glew.h>
#include <GL/glu.h>
#include <cstring>
#include <deque>

namespace
{
void GLAPIENTRY TessVertex(void *data)
{
    const GLdouble *v = static_cast<const GLdouble *>(data);
    glVertex2d(v[0], v[1]);
}

// Vertices the tessellator creates where contours cross; kept until the polygon ends.
using CombinedVertices = std::deque<std::array<GLdouble, 3>>;

void GLAPIENTRY TessCombine(const GLdouble coords[3], void *[4], const GLfloat[4], void **out, void *polygonData)
{
    auto *combined = static_cast<CombinedVertices *>(polygonData);
    // A deque does not move its elements on push_back, so the pointers handed out earlier stay
    // valid.
    combined->push_back({coords[0], coords[1], coords[2]});
    *out = combined->back().data();
}

void TessellateGlyph(GLUtesselator *tess, const GlyphOutline &glyph)
{
    // The tessellator keeps pointers to the vertex data until the polygon ends.
    std::vector<GLdouble> coords;
    size_t total = 0;
    for (const auto &contour : glyph.contours)
        total += contour.size() / 2;
    // Reserving the full size keeps push_back from reallocating, which would leave the tessellator
    // with dangling pointers. Contours are flat x, y pairs: two of 8 and 6 values make 7 vertices,
    // so 21 doubles.
    coords.reserve(total * 3);
    CombinedVertices combined;
    gluTessBeginPolygon(tess, &combined);
    for (const auto &contour : glyph.contours) {
        gluTessBeginContour(tess);
        for (size_t i = 0; i + 1 < contour.size(); i += 2) {
            coords.push_back(contour[i]);
            coords.push_back(contour[i + 1]);
            coords.push_back(0.0);
            GLdouble *v = &coords[coords.size() - 3];
            // The first v is the position to tessellate, the second the pointer that comes back to
            // TessVertex.
            gluTessVertex(tess, v, v);
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
}
} // namespace

bool OutlineFont::Build(const GlyphOutlines &outlines)
{
    Release();
    metrics = outlines;
    listBase = glGenLists(256);
    if (listBase == 0)
        return false;
    GLUtesselator *tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(glBegin));
    gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(glEnd));
    gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<_GLUfuncptr>(TessVertex));
    // The _DATA form also passes the pointer given to gluTessBeginPolygon, which is how
    // TessCombine reaches its deque.
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(TessCombine));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessNormal(tess, 0, 0, 1);
    for (int c = 0; c < 256; ++c) {
        const GlyphOutline &glyph = outlines.glyphs[c];
        glNewList(listBase + c, GL_COMPILE);
        glNormal3f(0, 0, 1);
        if (!glyph.contours.empty())
            TessellateGlyph(tess, glyph);
        // Recorded for glyphs without contours too, so a blank still moves the text on.
        glTranslatef(glyph.advance, 0, 0);
        glEndList();
    }
    gluDeleteTess(tess);
    return true;
}

void OutlineFont::Release()
{
    if (listBase != 0)
        glDeleteLists(listBase, 256);
    listBase = 0;
}

void OutlineFont::Print(const char *text) const
{
    if (listBase == 0 || text == nullptr)
        return;
    const size_t length = std::strlen(text);
    // glPopAttrib restores the list base but not the matrix: this shift and the glyphs' advances
    // stay in effect after the call.
    glTranslatef(-metrics.TextWidth(text) / 2, 0, 0);
    glPushAttrib(GL_LIST_BIT);
    glListBase(listBase);
    glCallLists(static_cast<GLsizei>(length), GL_UNSIGNED_BYTE, text);
    glPopAttrib();
}
