// Picking and the picking labels of the 3D view.
#include <GL/glew.h>
#include <GL/glu.h>

#include "viewer/render/PickingOverlay.h"

#include "viewer/Data3D.h"
#include "viewer/NearestPoint.h"

// Turns the pixel into a line of sight and looks for a record along it. The hit is copied out
// under the read guard, which ends before the label is painted, so the painting does not hold it.
// The pick history is shared and changes under the mutex; the labels belong to the render thread
// and need no lock.
bool PickingOverlay::Pick(CData3D &store, int count, ViewPixel at, const ViewMatrices &matrices, int panelHeight,
                          double pixelRatio, viewer::WorkerPool &workers)
{
    CVector3 nearPoint, farPoint;
    vectors.calc_select_line(at.x, at.y, nearPoint, farPoint, panelHeight, matrices);
    const CVector3 direction = (farPoint - nearPoint).Normalized();
    PickedPoint pick;
    {
        const CData3D::ReadGuard read(store);
        // The caller took its count under an earlier lock. The store may hold fewer records by
        // now, and the search must not run past them.
        count = std::min(count, read.Count());
        const viewer::NearestPointResult found =
            viewer::FindNearestPoint(read.Points(), count, nearPoint, direction, workers);
        if (!found.Found)
            return false;
        const PointRecord &record = read.Points()[found.Index];
        pick = {record.x, record.y, record.z, record.intensity};
    }
    {
        std::lock_guard guard(lock);
        lastPick = pick;
        recentPicks.push_back(pick);
        // Drops the oldest: picks A, B, C, D leave B, C, D.
        if (recentPicks.size() > 3)
            recentPicks.erase(recentPicks.begin());
    }
    // The label's table is painted into an image here: painting on a QImage needs no UI thread.
    AddPickToLabels(labels, pick, pixelRatio);
    // The render loop compares this count to decide whether the scene changed. Successive picks
    // take it from 0 to 1, 3, 1, 3, so each one brings a new picture.
    labelCount = static_cast<int>(labels.size());
    return true;
}

// Forgets the labels only; the last pick and the recent picks remain readable.
void PickingOverlay::Clear()
{
    labels.clear();
    labelCount = 0;
}

void PickingOverlay::RemoveDeleted()
{
    RemoveInvisibleLabels(labels);
    labelCount = static_cast<int>(labels.size());
}

PickedPoint PickingOverlay::LastPick() const
{
    std::lock_guard guard(lock);
    return lastPick;
}

std::vector<PickedPoint> PickingOverlay::RecentPicks() const
{
    std::lock_guard guard(lock);
    return recentPicks;
}

// Each label is laid out in window pixels around its projected point and then unprojected to the
// near plane, so its table keeps its pixel size at any zoom. The rectangles collected on the way
// serve the deletion click at the end.
void PickingOverlay::Draw(const ViewMatrices &matrices, int panelHeight, const ViewPixel *deleteAt)
{
    if (labels.empty())
        return;
    const int height = panelHeight;
    std::vector<CVector3> pointerAnchors;
    std::vector<LabelRect> rects;
    for (const PickingLabel &label : labels) {
        double wx, wy, wz;
        if (!TVectorOperations::Project(label.x, label.y, label.z, matrices, wx, wy, wz)) {
            // An empty rectangle keeps rects in step with labels, since MarkLabelsForDeletion
            // pairs them by index.
            rects.push_back({});
            continue;
        }
        const double W = label.image.width(), H = label.image.height();
        // Window y grows upwards here. Point 0 is the pointer's tip, 1 and 2 its base, and 3 to 6
        // the table's corners from top left, clockwise.
        const double windowPoints[7][2] = {{wx, wy},
                                           {wx + 23, wy - 15},
                                           {wx + 15, wy - 23},
                                           {wx + 15, wy - 15},
                                           {wx + 15 + W, wy - 15},
                                           {wx + 15 + W, wy - 15 - H},
                                           {wx + 15, wy - 15 - H}};
        CVector3 v[7];
        for (int i = 0; i < 7; ++i) {
            double ox = 0, oy = 0, oz = 0;
            TVectorOperations::UnProject(windowPoints[i][0], windowPoints[i][1], 0, matrices, ox, oy, oz);
            v[i] = CVector3(static_cast<float>(ox), static_cast<float>(oy), static_cast<float>(oz));
        }
        const CVector3 anchor(static_cast<float>(label.x), static_cast<float>(label.y), static_cast<float>(label.z));
        const CVector3 u = (anchor - v[3]).Normalized();
        // Points exactly on the near plane could be clipped, so they move along u, away from the
        // viewer. The table moves 0.001, the pointer's base 0.002 and its tip 0.005, which leaves
        // the table in front.
        for (int i = 3; i < 7; ++i)
            v[i] = v[i] + u / 1000.0f;
        v[0] = v[0] + u / 200.0f;
        v[1] = v[1] + u / 500.0f;
        v[2] = v[2] + u / 500.0f;
        pointerAnchors.push_back(v[0]);
        // Flipped to y from the top, as the click is given. With wx 100, wy 200, a table of 60 by
        // 50 and height 600, the rectangle is left 115, top 415, right 175, bottom 465.
        rects.push_back({wx + 15, height - (wy - 15), wx + 15 + W, height - (wy - 15 - H)});

        // The label's table as a texture on a quad just beyond the near plane.
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // QImage pads its rows to 4 bytes: 61 RGB pixels take 183 bytes, stored as 184. Another
        // alignment could skew the table.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // The default minifying filter needs mipmaps, and only level 0 is supplied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, label.image.width(), label.image.height(), 0, GL_RGB, GL_UNSIGNED_BYTE,
                     label.image.constBits());
        glBegin(GL_QUADS);
        // The image's first row is its top and goes to the table's top corners, so the image needs
        // no flipping.
        glTexCoord2f(0, 0);
        glVertex3f(v[3].x, v[3].y, v[3].z);
        glTexCoord2f(1, 0);
        glVertex3f(v[4].x, v[4].y, v[4].z);
        glTexCoord2f(1, 1);
        glVertex3f(v[5].x, v[5].y, v[5].z);
        glTexCoord2f(0, 1);
        glVertex3f(v[6].x, v[6].y, v[6].z);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glDeleteTextures(1, &texture);

        glColor3f(1, 0, 0);
        glPushMatrix();
        glTranslatef(v[0].x, v[0].y, v[0].z);
        GLUquadric *sphere = gluNewQuadric();
        gluSphere(sphere, 0.004, 10, 10);
        gluDeleteQuadric(sphere);
        glPopMatrix();
        glBegin(GL_TRIANGLES);
        glVertex3f(v[0].x, v[0].y, v[0].z);
        glVertex3f(v[1].x, v[1].y, v[1].z);
        glVertex3f(v[2].x, v[2].y, v[2].z);
        glEnd();
    }
    // Three anchors mean both points and their distance label were projected; if one failed, the
    // line is left out. Anchors 0 and 1 are the two points.
    if (pointerAnchors.size() == 3) {
        glColor3f(1, 0, 0);
        glLineWidth(2);
        glBegin(GL_LINES);
        glVertex3f(pointerAnchors[0].x, pointerAnchors[0].y, pointerAnchors[0].z);
        glVertex3f(pointerAnchors[1].x, pointerAnchors[1].y, pointerAnchors[1].z);
        glEnd();
        glLineWidth(1);
    }
    // Only marks the labels, after they have been drawn; they leave the list in RemoveDeleted.
    if (deleteAt != nullptr)
        MarkLabelsForDeletion(labels, rects, deleteAt->x, deleteAt->y);
}
