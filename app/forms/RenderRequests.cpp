#include "app/forms/RenderRequests.h"

#include "app/forms/Globals.h"

namespace render_requests {
bool RenderThreadExists() { return OpenGLThread != nullptr; }
void SetPaused(bool) {}
void ResetRangeReference() {}
void Load() {}
void LoadSurface() {}
void Save(bool) {}
void SaveSurface() {}
void ImportStl(const std::string&) {}
bool SurfaceExists() { return Data3D.surface_generated; }
}  // namespace render_requests
