// The off-screen picture the render frames draw into.
#include <GL/glew.h>

#include "viewer/render/ScenePicture.h"

#include <algorithm>

// Returning true means the picture at this size is kept and bound, so the caller may add to what
// is there. On false with a new picture the off-screen buffer is bound, but on the other false
// paths the window is the target.
bool ScenePicture::Bind(int panelWidth, int panelHeight)
{
    const int w = std::max(panelWidth, 1), h = std::max(panelHeight, 1);
    // GLEW leaves these pointers null when the driver lacks the functions. After one failure no
    // further attempt is made, because Release does not clear failed.
    if (failed || glGenFramebuffers == nullptr || glBlitFramebuffer == nullptr)
        return false;
    // Storage has a fixed size, so going from 800 x 600 to 801 x 600 discards the kept points and
    // rebuilds.
    if (framebuffer == 0 || w != width || h != height) {
        Release();
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete) {
            // Release zeroes the names, so Show returns early and leaves the window's own drawing
            // alone.
            Release();
            failed = true;
            return false;
        }
        width = w;
        height = h;
        // A new picture holds nothing yet: this frame draws it whole.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    return true;
}

void ScenePicture::Show()
{
    if (framebuffer == 0)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Both rectangles have the same size, so pixels map one to one, and depth stays behind in the
    // picture.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void ScenePicture::Release()
{
    if (framebuffer != 0)
        glDeleteFramebuffers(1, &framebuffer);
    if (colour != 0)
        glDeleteRenderbuffers(1, &colour);
    if (depth != 0)
        glDeleteRenderbuffers(1, &depth);
    // Zeroed names make a second Release harmless and make the next Bind build again.
    framebuffer = colour = depth = 0;
    width = height = 0;
}
