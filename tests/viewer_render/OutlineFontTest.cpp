/*
 * Checks label glyphs first as plain outline data, then as pixels: the outlines are built from the
 * label font, handed to the GL font, printed into an offscreen buffer and read back as an image.
 * The drawing half needs a current context from Build to Release.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <QFont>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include "viewer/render/GlyphOutlines.h"
#include "viewer/render/OutlineFont.h"

namespace
{

TEST(GlyphOutlines, PrintableCharactersHaveOutlinesAndAdvances)
{
    const GlyphOutlines outlines = BuildGlyphOutlines(LabelFont());
    for (char c : std::string("XYZ0123456789.-")) {
        const GlyphOutline &glyph = outlines.glyphs[static_cast<unsigned char>(c)];
        EXPECT_FALSE(glyph.contours.empty()) << c;
        EXPECT_GT(glyph.advance, 0.2f) << c;
        EXPECT_LT(glyph.advance, 1.5f) << c;
    }
    // A space draws nothing but must still move the pen, or words would run together.
    EXPECT_TRUE(outlines.glyphs[' '].contours.empty());
    EXPECT_GT(outlines.glyphs[' '].advance, 0.0f);
    EXPECT_FLOAT_EQ(outlines.TextWidth("XY"), outlines.glyphs['X'].advance + outlines.glyphs['Y'].advance);
}

// Draws text with the outline font into an offscreen buffer: the glyphs fill pixels, centred.
TEST(OutlineFont, PrintedTextFillsPixelsCentredOnTheOrigin)
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));
    QOpenGLFramebufferObject fbo(200, 100);
    ASSERT_TRUE(fbo.bind());
    glViewport(0, 0, 200, 100);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -1, 1, -1, 1); // 50 pixels per unit
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    OutlineFont font;
    ASSERT_TRUE(font.Build(BuildGlyphOutlines(LabelFont())));
    glColor3f(1, 1, 1);
    // Lowers the text by 17.5 pixels; only its horizontal centring is checked below.
    glTranslatef(0, -0.35f, 0);
    font.Print("XYZ");
    glFinish();
    const QImage image = fbo.toImage();
    // With no lit pixel these start values would average to 100 and pass the centring check, so
    // the lower bound on lit is what catches an empty picture.
    int lit = 0, left = 200, right = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 128) {
                ++lit;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GT(lit, 300) << "text drew almost nothing";
    EXPECT_LT(lit, 200 * 100 / 2) << "text filled the whole view";
    EXPECT_NEAR((left + right) / 2.0, 100.0, 8.0) << "text not centred";
    // GL objects can only be freed while their context is current, so this comes before
    // doneCurrent.
    font.Release();
    fbo.release();
    context.doneCurrent();
}

} // namespace
