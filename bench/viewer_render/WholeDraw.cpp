// The baseline of the budget benchmark: one plain draw of every stored point in a single call, into
// an off-screen picture of the view's size, with a camera like the view's. Needs a current GL
// context (made by the caller: Qt's GL headers and GLEW stay in separate files).
#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "viewer/Data3D.h"
#include "viewer/PointColours.h"
#include "viewer/render/PointBuffer.h"

double MedianWholeDrawMs(const PointRecord *records, int count, int width, int height, int repeats)
{
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK)
        return 0;
    GLuint framebuffer = 0, colour = 0, depth = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &colour);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(width) / height, 1.0, 30000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(0, 10, -330);
    glRotated(20, 1, 0, 0);
    glRotated(-35, 0, 1, 0);
    glEnable(GL_DEPTH_TEST);
    std::vector<double> times;
    {
        PointBuffer buffer;
        const viewer::PointColours colours(count);
        buffer.Upload(records, colours.Data(), 0, static_cast<size_t>(count));
        for (int i = 0; i < repeats; ++i) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glFinish();
            const auto start = std::chrono::steady_clock::now();
            buffer.DrawSample(1, count);
            glFinish();
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}
