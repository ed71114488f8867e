#pragma once

// Enabling rules of the main menu, kept free of widgets so they can be checked as a table.
struct FileMenuEnabling {
    bool save3DFile;
    bool scannerSettings;
    bool save2DFile;
};

// Applied when the File menu opens. SelectedSource 1 (3D sensor) has no 2D data and no profile settings.
inline FileMenuEnabling FileMenuRule(bool acquisitionWindowOpen, bool renderThreadExists, int selectedSource)
{
    if (!acquisitionWindowOpen)
        return {false, false, false};
    const bool profileData = selectedSource != 1;
    return {renderThreadExists, profileData, profileData};
}

// Applied when the Edit menu opens: profile sensor settings only for a running profile sensor.
inline bool EditScannerSettingsRule(bool acquisitionWindowOpen, int selectedSource)
{
    return acquisitionWindowOpen && selectedSource == 0;
}

// Encoder calibration: millimetres per count from a known movement. Returns false (nothing changes)
// when either value is 0.
inline bool CalibrateEncoderFactor(double movementMm, double encoderCount, double& factor)
{
    if (encoderCount == 0 || movementMm == 0)
        return false;
    factor = movementMm / encoderCount;
    return true;
}
