/*
 * Converts points between object and window coordinates and finds where the line of sight through
 * a pixel meets a plane. Projecting applies the modelview matrix, then the projection, then the
 * divide by w and the viewport scaling; unprojecting inverts the combined matrix and runs those
 * steps backwards. Picking unprojects one pixel at two depths and intersects the line through both
 * results with the plane of three points. Nothing is kept between calls, as matrices and viewport
 * come in as arguments.
 */
#include "viewer/VectorOperations.h"

namespace
{

// out = m * in, column-major 4x4 like GL.
void MultiplyMatrixVector(const double m[16], const double in[4], double out[4])
{
    // Element (row i, column c) is m[c * 4 + i]. The input is still read after out[0] is written,
    // so in and out must be different arrays.
    for (int i = 0; i < 4; ++i)
        out[i] = in[0] * m[0 * 4 + i] + in[1] * m[1 * 4 + i] + in[2] * m[2 * 4 + i] + in[3] * m[3 * 4 + i];
}

// r = a * b, column-major.
void MultiplyMatrices(const double a[16], const double b[16], double r[16])
{
    // Here i is the column and j the row of the result. Applied to a vector, the product acts as b
    // first and a second; r must not overlap a or b.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = b[i * 4 + 0] * a[0 * 4 + j] + b[i * 4 + 1] * a[1 * 4 + j] + b[i * 4 + 2] * a[2 * 4 + j] +
                           b[i * 4 + 3] * a[3 * 4 + j];
}

// Inverse by cofactors; false when singular.
bool InvertMatrix(const double m[16], double out[16])
{
    // Collects the transposed cofactors, still unscaled. For twice the identity, inv[0] is 2 * 2 *
    // 2 = 8, the determinant is 2 * 8 = 16 and out[0] becomes 8 / 16 = 0.5.
    double inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Returning before the copy leaves out untouched for a singular matrix.
    if (det == 0.0)
        return false;
    det = 1.0 / det;
    for (int i = 0; i < 16; ++i)
        out[i] = inv[i] * det;
    return true;
}

} // namespace

bool TVectorOperations::Project(double objX, double objY, double objZ, const ViewMatrices &m, double &winX,
                                double &winY, double &winZ)
{
    double in[4] = {objX, objY, objZ, 1.0}, eye[4], clip[4];
    MultiplyMatrixVector(m.Modelview, in, eye);
    MultiplyMatrixVector(m.Projection, eye, clip);
    if (clip[3] == 0.0)
        return false;
    // Stops before clip[3], since all three divisions need the same w. The result maps -1..1 to
    // 0..1, so a point in the middle of an 800 wide viewport starting at 0 gets winX = 0.5 * 800 =
    // 400.
    for (int i = 0; i < 3; ++i)
        clip[i] = clip[i] / clip[3] * 0.5 + 0.5;
    winX = clip[0] * m.Viewport[2] + m.Viewport[0];
    winY = clip[1] * m.Viewport[3] + m.Viewport[1];
    winZ = clip[2];
    return true;
}

bool TVectorOperations::UnProject(double winX, double winY, double winZ, const ViewMatrices &m, double &objX,
                                  double &objY, double &objZ)
{
    double product[16], inverse[16];
    // Projection goes first because the modelview has to act on the point before it.
    MultiplyMatrices(m.Projection, m.Modelview, product);
    if (!InvertMatrix(product, inverse) || m.Viewport[2] == 0 || m.Viewport[3] == 0)
        return false;
    // Undoes the viewport mapping: 400 in an 800 wide viewport starting at 0 gives 0.5 * 2 - 1 =
    // 0.
    double in[4] = {(winX - m.Viewport[0]) / m.Viewport[2] * 2.0 - 1.0,
                    (winY - m.Viewport[1]) / m.Viewport[3] * 2.0 - 1.0, winZ * 2.0 - 1.0, 1.0};
    double out[4];
    MultiplyMatrixVector(inverse, in, out);
    if (out[3] == 0.0)
        return false;
    objX = out[0] / out[3];
    objY = out[1] / out[3];
    objZ = out[2] / out[3];
    return true;
}

void TVectorOperations::calc_select_line(int x, int y, CVector3 &nearPoint, CVector3 &farPoint, int height,
                                         const ViewMatrices &m) const
{
    // Pixel rows count down from the top, window rows up from the bottom: with height 600, y = 0
    // becomes 599 and y = 599 becomes 0.
    const double winX = x, winY = static_cast<double>(height) - y - 1;
    double ox = 0, oy = 0, oz = 0;
    UnProject(winX, winY, -1.0, m, ox, oy, oz);
    nearPoint = CVector3(static_cast<float>(ox), static_cast<float>(oy), static_cast<float>(oz));
    // Cleared because a failed UnProject leaves its outputs alone. With a singular matrix both
    // points are therefore zero, which the intersection reports as a miss.
    ox = oy = oz = 0;
    UnProject(winX, winY, 1.0, m, ox, oy, oz);
    farPoint = CVector3(static_cast<float>(ox), static_cast<float>(oy), static_cast<float>(oz));
}

CVector3 TVectorOperations::Get3DMouseCoordinates(CVector3 a, CVector3 b, CVector3 c, int px, int py, int height,
                                                  CVector3 *nearOut, const ViewMatrices &m) const
{
    CVector3 nearPoint, farPoint, hit;
    calc_select_line(px, py, nearPoint, farPoint, height, m);
    if (intersect_triangle_line_infinity(a, b, c, nearPoint, farPoint, hit)) {
        if (nearOut)
            *nearOut = nearPoint;
        return hit;
    }
    if (nearOut)
        *nearOut = CVector3();
    return CVector3();
}

bool TVectorOperations::intersect_triangle_line_infinity(CVector3 a, CVector3 b, CVector3 c, CVector3 p, CVector3 q,
                                                         CVector3 &out) const
{
    const CVector3 n = GetNormal(a, b, c);
    const float f = n.Dot(p - a);
    const float o = n.Dot(q - a);
    // Equal distances mean the line runs parallel to the plane or within it, p equals q, or the
    // triangle has no area and its normal is zero.
    if (f == o)
        return false;
    // Signed distances 2 at p and -6 at q give t = -2 / -8 = 0.25, a quarter of the way. t is not
    // limited to 0..1, nor the hit to the triangle's inside.
    const float t = -f / (o - f);
    out = p + (q - p) * t;
    return true;
}

CVector3 TVectorOperations::GetNormal(CVector3 &a, CVector3 &b, CVector3 &c) const
{
    // Swapping b and c flips the normal, but the intersection stays the same because both
    // distances change sign together.
    return (a - b).Cross(a - c).Normalized();
}
