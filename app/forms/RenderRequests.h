#pragma once
#include <string>

class Program;

// What the main window asks of the render thread. Each call does nothing while no render thread exists.
// UI thread only.
namespace render_requests
{
bool RenderThreadExists(Program &program);
void SetPaused(Program &program, bool paused);
void ResetRangeReference(Program &program);
void Load(Program &program);
void LoadSurface(Program &program);
void Save(Program &program, bool inSensorCoordinates);
void SaveSurface(Program &program);
void ExportPointCloud(Program &program);
void ImportPointCloud(Program &program);
void ImportStl(Program &program, const std::string &fileName);
bool SurfaceExists(Program &program);
} // namespace render_requests
