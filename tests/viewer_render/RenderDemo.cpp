// Draws a demo cloud with the render thread and saves screenshots: viewer_render_demo <folder>
#include <QApplication>
#include <cmath>
#include <cstdio>

#include "RenderTestScene.h"
#include "viewer/Gradient.h"
#include "viewer/render/ViewNavigator.h"
#include "viewer/render/Viewer3DTools.h"

// Fills the scene's store with a synthetic surface, starts the render thread, then changes
// settings and camera between grabs to save three pictures: by height, with picked points, by
// intensity from above. Each Frame() call waits until pending changes are drawn, so the setup for
// a picture must come before it. The tools panel is grabbed last, after the render thread has
// stopped.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? argv[1] : ".";
    RenderTestScene scene(400000, 800, 600);
    scene.settings.GridRotation = true;
    scene.thread->SetGradient(viewer::MakeWindowGradient(4095, 0));
    scene.cloud.Appender.SetHeightRange(80);
    scene.settings.PointSize = 2;
    {
        // A wavy surface of 600 x 600 points: x along the profile, y the height, z the travel.
        std::lock_guard guard(scene.store.Lock());
        // 600 x 600 gives 360000 records, which must stay within the scene's capacity of 400000.
        int n = 0;
        for (int i = 0; i < 600; ++i)
            for (int j = 0; j < 600; ++j) {
                PointRecord &r = scene.store.points[n++];
                r = PointRecord{};
                r.x = (i - 300) * 0.5f;
                r.z = (j - 300) * 0.5f;
                // Heights run from 10 to 70, inside the colour range of 80 set above.
                r.y = 40 + 30 * std::sin(r.x / 25.0f) * std::cos(r.z / 35.0f);
                // The remainder is at most 189, so the sum peaks at 249 and fits an unsigned char.
                r.intensity = static_cast<unsigned char>(60 + (i + j) % 190);
            }
        scene.store.set_amount_of_points(n);
    }
    scene.thread->RedoColours();
    scene.thread->View().SetTranslation(0, -40, -450);
    scene.thread->View().SetRotation(30, -25);
    if (!scene.StartRendering()) {
        std::fprintf(stderr, "render thread did not start\n");
        return 1;
    }
    scene.Frame().save(folder + "/demo_height.png");

    scene.settings.PointPicking = true;
    scene.thread->View().SetMouse({400, 300});
    scene.thread->PickAtMouse();
    RenderTestScene::WaitUntil([&] { return scene.thread->PickedLabelCount() == 1; });
    scene.thread->View().SetMouse({550, 330});
    scene.thread->PickAtMouse();
    // The second pick adds two labels, its point's and the distance, so the count goes from 1 to
    // 3.
    RenderTestScene::WaitUntil([&] { return scene.thread->PickedLabelCount() == 3; });
    scene.Frame().save(folder + "/demo_picking.png");

    scene.settings.PointPicking = false;
    scene.settings.UseIntensityAsColor = true;
    scene.thread->RedoColours();
    scene.thread->View().SetRotation(0, -90);
    scene.thread->View().SetTranslation(0, 0, -700);
    scene.Frame().save(folder + "/demo_intensity_top.png");
    scene.thread->Stop();

    ViewNavigator navigator(scene.settings, [&] { return scene.thread.get(); });
    Viewer3DTools tools(scene.settings, navigator, [&] { return scene.thread.get(); });
    scene.settings.UseIntensityAsColor = false;
    scene.settings.ScrollBoxStartGradient3D = 3000;
    scene.settings.ScrollBoxEndGradient3D = 1000;
    tools.LoadFromSettings();
    tools.resize(260, 720);
    tools.show();
    // Events must run for a moment so that the panel is laid out before it is grabbed.
    RenderTestScene::Pump(100);
    tools.grab().save(folder + "/demo_tools_panel.png");
    return 0;
}
