// The axis triad, grid and background of the 3D view.
#include <GL/glew.h>
#include <GL/glu.h>

#include "viewer/render/SceneDecorations.h"

#include "viewer/ViewSettings.h"
#include "viewer/render/OutlineFont.h"

#include <cmath>

namespace
{
constexpr int TriadPixel = 120;
constexpr double BackgroundDistance = 20000.0 / 0.70710678118654752; // 20000 / cos 45 degrees

// A quad of 2a by 2c in the plane y = 0. The polygon mode in force at the call decides whether it
// appears filled or as an outline.
void GridSquare(double a, double c, const float colour[3])
{
    glColor3fv(colour);
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3d(-a, 0, c);
    glVertex3d(a, 0, c);
    glVertex3d(a, 0, -c);
    glVertex3d(-a, 0, -c);
    glEnd();
}
} // namespace

// Reads the matrices in force at the call, so call it while the wanted camera transform is loaded
// and a context is current.
ViewMatrices CurrentGlMatrices()
{
    ViewMatrices m;
    glGetDoublev(GL_MODELVIEW_MATRIX, m.Modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, m.Projection);
    glGetIntegerv(GL_VIEWPORT, m.Viewport);
    return m;
}

// Axis 0 turns about y with rotationX negated, axis 1 about z with its sign kept; other values add
// no rotation. Arrow undoes exactly these turns for its letters, so the two must change together.
void ApplyYaw(int autoRotationAxis, double rotationX, double autoAngle)
{
    if (autoRotationAxis == 0) {
        glRotated(-rotationX, 0, 1, 0);
        glRotated(autoAngle, 0, 1, 0);
    } else if (autoRotationAxis == 1) {
        glRotated(rotationX, 0, 0, 1);
        glRotated(autoAngle, 0, 0, 1);
    }
}

void SceneDecorations::DrawAxisTriad(const TRotationPair &rotation, double autoAngle, int panelHeight)
{
    const ViewMatrices m = CurrentGlMatrices();
    CVector3 nearPoint, farPoint;
    vectors.calc_select_line(TriadPixel, TriadPixel, nearPoint, farPoint, panelHeight, m);
    // Three points of the plane z = -50, in the coordinates of the modelview matrix current at the
    // call. Where the line through the fixed pixel meets it, the triad is placed.
    CVector3 a(0, 0, -50), b(1, 0, -50), c(0, 1, -50), at;
    // Leaves before glPushMatrix, so the matrix stack stays balanced.
    if (!vectors.intersect_triangle_line_infinity(a, b, c, nearPoint, farPoint, at))
        return;
    glPushMatrix();
    glTranslatef(at.x, at.y, at.z);
    // Only the view's rotation is applied here, so the triad shows the orientation.
    glRotated(-rotation.y, 1, 0, 0);
    ApplyYaw(settings.AutoRotAxis, rotation.x, autoAngle);
    // The last component 0 makes this a directional light. GL transforms it by the modelview
    // matrix of this moment, including the rotations just applied.
    const GLfloat light[] = {nearPoint.x, nearPoint.y, nearPoint.z, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // Lets the glColor calls in DrawAxes set the material; with lighting on they would otherwise
    // have no effect.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    DrawAxes(3.0, rotation, autoAngle);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
    glPopMatrix();
}

void SceneDecorations::DrawAxes(double size, const TRotationPair &rotation, double autoAngle)
{
    glPushMatrix();
    glColor3ub(255, 0, 0);
    Arrow({0, 0, 0}, {size, 0, 0}, 0.05, "X", rotation, autoAngle);
    glPopMatrix();
    glPushMatrix();
    glColor3ub(0, 0, 255);
    // The labels differ from GL's axes: Z is drawn along -y, and Y below along +z.
    Arrow({0, 0, 0}, {0, -size, 0}, 0.05, "Z", rotation, autoAngle);
    glPopMatrix();
    glPushMatrix();
    glColor3ub(0, 255, 0);
    Arrow({0, 0, 0}, {0, 0, size}, 0.05, "Y", rotation, autoAngle);
    glPopMatrix();
}

void SceneDecorations::Arrow(const viewnav::Vec3d &from, const viewnav::Vec3d &to, double radius, const char *label,
                             const TRotationPair &rotation, double autoAngle)
{
    const double dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);

    glPushMatrix();
    glTranslated(to.x, to.y, to.z);
    // Moves the letter half a unit beyond the tip. One direction is picked and its sign is fixed,
    // which suits the three arrows of DrawAxes: Z points to -y, hence -0.5.
    if (dy != 0)
        glTranslated(0, -0.5, 0);
    else if (dx != 0)
        glTranslated(0.5, 0, 0);
    else
        glTranslated(0, 0, 0.5);
    // The letter turns back against the camera, so it always faces the operator.
    if (settings.AutoRotAxis == 1) {
        glRotated(-rotation.x, 0, 0, 1);
        glRotated(-autoAngle, 0, 0, 1);
    } else if (settings.AutoRotAxis == 0) {
        glRotated(rotation.x, 0, 1, 0);
        glRotated(-autoAngle, 0, 1, 0);
    }
    // Undone last because DrawAxisTriad applies it first; the product of all turns is then the
    // identity.
    glRotated(rotation.y, 1, 0, 0);
    if (font != nullptr)
        font->Print(label);
    glPopMatrix();

    constexpr double RadToDeg = 180.0 / 3.14159265358979323846;
    glPushMatrix();
    glTranslated(from.x, from.y, from.z);
    // Turns the cylinder's own +z axis onto the arrow. For (0, -3, 0) the angles are -90 and 90:
    // the second call acts first and takes +z to +x, then this one takes +x to -y.
    glRotated(std::atan2(dy, dx) * RadToDeg, 0, 0, 1);
    glRotated(std::atan2(std::sqrt(dx * dx + dy * dy), dz) * RadToDeg, 0, 1, 0);
    const double head = 4 * radius;
    GLUquadric *quadric = gluNewQuadric();
    gluQuadricNormals(quadric, GLU_SMOOTH);
    // With length 3 and radius 0.05 the shaft runs from 0 to 2.8, and the cone, 0.25 long, from
    // there to 3.05.
    glTranslated(0, 0, length - head);
    gluCylinder(quadric, 3 * radius, 0, 5 * radius, 8, 1);
    glTranslated(0, 0, -(length - head));
    gluCylinder(quadric, radius, radius, length - head, 8, 1);
    gluDeleteQuadric(quadric);
    glPopMatrix();
}

void SceneDecorations::DrawGrid()
{
    const float gridColour[3] = {0.047f, 0.478f, 0.8f};
    // Ten concentric squares with half sides 10, 110, up to 910.
    for (int s = 10; s < 1000; s += 100)
        GridSquare(s, s, gridColour);
}

// The matrices must be those GL draws with, or the quad will not line up with the panel's corners.
void SceneDecorations::DrawBackground(const ViewMatrices &matrices, int panelWidth, int panelHeight)
{
    const int w = panelWidth, h = panelHeight;
    const int corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const GLubyte colours[4][3] = {{10, 101, 150}, {10, 101, 150}, {0, 0, 0}, {0, 0, 0}};
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        CVector3 nearPoint, farPoint;
        vectors.calc_select_line(corners[i][0], corners[i][1], nearPoint, farPoint, h, matrices);
        // Puts each vertex the same distance along its corner's line, about 28284 units, so the
        // quad covers the panel from whatever viewpoint. The far plane has to lie behind it, or it
        // is clipped.
        const CVector3 point = nearPoint + (farPoint - nearPoint).Normalized() * static_cast<float>(BackgroundDistance);
        // Corners 0 and 1 share the blue and 2 and 3 the black, so smooth shading blends along the
        // panel's height.
        glColor3ubv(colours[i]);
        glVertex3f(point.x, point.y, point.z);
    }
    glEnd();
}
