#pragma once

// The off-screen picture (colour and depth) the frames draw into and show by a blit: it keeps the
// points of earlier frames while a still view refines, so a frame adds only its new points.
// Render thread only, with the GL context current.
class ScenePicture
{
public:
    // Binds the picture for drawing, made anew at the panel's size. False when this frame must draw the
    // whole picture: a new picture holds nothing yet, or none can be made (then every frame is whole).
    bool Bind(int panelWidth, int panelHeight);
    // Copies the picture to the window's back buffer and binds the window again.
    void Show();
    void Release();

private:
    unsigned framebuffer = 0, colour = 0, depth = 0;
    int width = 0, height = 0;
    bool failed = false;
};
