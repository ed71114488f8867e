/*
 * Translates the main window's commands into calls on the render thread, the cloud and the
 * file-request service. Pausing and the range reference act only while a render thread exists.
 * File commands fill a fresh viewer::FileRequests and hand it to ServeFileRequests.
 */
#include "app/forms/RenderRequests.h"

#include "app/forms/FileRequests.h"
#include "app/forms/Program.h"
#include "viewer/FileRequests.h"
#include "viewer/render/OpenGLThread.h"

namespace render_requests
{
bool RenderThreadExists(Program &program)
{
    return program.OpenGLThread != nullptr;
}

void SetPaused(Program &program, bool paused)
{
    if (program.OpenGLThread)
        program.OpenGLThread->SetPaused(paused);
}

void ResetRangeReference(Program &program)
{
    // The thread pointer only gates this call; the value itself goes to the cloud's appender.
    if (program.OpenGLThread)
        program.Cloud.Appender.SetHeightRange(0.0);
}

namespace
{
// The member pointer selects the one flag to raise, so each call carries a single request and
// nothing left over from an earlier one.
void Serve(Program &program, bool viewer::FileRequests::*request, bool inSensorCoordinates = false)
{
    viewer::FileRequests requests;
    requests.*request = true;
    requests.SaveInScannerCoordinates = inSensorCoordinates;
    ServeFileRequests(program, requests);
}
} // namespace

void Load(Program &program)
{
    Serve(program, &viewer::FileRequests::Load);
}

void LoadSurface(Program &program)
{
    Serve(program, &viewer::FileRequests::LoadSurface);
}

void Save(Program &program, bool inSensorCoordinates)
{
    Serve(program, &viewer::FileRequests::Save, inSensorCoordinates);
}

void SaveSurface(Program &program)
{
    Serve(program, &viewer::FileRequests::SaveSurface);
}

void ExportPointCloud(Program &program)
{
    Serve(program, &viewer::FileRequests::Export);
}

void ImportPointCloud(Program &program)
{
    Serve(program, &viewer::FileRequests::Import);
}

void ImportStl(Program &program, const std::string &fileName)
{
    // Built by hand because this request needs a file name, which Serve does not carry.
    viewer::FileRequests requests;
    requests.Stl = true;
    requests.StlFileName = fileName;
    ServeFileRequests(program, requests);
}

bool SurfaceExists(Program &program)
{
    return program.Data3D.surface_generated;
}
} // namespace render_requests
