#include <gtest/gtest.h>

#include "viewer/render/PickingLabels.h"

#include <vector>

// Label images use fonts: these run inside the GUI test main.
namespace
{

TEST(PickingLabels, SecondPickAddsDistanceAndThirdStartsOver)
{
    std::vector<PickingLabel> labels;
    AddPickToLabels(labels, {0, 0, 0, 50});
    ASSERT_EQ(labels.size(), 1u);
    AddPickToLabels(labels, {3, 4, 12, 60});
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_TRUE(labels[2].isDistance);
    EXPECT_DOUBLE_EQ(labels[2].x, 1.5);
    EXPECT_DOUBLE_EQ(labels[2].z, 6);
    EXPECT_FALSE(labels[2].image.isNull());
    // The point label names the sensor's axes (travel as y, height as z); the distance label's rows
    // follow the same naming.
    using Rows = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(labels[1].rows, (Rows{{"x", "3.000"}, {"y", "12.000"}, {"z", "4.000"}, {"i", "60.000"}}));
    EXPECT_EQ(labels[2].rows, (Rows{{"d", "13.000"}, {"dx", "3.000"}, {"dy", "12.000"}, {"dz", "4.000"}}));
    AddPickToLabels(labels, {1, 1, 1, 70});
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].intensity, 70);
}

TEST(PickingLabels, DeletingAPointTakesTheDistanceLabelButNotTheOtherWay)
{
    std::vector<PickingLabel> labels;
    AddPickToLabels(labels, {0, 0, 0, 50});
    AddPickToLabels(labels, {10, 0, 0, 60});
    const std::vector<LabelRect> rects = {{0, 0, 50, 50}, {100, 0, 150, 50}, {200, 0, 250, 50}};
    EXPECT_FALSE(MarkLabelsForDeletion(labels, rects, 225, 25)) << "distance label stays";
    EXPECT_FALSE(MarkLabelsForDeletion(labels, rects, 50, 25)) << "the edge is outside";
    EXPECT_TRUE(MarkLabelsForDeletion(labels, rects, 125, 25));
    RemoveInvisibleLabels(labels);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].intensity, 50);
    AddPickToLabels(labels, {5, 0, 0, 80});
    EXPECT_EQ(labels.size(), 3u);
}

// On a scaled display a label covers as many device pixels as the scale asks, so it reads at the
// same size as the text around it.
TEST(PickingLabels, DrawnAtTheDisplayPixelRatio)
{
    std::vector<PickingLabel> plain, scaled;
    AddPickToLabels(plain, {1, 2, 3, 4}, 1.0);
    AddPickToLabels(scaled, {1, 2, 3, 4}, 2.0);
    EXPECT_NEAR(scaled[0].image.width(), 2 * plain[0].image.width(), 2);
    EXPECT_NEAR(scaled[0].image.height(), 2 * plain[0].image.height(), 2);
}

} // namespace
