#pragma once
#include "devices/profilink3d/Profilink3D.h"

#include <string>
#include <vector>

namespace sensor3d
{

// Every entry point of the 3D-sensor library, resolved once when binding.
struct Profilink3DApi {
    Profilink3D_Connect_t Connect = nullptr;
    Profilink3D_Disconnect_t Disconnect = nullptr;
    Profilink3D_GetSensorStatus_t GetSensorStatus = nullptr;
    Profilink3D_ReadData_t ReadData = nullptr;
    Profilink3D_WriteData_t WriteData = nullptr;
    Profilink3D_GetPointCloud_t GetPointCloud = nullptr;
    Profilink3D_GetCameraImage_t GetCameraImage = nullptr;
};

inline constexpr const char *EncoderLibraryName = "libVideoEncoder_v120.so";
inline constexpr const char *SensorLibraryName = "libProfilink3D.so";

// Loads the companion library (only to test it loads), then the sensor library, and resolves all seven
// entry points. A failure leaves nothing loaded and says why in Error(). Owner: the UI thread.
class Profilink3DBinding
{
public:
    Profilink3DBinding() = default;
    ~Profilink3DBinding();
    Profilink3DBinding(const Profilink3DBinding &) = delete;
    Profilink3DBinding &operator=(const Profilink3DBinding &) = delete;

    // Looks in each folder in order; with systemSearch the loader's own search path comes last.
    bool Bind(const std::vector<std::string> &folders, bool systemSearch);
    void Release();

    bool Bound() const { return module != nullptr; }
    const Profilink3DApi &Api() const { return api; }
    const std::string &Error() const { return error; }

private:
    void *module = nullptr;
    Profilink3DApi api;
    std::string error;
};

// Folder of the running executable (no trailing slash); empty when it cannot be found.
std::string ExecutableFolder();

} // namespace sensor3d
