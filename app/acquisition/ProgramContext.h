#pragma once
#include "sensor3d/forms/FacetorControlPanel.h"

#include <functional>

class CDaxGLScanner;
class CData3D;
class TOpenGLThread;
class TProgramSettings;
namespace viewer
{
class CloudSession;
}

namespace acquisition
{

// The acquisition window's one connection into the rest of the program: the records it reads and
// writes, the render-thread slot, and the few things it asks of other forms. The program makes it; the
// window and its threads keep it, so they need no program object.
// Owner: the UI thread; every reference outlives the window.
struct ProgramContext {
    TProgramSettings &Settings;
    CData3D &Data3D;
    viewer::CloudSession &Cloud;
    // The render thread; null while the window is closed.
    TOpenGLThread *&OpenGLThread;
    // The profile sensor's driver: its ranges for the 2D axes, the sensor outline and the 2D save.
    CDaxGLScanner &ProfileSensor;
    // The 3D-sensor controls' device, settings model and dialogs; a null device while they do not exist.
    std::function<sensor3d::FacetorControlPanel::Links()> Sensor3DLinks;
    std::function<bool()> Sensor3DOpen;
    // The 3D sensor's camera window is showing: the wheel is its own then.
    std::function<bool()> CameraWindowShowing;
};

} // namespace acquisition
