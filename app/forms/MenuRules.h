#pragma once
#include "app/acquisition/WindowLogic.h"

// Enabling rules of the main menu, kept free of widgets so they can be checked as a table.
struct FileMenuEnabling {
    bool save3DFile;
    bool scannerSettings;
    bool save2DFile;
};

// Applied when the File menu opens: the 2D entries only for a source that delivers profiles.
inline FileMenuEnabling FileMenuRule(bool acquisitionWindowOpen, bool renderThreadExists,
                                     const acquisition::SourceLayout &source)
{
    if (!acquisitionWindowOpen)
        return {false, false, false};
    return {renderThreadExists, source.Profiles, source.Profiles};
}

// Applied when the Edit menu opens: profile sensor settings only for a running profile sensor.
inline bool EditScannerSettingsRule(bool acquisitionWindowOpen, const acquisition::SourceLayout &source)
{
    return acquisitionWindowOpen && source.SensorInfo;
}

// Encoder calibration: millimetres per count from a known movement. Returns false (nothing changes)
// when either value is 0.
inline bool CalibrateEncoderFactor(double movementMm, double encoderCount, double &factor)
{
    if (encoderCount == 0 || movementMm == 0)
        return false;
    factor = movementMm / encoderCount;
    return true;
}
