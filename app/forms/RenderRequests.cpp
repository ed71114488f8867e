#include "app/forms/RenderRequests.h"

#include "app/forms/Program.h"
#include "viewer/render/OpenGLThread.h"

namespace render_requests {
bool RenderThreadExists(Program &program)
{
    return program.OpenGLThread != nullptr;
}

void SetPaused(Program &program, bool paused)
{
    if (program.OpenGLThread)
        program.OpenGLThread->Paused = paused;
}

void ResetRangeReference(Program &program)
{
    if (program.OpenGLThread)
        program.OpenGLThread->SetHeightRange(0.0);
}

void Load(Program &program)
{
    if (program.OpenGLThread)
        program.OpenGLThread->SetBeginLoad("");
}

void LoadSurface(Program &program)
{
    if (program.OpenGLThread)
        program.OpenGLThread->LoadSurfaceRequested = true;
}

void Save(Program &program, bool inSensorCoordinates)
{
    if (!program.OpenGLThread)
        return;
    program.OpenGLThread->SaveInScannerCoordinates = inSensorCoordinates;
    program.OpenGLThread->SetBeginSave("");
}

void SaveSurface(Program &program)
{
    if (program.OpenGLThread)
        program.OpenGLThread->SaveSurfaceRequested = true;
}

void ExportPointCloud(Program &program)
{
    if (program.OpenGLThread)
        program.OpenGLThread->ExportRequested = true;
}

void ImportPointCloud(Program &program)
{
    if (program.OpenGLThread)
        program.OpenGLThread->ImportRequested = true;
}

void ImportStl(Program &program, const std::string &fileName)
{
    if (!program.OpenGLThread)
        return;
    // The load name carries the STL file; the request flag tells the two apart.
    program.OpenGLThread->SetBeginLoad(fileName);
    program.OpenGLThread->StlRequested = true;
}

bool SurfaceExists(Program &program)
{
    return program.Data3D.surface_generated;
}
}  // namespace render_requests
