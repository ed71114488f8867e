#pragma once

// Frames per second of the frames actually drawn, from the time they took. A still view draws
// none; the rate then stays at what was last measured instead of falling to zero or counting
// pictures nobody needed.
// Owner: the render thread.
class FrameRate
{
public:
    static constexpr double WindowMs = 1000.0;

    // A frame took frameMs (with its pause before the next). Returns the new rate when a measuring
    // window is complete, else 0.
    double FrameDrawn(double frameMs)
    {
        activeMs += frameMs;
        ++frames;
        return activeMs >= WindowMs ? Finish() : 0;
    }

    // The thread waits for a change: the frames since the last window are measured on their own.
    double Pause() { return frames > 0 ? Finish() : 0; }

private:
    double Finish()
    {
        const double rate = activeMs > 0 ? frames * 1000.0 / activeMs : 0;
        activeMs = 0;
        frames = 0;
        return rate;
    }

    double activeMs = 0;
    int frames = 0;
};
