// The 3D page's forms (navigator, tools) on a running render thread: what they ask shows in the view.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSlider>
#include <QTest>
#include <cmath>

#include "RenderTestScene.h"
#include "viewer/render/ColorLegend.h"
#include "viewer/render/RenderWindow.h"
#include "viewer/render/RenderWindowWiring.h"
#include "viewer/render/ViewNavigator.h"
#include "viewer/render/Viewer3DTools.h"

namespace
{

QPoint PanelCentre(const RenderTestScene &scene)
{
    return {scene.host.width() / 2, scene.host.height() / 2};
}

bool SameColour(Rgb a, Rgb b)
{
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}

// With the render thread running: a double-click picks the point under it, "Pivot to center of 3D
// object" moves the pivot to the cloud's centre.
TEST(FormsOnARunningView, DoubleClickPicksAndPivotGoesToTheCloudsCentre)
{
    RenderTestScene scene;
    scene.settings.PointPicking = true;
    scene.AddBlob(30, 10, 0.5f, 41, 1.0f, 120); // around the panel's centre, no record at z 0
    ViewNavigator navigator{scene.settings, [&] { return scene.thread.get(); }};
    WireRenderWindow(
        *scene.thread, navigator, [] { return 1; }, [](QPoint) {});
    ASSERT_TRUE(scene.StartRendering());
    RenderWindow *window = scene.thread->Window();
    const QPoint centre = PanelCentre(scene);
    QTest::mouseMove(window, centre);
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(RenderTestScene::WaitUntil([&] { return scene.thread->PickedLabelCount() == 1; }));

    navigator.PivotToCentre();
    ASSERT_TRUE(RenderTestScene::WaitUntil([&] { return scene.thread->View().Pivot().x != 0; }));
    const viewnav::Vec3d pivot = scene.thread->View().Pivot();
    EXPECT_NEAR(pivot.x, 30, 1e-3);
    EXPECT_NEAR(pivot.y, 10, 1e-3);
    EXPECT_NEAR(pivot.z, 0.5, 1e-3);
}

// The colour modes and the legend's bars recolour what is already on screen.
TEST(FormsOnARunningView, ColourModesAndLegendRecolourTheCloud)
{
    RenderTestScene scene;
    scene.settings.PointSize = 6;
    // Halfway up the measuring range: a colour from the middle of the legend.
    scene.cloud.Appender.SetHeightRange(40);
    scene.AddBlob(0, 20, 0, 41, 1.0f, 37);
    ViewNavigator navigator{scene.settings, [&] { return scene.thread.get(); }};
    Viewer3DTools tools{scene.settings, navigator, [&] { return scene.thread.get(); }};
    tools.LoadFromSettings();
    tools.Legend->OnGradientChanged(tools.Legend->WindowTable());
    ASSERT_TRUE(scene.StartRendering());
    const double pixelsPerUnit = (scene.host.height() / 2.0) / (300.0 * std::tan(22.5 * 3.14159265358979 / 180.0));
    const QPoint centre = PanelCentre(scene) - QPoint(0, static_cast<int>(std::lround(20 * pixelsPerUnit)));
    const Rgb byHeight = PixelAt(scene.Frame(), centre.x(), centre.y());

    ASSERT_FALSE(SameColour(byHeight, {0, 0, 0}));
    tools.CheckBoxUseIntensityAsColor->click();
    EXPECT_TRUE(SameColour(PixelAt(scene.Frame(), centre.x(), centre.y()), {37, 37, 37}));
    tools.CheckBoxUseIntensityAsColor->click();
    EXPECT_TRUE(SameColour(PixelAt(scene.Frame(), centre.x(), centre.y()), byHeight));

    tools.Legend->ScrollBoxEndGradient3D->setValue(1500);
    const Rgb moved = PixelAt(scene.Frame(), centre.x(), centre.y());
    EXPECT_FALSE(SameColour(moved, byHeight)) << moved.r << " " << moved.g << " " << moved.b;
}

} // namespace
