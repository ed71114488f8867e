#pragma once
#include <string>

// What the main window asks of the render thread. Each call does nothing while no render thread exists.
// UI thread only.
namespace render_requests {
bool RenderThreadExists();
void SetPaused(bool paused);
void ResetRangeReference();
void Load();
void LoadSurface();
void Save(bool inSensorCoordinates);
void SaveSurface();
void ExportPly();
void ImportStl(const std::string& fileName);
bool SurfaceExists();
}  // namespace render_requests
