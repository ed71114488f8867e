#pragma once

// Driver of one laser profile sensor. The settings store loads and saves a few of its members
// (exposures, laser powers, search ROI, exposure automation and HDR options).
class CDaxGLScanner {
public:
    int ShutterTime = 0;
    int LaserPower = 0;
    int ShutterTime2 = 0;
    int LaserPower2 = 0;
    double SearchROI[4] = {0, 0, 0, 0};  // left, top, right, bottom in sensor pixels
    bool DoCalculateWhitness = false;
    int MaxPossibleShutterTime = 2000;
    bool ActivateHDR = false;
    bool AnalyseOnlyFirstPeakForHDR = false;
};
