#pragma once
#include "platform/IntRect.h"

#include <string>

// The 3D sensor's part of the program settings: its settings file, the surface choice, the mode and
// whether scans become a surface.
// UI thread only.
struct Sensor3DSettings {
    std::string FacetorUserSettingFileName;
    int LastIndexOfSurfaceSettings = 3;
    int LastIndexOfFacetorModeForComboBox = 0;
    TIntRect FacetorROI;
    // Scans are converted into a surface instead of points.
    bool CalculateSurface = false;
};
