#pragma once
#include "platform/Thread.h"

#include <string>
#include <vector>

namespace sensor3d
{

class FacetorDevice;

// Runs 3D scans (single or endless with a pause) or the camera live picture on its own thread.
// Owner: the UI thread creates, terminates and waits for it; SingleShot and CameraMode are set before
// Start. The thread writes the device's ScanRate, ScanDuration and ScanCounter; buttons and windows
// change only through hand-overs to the UI thread.
class CFacetorScanThread : public platform::CThread
{
public:
    explicit CFacetorScanThread(FacetorDevice &facetor) : CThread("facetor-scan"), device(facetor) {}
    ~CFacetorScanThread() override;

    bool SingleShot = false;
    bool CameraMode = false;
    // The camera image of the current live run; allocated when the loop starts, released when it ends.
    std::vector<unsigned char> ImageBuffer;

protected:
    void Execute() override;

private:
    void RunScans();
    void GrabAndShowCameraPicture();
    void DisableControl();
    void EnableControl();

    FacetorDevice &device;
};

} // namespace sensor3d
