#pragma once

// An integer rectangle as the forms' rectangles were kept: left, top, right, bottom.
struct TIntRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
