#include "app/forms/RenderRequests.h"

#include "app/forms/Globals.h"
#include "viewer/render/OpenGLThread.h"

namespace render_requests {
bool RenderThreadExists() { return OpenGLThread != nullptr; }

void SetPaused(bool paused)
{
    if (OpenGLThread)
        OpenGLThread->Paused = paused;
}

void ResetRangeReference()
{
    if (OpenGLThread)
        OpenGLThread->SetHeightRange(0.0);
}

void Load()
{
    if (OpenGLThread)
        OpenGLThread->SetBeginLoad("");
}

void LoadSurface()
{
    if (OpenGLThread)
        OpenGLThread->LoadSurfaceRequested = true;
}

void Save(bool inSensorCoordinates)
{
    if (!OpenGLThread)
        return;
    OpenGLThread->SaveInScannerCoordinates = inSensorCoordinates;
    OpenGLThread->SetBeginSave("");
}

void SaveSurface()
{
    if (OpenGLThread)
        OpenGLThread->SaveSurfaceRequested = true;
}

void ImportStl(const std::string& fileName)
{
    if (!OpenGLThread)
        return;
    // The load name carries the STL file; the request flag tells the two apart.
    OpenGLThread->SetBeginLoad(fileName);
    OpenGLThread->StlRequested = true;
}

bool SurfaceExists() { return Data3D.surface_generated; }
}  // namespace render_requests
