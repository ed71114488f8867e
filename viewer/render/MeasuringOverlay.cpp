// The measuring tools drawn over the finished picture of a frame.
#include <GL/glew.h>

#include "viewer/render/MeasuringOverlay.h"

#include <algorithm>

namespace
{
void Vertex(const viewer::Vec3d &p)
{
    glVertex3d(p.x, p.y, p.z);
}

// The loop closes itself, so the first corner must not be repeated at the end.
void Outline(const viewer::Vec3d *corners, int count)
{
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < count; ++i)
        Vertex(corners[i]);
    glEnd();
}

// Three crossing lines, each twice size long, along the store axes. Looking straight down one axis
// hides one line, and the other two still form a cross.
void Mark(const viewer::Vec3d &p, double size)
{
    glBegin(GL_LINES);
    glVertex3d(p.x - size, p.y, p.z);
    glVertex3d(p.x + size, p.y, p.z);
    glVertex3d(p.x, p.y - size, p.z);
    glVertex3d(p.x, p.y + size, p.z);
    glVertex3d(p.x, p.y, p.z - size);
    glVertex3d(p.x, p.y, p.z + size);
    glEnd();
}
} // namespace

// Fills the section's fields alone and leaves the other tools as they are. An invalid section only
// clears the flag; its old coordinates stay but are not drawn while the flag is off.
void PlaceSectionOverlay(MeasuringOverlay &shown, const viewer::Section &section, double cursorA, double cursorB,
                         double window)
{
    shown.SectionShown = section.Valid;
    if (!section.Valid)
        return;
    // Stays 0 for a section without points, which puts the band at height 0 of its frame.
    double height = 0;
    if (!section.Points.empty()) {
        for (const viewer::SectionPoint &sp : section.Points)
            height += sp.Height;
        height /= static_cast<double>(section.Points.size());
    }
    // The band lies evenly about the line: a Band of 10 has its edges at 5 and -5.
    const double length = section.Length, half = section.Band / 2;
    shown.SectionStart = section.At(0, 0, height);
    shown.SectionEnd = section.At(length, 0, height);
    // The corners go round the rectangle in order, as the quad drawn from them needs; swapping the
    // last two would cross its sides.
    shown.SectionCorners[0] = section.At(0, half, height);
    shown.SectionCorners[1] = section.At(length, half, height);
    shown.SectionCorners[2] = section.At(length, -half, height);
    shown.SectionCorners[3] = section.At(0, -half, height);
    const auto cursorPoint = [&](double along) {
        // Holds the mean height beforehand, so the mark stays on the band wherever the call leaves
        // h unchanged.
        double h = height;
        viewer::SectionHeightAt(section, along, window, h);
        return section.At(along, 0, h);
    };
    shown.CursorA = cursorPoint(cursorA);
    shown.CursorB = cursorPoint(cursorB);
}

// Draws the tools placed in store coordinates first, under the frame's matrices, then the drag
// under a pixel projection. The attributes and both matrices are put back at the end, but the
// matrix mode is left at modelview.
void DrawMeasuringOverlay(const MeasuringOverlay &shown, const ViewMatrices &matrices, int panelWidth, int panelHeight)
{
    if (!shown.PlaneShown && !shown.VolumeShown && !shown.SectionShown &&
        shown.DragShape == MeasuringOverlay::Drag::None)
        return;
    // These groups cover the switches, colour, line width and blend function changed below.
    // Matrices are not among them and need their own push and pop.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    // With lighting on, the colours set by glColor would not be used directly.
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixd(matrices.Projection);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(matrices.Modelview);
    glLineWidth(2.0f);

    if (shown.PlaneShown) {
        // An alpha of 0.22 leaves 78 percent of the picture beneath visible. The outline follows
        // the fill so that it is not tinted by it.
        glColor4f(0.3f, 0.6f, 1.0f, 0.22f);
        glBegin(GL_QUADS);
        for (const viewer::Vec3d &corner : shown.PlaneCorners)
            Vertex(corner);
        glEnd();
        glColor4f(0.5f, 0.8f, 1.0f, 0.9f);
        Outline(shown.PlaneCorners, 4);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBegin(GL_LINES);
        Vertex(shown.NormalFrom);
        Vertex(shown.NormalTo);
        glEnd();
    }
    if (shown.VolumeShown) {
        glColor4f(1.0f, 0.8f, 0.2f, 0.9f);
        Outline(shown.VolumeOutline.data(), static_cast<int>(shown.VolumeOutline.size()));
        glColor4f(1.0f, 0.2f, 0.2f, 0.5f);
        glBegin(GL_QUADS);
        // Each run of four corners makes one quad, so the list must hold whole cells in order; a
        // missing corner would shift all the cells after it.
        for (const viewer::Vec3d &corner : shown.EmptyCellCorners)
            Vertex(corner);
        glEnd();
    }
    if (shown.SectionShown) {
        glColor4f(1.0f, 1.0f, 1.0f, 0.18f);
        glBegin(GL_QUADS);
        for (const viewer::Vec3d &corner : shown.SectionCorners)
            Vertex(corner);
        glEnd();
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBegin(GL_LINES);
        Vertex(shown.SectionStart);
        Vertex(shown.SectionEnd);
        glEnd();
        // The marks grow with the section: a length of 100 gives arms of 2.5, and lengths below 20
        // keep 0.5 so that the marks do not vanish.
        const double size = std::max((shown.SectionEnd - shown.SectionStart).Length() / 40, 0.5);
        glColor4f(1.0f, 0.3f, 0.3f, 1.0f);
        Mark(shown.CursorA, size);
        glColor4f(0.3f, 1.0f, 0.3f, 1.0f);
        Mark(shown.CursorB, size);
    }
    // Taken off before the drag pushes its own, because OpenGL guarantees only two levels of
    // projection stack.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    if (shown.DragShape != MeasuringOverlay::Drag::None) {
        // Window pixels, y from the top.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // Bottom and top are swapped to put y = 0 at the upper edge. A panel of zero width or
        // height would be an invalid projection, hence the minimum of 1.
        glOrtho(0, std::max(panelWidth, 1), std::max(panelHeight, 1), 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glColor4f(1.0f, 1.0f, 0.3f, 1.0f);
        if (shown.DragShape == MeasuringOverlay::Drag::Rectangle) {
            // The two dragged points are opposite corners, so the loop is right whichever way the
            // drag went.
            glBegin(GL_LINE_LOOP);
            glVertex2d(shown.DragX0, shown.DragY0);
            glVertex2d(shown.DragX1, shown.DragY0);
            glVertex2d(shown.DragX1, shown.DragY1);
            glVertex2d(shown.DragX0, shown.DragY1);
            glEnd();
        } else {
            glBegin(GL_LINES);
            glVertex2d(shown.DragX0, shown.DragY0);
            glVertex2d(shown.DragX1, shown.DragY1);
            glEnd();
        }
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    glPopAttrib();
}
