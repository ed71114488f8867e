// A 3D-sensor library that lacks Profilink3D_GetPointCloud, to prove the binding refuses it.
#include "devices/profilink3d/Profilink3D.h"

extern "C" {
// C linkage keeps the plain name that a lookup by name needs, and default visibility exports it
// even if the build hides symbols.
__attribute__((visibility("default"))) Profilink3DHandle Profilink3D_Connect(const char *, const char *, int)
{
    return nullptr;
}
__attribute__((visibility("default"))) int Profilink3D_Disconnect(Profilink3DHandle)
{
    return 0;
}
// This and the calls below just fail with -1, since the library is there to be bound and not to be
// used.
__attribute__((visibility("default"))) int Profilink3D_GetSensorStatus(Profilink3DHandle, int32_t *)
{
    return -1;
}
__attribute__((visibility("default"))) int Profilink3D_ReadData(Profilink3DHandle, const char *, char *, int, int)
{
    return -1;
}
__attribute__((visibility("default"))) int Profilink3D_WriteData(Profilink3DHandle, const char *, int)
{
    return -1;
}
__attribute__((visibility("default"))) int Profilink3D_GetCameraImage(Profilink3DHandle, unsigned char *, int, void *,
                                                                      int)
{
    return -1;
}
}
