/*
 * Loads the sensor library at run time and hands out its functions as a table of pointers. Bind
 * drops any earlier binding, tests the companion library, opens the sensor library and fills the
 * table only when every entry point was found. Pointers copied from Api() must not be used after
 * Release or a new Bind, since the library may be unloaded.
 */
#include "sensor3d/Profilink3DBinding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace sensor3d
{

namespace
{
// The first folder that contains the file decides; the system search runs only if no folder has
// it. On failure it returns null and sets error.
void *Open(const char *name, const std::vector<std::string> &folders, bool systemSearch, std::string &error)
{
    for (const auto &folder : folders) {
        const std::string path = folder + "/" + name;
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
        if (void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return module;
        error = ::dlerror();
        return nullptr; // present but broken: do not fall back to another copy
    }
    if (systemSearch) {
        if (void *module = ::dlopen(name, RTLD_NOW | RTLD_LOCAL))
            return module;
        error = ::dlerror();
        return nullptr;
    }
    error = std::string(name) + " not found";
    return nullptr;
}

template <typename T> bool Resolve(void *module, const char *name, T &target, std::string &error)
{
    target = reinterpret_cast<T>(::dlsym(module, name));
    if (target == nullptr)
        error.assign("entry point ").append(name).append(" missing");
    return target != nullptr;
}
} // namespace

Profilink3DBinding::~Profilink3DBinding()
{
    Release();
}

bool Profilink3DBinding::Bind(const std::vector<std::string> &folders, bool systemSearch)
{
    Release();
    error.clear();
    void *encoder = Open(EncoderLibraryName, folders, systemSearch, error);
    if (encoder == nullptr)
        return false;
    ::dlclose(encoder); // it only has to be loadable

    module = Open(SensorLibraryName, folders, systemSearch, error);
    if (module == nullptr)
        return false;
    // Filled locally, so a missing entry point never leaves a half-filled api.
    Profilink3DApi resolved;
    if (!Resolve(module, "Profilink3D_Connect", resolved.Connect, error) ||
        !Resolve(module, "Profilink3D_Disconnect", resolved.Disconnect, error) ||
        !Resolve(module, "Profilink3D_GetSensorStatus", resolved.GetSensorStatus, error) ||
        !Resolve(module, "Profilink3D_ReadData", resolved.ReadData, error) ||
        !Resolve(module, "Profilink3D_WriteData", resolved.WriteData, error) ||
        !Resolve(module, "Profilink3D_GetPointCloud", resolved.GetPointCloud, error) ||
        !Resolve(module, "Profilink3D_GetCameraImage", resolved.GetCameraImage, error)) {
        // Closes the library but keeps the error text that Resolve wrote.
        Release();
        return false;
    }
    api = resolved;
    return true;
}

void Profilink3DBinding::Release()
{
    api = Profilink3DApi{};
    if (module != nullptr)
        ::dlclose(module);
    module = nullptr;
}

std::string ExecutableFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return {};
    // readlink does not terminate the text, so the length comes from n. "/opt/app/run" yields
    // "/opt/app".
    std::string text(path, static_cast<std::size_t>(n));
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

} // namespace sensor3d
