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

} // namespace
