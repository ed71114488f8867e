/*
 * Checks the viewer's mouse picking in three steps: the plane and matrix arithmetic, the ray from
 * a pixel, and the search for the record closest to that ray. The projection tests share one
 * synthetic camera, so expected pixels follow from 45 degrees, 800 x 600 and a distance of 500 mm.
 * The search tests place records around a line along -z, where the distance is plain x/y geometry,
 * and then require the pooled search to give the same index and distance as a single pass. Ties
 * and NaN records are pinned because the order of comparison decides them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "TestPoints.h"
#include "viewer/NearestPoint.h"
#include "viewer/VectorOperations.h"
#include "viewer/WorkerPool.h"

using namespace viewer;
using viewer_test::At;

namespace
{
// gluPerspective(45, aspect, 1, 30000) in column-major order.
ViewMatrices Perspective(int width, int height)
{
    ViewMatrices m;
    // Half of the 45 degree opening is 22.5, hence 360 in the divisor; f is about 2.414, and at
    // 800 x 600 the x scale becomes 2.414 / 1.333 = 1.811.
    const double f = 1.0 / std::tan(45.0 * M_PI / 360.0), aspect = double(width) / height;
    const double zNear = 1.0, zFar = 30000.0;
    double p[16] = {f / aspect,
                    0,
                    0,
                    0,
                    0,
                    f,
                    0,
                    0,
                    0,
                    0,
                    (zFar + zNear) / (zNear - zFar),
                    -1,
                    0,
                    0,
                    2 * zFar * zNear / (zNear - zFar),
                    0};
    std::copy(p, p + 16, m.Projection);
    // Element 14 is the z translation in column-major order, so the world origin lands at eye z =
    // -500.
    m.Modelview[14] = -500.0; // camera 500 mm in front of the origin
    m.Viewport[2] = width;
    m.Viewport[3] = height;
    return m;
}
} // namespace

TEST(VectorOperations, PlaneHitAndNormal)
{
    TVectorOperations ops;
    CVector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), out;
    // From z = 10 to 5 the line needs as much again to reach z = 0. The hit (2, 3, 0) also lies
    // outside the triangle, since 2 + 3 > 1: the three points define a plane, not a bounded patch.
    ASSERT_TRUE(ops.intersect_triangle_line_infinity(a, b, c, CVector3(2, 3, 10), CVector3(2, 3, 5), out));
    EXPECT_FLOAT_EQ(out.x, 2);
    EXPECT_FLOAT_EQ(out.y, 3);
    EXPECT_FLOAT_EQ(out.z, 0) << "the line is infinite: the hit lies beyond q";
    EXPECT_FALSE(ops.intersect_triangle_line_infinity(a, b, c, CVector3(0, 0, 1), CVector3(5, 5, 1), out))
        << "parallel";
    CVector3 n = ops.GetNormal(a, b, c);
    EXPECT_FLOAT_EQ(std::fabs(n.z), 1.0f);
    // Three points on one line give a zero cross product. The normal must then stay zero, as
    // dividing by its length would yield NaN.
    CVector3 d1(1, 1, 1), d2(2, 2, 2), d3(3, 3, 3);
    CVector3 zero = ops.GetNormal(d1, d2, d3);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.Length(), 0.0f);
    EXPECT_FALSE(ops.intersect_triangle_line_infinity(d1, d2, d3, a, b, out)) << "degenerate plane";
}

TEST(VectorOperations, ProjectAndUnprojectAreInverse)
{
    const ViewMatrices m = Perspective(800, 600);
    double wx, wy, wz, ox, oy, oz;
    ASSERT_TRUE(TVectorOperations::Project(12.5, -30.0, 40.0, m, wx, wy, wz));
    ASSERT_TRUE(TVectorOperations::UnProject(wx, wy, wz, m, ox, oy, oz));
    // At eye distance 460 the normalised depth is already about 0.996, so small depth errors grow
    // on the way back; z is the sensitive coordinate here.
    EXPECT_NEAR(ox, 12.5, 1e-6);
    EXPECT_NEAR(oy, -30.0, 1e-6);
    EXPECT_NEAR(oz, 40.0, 1e-6);
    ASSERT_TRUE(TVectorOperations::Project(0, 0, 0, m, wx, wy, wz));
    EXPECT_DOUBLE_EQ(wx, 400.0);
    EXPECT_DOUBLE_EQ(wy, 300.0);
}

TEST(VectorOperations, SelectLinePassesThroughThePixel)
{
    const ViewMatrices m = Perspective(800, 600);
    TVectorOperations ops;
    CVector3 nearPoint, farPoint;
    // Pixel (400, 299) from the top is window row 300: the centre, looking down -z.
    ops.calc_select_line(400, 299, nearPoint, farPoint, 600, m);
    EXPECT_NEAR(nearPoint.x, 0, 1e-3);
    EXPECT_NEAR(farPoint.x, 0, 1e-2);
    EXPECT_NEAR(farPoint.y, 0, 1e-2);
    EXPECT_GT(nearPoint.z, farPoint.z);
    // The plane z = 0 through a pixel right of the centre is hit right of the origin.
    CVector3 nearOut;
    // The plane is 500 mm away, where half the window's width covers 500 * 0.4142 * 1.333 = 276
    // mm; 100 of 400 pixels right of the centre is therefore a hit near x = 69.
    CVector3 hit =
        ops.Get3DMouseCoordinates(CVector3(0, 0, 0), CVector3(1, 0, 0), CVector3(0, 1, 0), 500, 299, 600, &nearOut, m);
    EXPECT_GT(hit.x, 0.0f);
    EXPECT_NEAR(hit.z, 0.0f, 1e-3);
    EXPECT_NEAR(nearOut.z, nearPoint.z, 1e-3);
    // A plane seen edge-on is missed: both results zero.
    hit =
        ops.Get3DMouseCoordinates(CVector3(0, 0, 0), CVector3(0, 0, 1), CVector3(0, 1, 0), 400, 299, 600, &nearOut, m);
    // The plane here is x = 0 and the central ray runs inside it. nearOut still held the previous
    // near point, so its zero proves that a miss overwrites it.
    EXPECT_EQ(hit.Length(), 0.0f);
    EXPECT_EQ(nearOut.Length(), 0.0f);
}

TEST(NearestPoint, DistanceToTheLine)
{
    CVector3 start(0, 0, 0), end(0, 0, -1), dir(0, 0, -1);
    float x = 3, y = 4, z = -100;
    double d = 0;
    // The line is the z axis, so z = -100 drops out and sqrt(9 + 16) = 5 remains.
    get_distance_from_point_till_mouse(start, end, dir, x, y, z, d);
    EXPECT_DOUBLE_EQ(d, 5.0);
}

TEST(NearestPoint, TieGoesToTheLowerSlice)
{
    // 300 records on 30 workers: slices of 10. Two records at distance 1 in slices 3 and 20.
    std::vector<PointRecord> cloud(300, At(100, 100, 0));
    cloud[35] = At(1, 0, -50);
    cloud[205] = At(0, 1, -70);
    WorkerPool pool(30);
    // Workers may finish in any order, so the merge has to settle the tie by index and not by
    // arrival.
    NearestPointResult r = FindNearestPoint(cloud.data(), 300, CVector3(0, 0, 0), CVector3(0, 0, -1), pool);
    ASSERT_TRUE(r.Found);
    EXPECT_EQ(r.Index, 35);
    EXPECT_DOUBLE_EQ(r.Distance, 1.0);
    // Inside one slice the first of equal records wins as well.
    cloud[36] = At(-1, 0, 10);
    EXPECT_EQ(FindNearestPoint(cloud.data(), 300, CVector3(0, 0, 0), CVector3(0, 0, -1), pool).Index, 35);
}

TEST(NearestPoint, AnyNonEmptyStoreYieldsAPickAndEmptyNone)
{
    WorkerPool pool(30);
    // About 1.4 million mm off the line and still picked: the search has no distance limit.
    std::vector<PointRecord> cloud = {At(1e6f, 1e6f, 0)};
    NearestPointResult r = FindNearestPoint(cloud.data(), 1, CVector3(0, 0, 0), CVector3(0, 0, -1), pool);
    EXPECT_TRUE(r.Found);
    EXPECT_EQ(r.Index, 0);
    EXPECT_FALSE(FindNearestPoint(cloud.data(), 0, CVector3(0, 0, 0), CVector3(0, 0, -1), pool).Found);
    // A record without coordinates (NaN) never keeps the pick.
    std::vector<PointRecord> withNaN = {At(NAN, 0, 0), At(5, 0, 0)};
    // Comparisons with NaN are false, so a NaN distance taken as the first best would never be
    // replaced.
    EXPECT_EQ(NearestPointInRange(withNaN.data(), 0, 2, CVector3(0, 0, 0), CVector3(0, 0, -1)).Index, 1);
    std::vector<PointRecord> nanFirstInBlock(600, At(50, 0, 0));
    nanFirstInBlock[1] = At(NAN, 0, 0);   // first record of the first block
    nanFirstInBlock[257] = At(NAN, 0, 0); // first record of the second block
    nanFirstInBlock[300] = At(2, 0, 0);
    EXPECT_EQ(NearestPointInRange(nanFirstInBlock.data(), 0, 600, CVector3(0, 0, 0), CVector3(0, 0, -1)).Index, 300);
}

TEST(NearestPoint, PoolAgreesWithOnePass)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-500, 500);
    // 20011 does not divide by 7, so the slices cannot all be equal.
    std::vector<PointRecord> cloud(20011);
    for (auto &p : cloud)
        p = At(u(rng), u(rng), u(rng));
    WorkerPool pool(7);
    for (int k = 0; k < 5; ++k) {
        CVector3 start(u(rng), u(rng), 1000), dir = CVector3(u(rng) / 1000, u(rng) / 1000, -1).Normalized();
        NearestPointResult one = NearestPointInRange(cloud.data(), 0, int(cloud.size()), start, dir);
        NearestPointResult many = FindNearestPoint(cloud.data(), int(cloud.size()), start, dir, pool);
        EXPECT_EQ(one.Index, many.Index);
        // Exact equality is intended: where the slices begin must not change the arithmetic for a
        // record.
        EXPECT_EQ(one.Distance, many.Distance);
    }
}
