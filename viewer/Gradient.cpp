/*
 * Builds the colour tables of the legend and holds the small rules around them. CreateGradient
 * makes the full rainbow; MakeWindowGradient calls it, squeezes the result between the two bar
 * positions and paints both ends in solid colours. The functions keep no state and work from their
 * arguments and the size constants alone.
 */
#include "viewer/Gradient.h"

#include <algorithm>
#include <cmath>

TProgramColors TGradientSpace::CreateGradient()
{
    constexpr int RunLength = 256;
    constexpr int Runs = 5;
    int runR[Runs * RunLength], runG[Runs * RunLength], runB[Runs * RunLength];
    for (int k = 0; k < RunLength; ++k) {
        const int up = k, down = 255 - k;
        auto set = [&](int run, int r, int g, int b) {
            runR[run * RunLength + k] = r;
            runG[run * RunLength + k] = g;
            runB[run * RunLength + k] = b;
        };
        set(0, down, 0, 255); // magenta to blue
        set(1, 0, up, 255);   // blue to cyan
        set(2, 0, 255, down); // cyan to green
        set(3, up, 255, 0);   // green to yellow
        set(4, 255, down, 0); // yellow to red
    }
    TProgramColors table;
    table.resize(GradientSize);
    // 4096 entries over 1280 colours give a step of 3.2, so a colour repeats three or four times;
    // entry 4095 maps to 4095 / 3.2 = 1279, the last red.
    const double step = static_cast<double>(GradientSize) / (Runs * RunLength);
    for (int k = 0; k < GradientSize; ++k) {
        const int run = std::min(static_cast<int>(k / step), Runs * RunLength - 1);
        table.R[k] = runR[run];
        table.G[k] = runG[run];
        table.B[k] = runB[run];
    }
    return table;
}

namespace viewer
{

TProgramColors MakeWindowGradient(int startPosition, int endPosition)
{
    const TProgramColors rainbow = TGradientSpace::CreateGradient();
    TProgramColors window;
    window.resize(GradientSize);
    const int n = GradientSize;
    // Positions run against table entries: position 4095 is entry 0. Bars at 3095 and 1095 give a
    // = 1000.2 and b = 3000.7.
    const double a = static_cast<double>(GradientBarMaximum - startPosition) * n / GradientBarMaximum;
    const double b = static_cast<double>(GradientBarMaximum - endPosition) * n / GradientBarMaximum;
    const double width = std::fabs(a - b);
    if (width > 0.0) {
        const double step = n / width;
        for (int i = 0; i < n; ++i) {
            const int k = static_cast<int>(a + i / step);
            if (k < 0 || k >= n)
                continue; // bars outside their range: draw what fits
            window.R[k] = rainbow.R[i];
            window.G[k] = rainbow.G[i];
            window.B[k] = rainbow.B[i];
        }
    }
    // The solid ends come after the rainbow, and they alone fill the table when the bars coincide
    // and the width is 0.
    for (int i = 0; i < n && i < a; ++i) {
        window.R[i] = 255;
        window.G[i] = 0;
        window.B[i] = 255;
    }
    for (int i = std::max(static_cast<int>(b), 0); i < n; ++i) {
        window.R[i] = 255;
        window.G[i] = 0;
        window.B[i] = 0;
    }
    return window;
}

int CorrectStartBar(int startPosition, int endPosition)
{
    // With the end bar at 2000, a start of 2005 becomes 2010. Clamping last keeps the result on
    // the bar.
    if (endPosition + 10 >= startPosition)
        startPosition = endPosition + 10;
    return std::clamp(startPosition, 0, GradientBarMaximum);
}

int CorrectEndBar(int startPosition, int endPosition)
{
    if (endPosition >= startPosition - 10)
        endPosition = startPosition - 10;
    return std::clamp(endPosition, 0, GradientBarMaximum);
}

int LegendLineY(int entry, int boxHeight)
{
    if (boxHeight <= 0)
        return 0;
    // A box 512 high puts 8 entries on a line: entry 0 lands on 512, entry 4095 on 1.
    const double ratio = static_cast<double>(GradientSize) / boxHeight;
    return boxHeight - static_cast<int>(entry / ratio);
}

int LegendPenColor(const TProgramColors &table, int entry)
{
    if (entry < 0 || entry >= table.size())
        return 0;
    return table.R[entry] | table.G[entry] << 8 | table.B[entry] << 16;
}

} // namespace viewer
