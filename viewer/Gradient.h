#pragma once
#include <vector>

// One colour per index, channels 0..255; R, G and B always have equal length.
struct TProgramColors {
    std::vector<int> R, G, B;

    TProgramColors() = default;
    TProgramColors(const TProgramColors &) = default;
    TProgramColors &operator=(const TProgramColors &) = default;
    TProgramColors(TProgramColors &&) noexcept = default;
    TProgramColors &operator=(TProgramColors &&) noexcept = default;

    int size() const { return static_cast<int>(R.size()); }
    void resize(int n)
    {
        R.assign(n, 0);
        G.assign(n, 0);
        B.assign(n, 0);
    }
    void clear()
    {
        R.clear();
        G.clear();
        B.clear();
    }
};

constexpr int GradientSize = 4096;
constexpr int GradientBarMaximum = 4095;

class TGradientSpace
{
public:
    // The 4096-entry rainbow: magenta, blue, cyan, green, yellow, red (five runs of 256).
    static TProgramColors CreateGradient();
};

namespace viewer
{

// The legend's table: the whole rainbow compressed into the span between the two vertical
// track bars (0..4095, start at the bottom), magenta below it and red above it.
TProgramColors MakeWindowGradient(int startPosition, int endPosition);

// Track-bar rules: the bars keep at least 10 positions apart. Each returns the corrected position
// of the bar that moved.
int CorrectStartBar(int startPosition, int endPosition);
int CorrectEndBar(int startPosition, int endPosition);

// Legend line of table entry i in a paint box of the given height (entry 0 at the bottom).
int LegendLineY(int entry, int boxHeight);

// Pen colour of table entry i as R | G << 8 | B << 16.
int LegendPenColor(const TProgramColors &table, int entry);

} // namespace viewer
