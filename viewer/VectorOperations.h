#pragma once
#include <cmath>

// Three floats; points and directions of the 3D view.
struct CVector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    CVector3() = default;
    CVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    CVector3 operator+(const CVector3 &o) const { return {x + o.x, y + o.y, z + o.z}; }
    CVector3 operator-(const CVector3 &o) const { return {x - o.x, y - o.y, z - o.z}; }
    CVector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    CVector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    float Dot(const CVector3 &o) const { return x * o.x + y * o.y + z * o.z; }
    CVector3 Cross(const CVector3 &o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    // Unit vector; the zero vector when the length is 0.
    CVector3 Normalized() const
    {
        float l = Length();
        return l > 0.0f ? CVector3(x / l, y / l, z / l) : CVector3();
    }
};

// The matrices and viewport of one frame, as saved by the render thread (column-major like GL).
struct ViewMatrices {
    double Modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double Projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int Viewport[4] = {0, 0, 1, 1};
};

// Screen-ray operations of the 3D view. Same arithmetic as gluProject / gluUnProject, over the
// matrices passed in, so it runs on any thread and without a GL context.
class TVectorOperations
{
public:
    // Window coordinates of an object point; false when the point projects to w = 0.
    static bool Project(double objX, double objY, double objZ, const ViewMatrices &m, double &winX, double &winY,
                        double &winZ);
    // Object coordinates of a window point; false when the matrices are singular.
    static bool UnProject(double winX, double winY, double winZ, const ViewMatrices &m, double &objX, double &objY,
                          double &objZ);

    // The line of sight through pixel (x, y) counted from the top-left corner: near point at window
    // depth -1, far point at depth 1.
    void calc_select_line(int x, int y, CVector3 &nearPoint, CVector3 &farPoint, int height,
                          const ViewMatrices &m) const;

    // Where the line of sight through (px, py) meets the plane of (a, b, c); nearOut = the ray's
    // near point. Both (0, 0, 0) when it misses.
    CVector3 Get3DMouseCoordinates(CVector3 a, CVector3 b, CVector3 c, int px, int py, int height, CVector3 *nearOut,
                                   const ViewMatrices &m) const;

    // Intersection of the infinite line through p and q with the plane of (a, b, c).
    bool intersect_triangle_line_infinity(CVector3 a, CVector3 b, CVector3 c, CVector3 p, CVector3 q,
                                          CVector3 &out) const;

    // Normalised cross product of (a - b) and (a - c); zero when degenerate.
    CVector3 GetNormal(CVector3 &a, CVector3 &b, CVector3 &c) const;
};
