#pragma once
#include "recording/RecordingTap.h"
#include "sensor3d/Profilink3DBinding.h"
#include "sensor3d/XmlDescriptor.h"
#include "sensor3d/scan/ScanConversion.h"
#include "sensor3d/scan/ScanRun.h"
#include "sensor3d/settings/Descriptor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct Sensor3DSettings;

namespace sensor3d
{

class CInitFacetorThread;
class CFacetorScanThread;

// The camera live window as the scan thread sees it (camera mode). Every call except LiveActive and
// CountPicture runs on the UI thread; those two are read/increased by the scan thread as whole values.
class ICameraLiveWindow
{
public:
    virtual ~ICameraLiveWindow() = default;
    virtual bool LiveActive() const = 0;
    virtual void ShowPictureWindow() = 0;
    virtual void ClosePictureWindow() = 0;
    // Draws one grey image of width x height bytes, rows without padding.
    virtual void DrawCameraArray(const unsigned char *image, int width, int height) = 0;
    virtual void CountPicture() = 0;
};

inline constexpr int MaxCloudPoints = PL3D_MAX_CLOUD_POINTS;
inline constexpr std::int32_t StatusConnected = PL3D_STATUS_CONNECTED;
inline constexpr std::int32_t StatusDatabaseLoaded = PL3D_STATUS_DATABASE_LOADED;
inline constexpr int DatabaseNotFound = PL3D_ERR_DATABASE_NOT_FOUND;

// Buffer sizes and time-outs of the queries and commands.
inline constexpr int AnswerBufferSize = 131072;
inline constexpr int ProgressBufferSize = 131000;
inline constexpr int QueryTimeoutMs = 1000;
inline constexpr int CommandTimeoutMs = 3000;
inline constexpr int QueuedCommandTimeoutMs = 1000;
inline constexpr int SensorDownloadTimeoutMs = 600000;
inline constexpr int ConnectTimeoutMs = 5000;

// Shown by the main window (caption "Error") each time the 3D sensor is chosen while SdkMissing is set.
inline constexpr const char *NoSdkMessage = "No SDK installed";

// One setting command waiting to be sent: Command "=" Value.
struct structCommandAndValue {
    structCommandAndValue(std::string command, std::string value) : Command(std::move(command)), Value(std::move(value))
    {
    }
    std::string Command;
    std::string Value;
};

// What the hidden device form's two buttons show; the form mirrors it.
struct FacetorButtons {
    bool ConnectEnabled = true;
    bool ProcessEnabled = true;
    std::string ConnectCaption = "Connect";
};

// The 3D-sensor device object: library binding, connection, command channel, descriptors, point buffers.
// Owner: the UI thread (binding, open/close, buttons). The opening thread writes the opening state
// (OpenProgress, StatusText, LastError, LoadingDatabaseFromSensor, DownloadStartTick, geometry, descriptors);
// the UI and scan threads call the command channel at the same time. PendingCommands is guarded by
// CommandLock; every other shared member is atomic or behind its own lock.
class FacetorDevice : public settings::IDescriptorLookup
{
public:
    explicit FacetorDevice(Sensor3DSettings &settings);
    virtual ~FacetorDevice();
    FacetorDevice(const FacetorDevice &) = delete;
    FacetorDevice &operator=(const FacetorDevice &) = delete;

    // Binds the libraries from the executable's folder, then the loader's path. Only the first call
    // of a run tries; afterwards the outcome stays. Returns !SdkMissing.
    bool InitSDK();
    // The same, from one folder only.
    bool InitSDKFrom(const std::string &folder);
    const std::string &BindingError() const { return binding.Error(); }

    void SetIPAndPort(const std::string &address, unsigned port);
    void OpenDevice();
    void CloseDevice();
    bool IsDeviceOpened() const { return DeviceOpened.load(); }
    bool GetScannerStatus();
    bool SendCommand(const std::string &text);
    std::string ReceiveCommand(const std::string &text);
    void SendCommands();
    void ButtonConnectDisconnectClick();

    void CreateInitFacetorThread();
    bool GetLoadingDBProcess(int &percent);
    bool ReadXMLFile();
    bool ReadFactoryXMLFile();
    std::string GetXMLKeyValue(const std::string &path) const { return UserDescriptor.Lookup(path); }
    std::string GetXMLKeyValueExpert(const std::string &path) const { return FactoryDescriptor.Lookup(path); }
    bool GetXMLValue(const std::string &path, std::string &value) const override;
    bool GetXMLValueExpert(const std::string &path, std::string &value) const override;

    // Library calls on the open connection; each returns the library's code (PL3D_ERR_INVALID_HANDLE
    // when no connection is open or the library is not bound).
    int WriteData(const std::string &command, int timeoutMs);
    int ReadData(const std::string &query, std::vector<char> &answer, int bufferSize, int timeoutMs);
    int ReadSensorStatus(std::int32_t &status);
    int ReadPointCloud();
    int ReadCameraImage(unsigned char *buffer, int size, int timeoutMs);

    // Opening progress in percent; OnOpenProgress (optional) sees every value, on the opening thread.
    void SetOpenProgress(int percent);
    std::function<void(int percent)> OnOpenProgress;

    std::string GetStatusText() const;
    void SetStatusText(const std::string &text);
    std::string GetLastError() const;
    void SetLastError(const std::string &text);

    // Installs or clears the about box's support-package handler; the about box hooks this.
    void SetSupportPackageHandlerInstalled(bool installed);
    bool SupportPackageHandlerInstalled() const { return supportPackageHandler.load(); }
    std::function<void(bool installed)> OnSupportPackageHandlerChanged;

    // Button state of the hidden form; UI thread only. OnButtonsChanged lets the form mirror it.
    const FacetorButtons &Buttons() const { return buttons; }
    void SetButtons(const FacetorButtons &state);
    std::function<void()> OnButtonsChanged;

    // One scan into Store: trigger, fetch the cloud, convert it (plain or surface by CalculateSurface).
    // flag is not read. With saveServiceData the sensor then saves its service data into folder and
    // acquisition is stopped. True on success; true without writing anything when no device is open.
    bool Scan(bool flag, bool saveServiceData, const std::string &folder);
    // Stops a running scan thread, then starts a new one (3D scans or the camera live picture). UI thread.
    void DoScanInThread(bool singleShot, bool cameraMode);
    // Stops the scan thread when one runs; waits on the UI thread while serving its hand-overs.
    void StopScanThread();
    bool ScanThreadRunning() const;
    // The acquisition window's "Scan 3D point cloud": with tag 0 starts a run (pause in ms, the stack
    // acquisition mode of the mode selector's index, endless when scanInfinite), otherwise stops it.
    void ButtonScanPointCloudClick(int tag, int pauseMs, int modeIndex, bool scanInfinite);
    // "Start 2D": with tag 0 starts the camera live picture, otherwise stops the run.
    void ButtonShowLivePictureClick(int tag, bool scanInfinite);
    // Number of stack acquisition modes ("GetStackAcquisitionModeMax"), 0 on failure; refills
    // StackModeMaxExposure and StackModeImages from the factory descriptor for modes 1..n.
    int GetMaxSetStackAcquisitionMode();
    // Sends "SetStackAcquisitionMode=" mode; the result is not examined.
    void SetStackAcquisitionMode(int mode)
    {
        WriteData("SetStackAcquisitionMode=" + std::to_string(mode), CommandTimeoutMs);
    }
    // The support package: one scan, then the sensor saves its service data into a chosen folder. UI thread.
    void SaveImageStack();

    // Where scans go and whom they tell; set by the program before the first scan.
    CData3D *Store = nullptr;
    // Every fetched grid, before it is converted, for a recording.
    recording::RecordingTap Tap;
    std::function<scan::IScanViewTarget *()> ViewTarget; // the render thread when it exists, else null
    ICameraLiveWindow *CameraWindow = nullptr;
    // Called on the UI thread whenever the scan and live buttons change (running / idle).
    std::function<void(const scan::ScanButtons &)> OnScanButtonsChanged;
    // The about box's support-package label text; called on the UI thread.
    std::function<void(const std::string &)> OnSupportPackageLabel;
    // The "Facetor info:" figures; UI thread, from the acquisition window's 1 s timer.
    bool ShowScanFigures(bool sensor3dIsSource, int storedPoints) const
    {
        return scan::ShowScanFigures(sensor3dIsSource, PointCloudBuffers != nullptr, storedPoints);
    }
    std::string FpsText() const { return scan::ScanFigureText(ScanRate.load()); }
    std::string ScanDurationText() const { return scan::ScanFigureText(ScanDuration.load()); }

    Sensor3DSettings &Settings;

    std::mutex CommandLock;
    std::atomic<Profilink3DHandle> DeviceHandle{nullptr};
    std::atomic<double> WorkingRangeEnd{0.0};
    std::atomic<bool> DeviceOpened{false};
    std::unique_ptr<CInitFacetorThread> InitThread;
    std::vector<structCommandAndValue> PendingCommands;
    std::atomic<int> ScanPause{0};
    bool SdkMissing = false;
    std::string SensorAddress;
    std::string SensorPort = "0";
    std::atomic<int> CloudWidth{0};
    std::atomic<int> CloudHeight{0};
    // One block of 72,000,000 points then 72,000,000 intensities, reserved once, touched only when used.
    Profilink3DCloudBuffers *PointCloudBuffers = nullptr;
    double (*CloudPoints)[3] = nullptr;
    std::uint16_t *CloudIntensities = nullptr;
    std::atomic<int> OpenProgress{0};
    XmlDescriptor UserDescriptor;
    XmlDescriptor FactoryDescriptor;
    std::atomic<bool> LoadingDatabaseFromSensor{false};
    std::atomic<std::uint32_t> DownloadStartTick{0};
    std::atomic<int> ScanCounter{0};
    std::atomic<int> ScanRate{0};
    std::atomic<int> ScanDuration{0};
    std::vector<double> StackModeMaxExposure;
    std::vector<int> StackModeImages;

    const Profilink3DApi &Api() const { return binding.Api(); }

private:
    bool Bind(const std::vector<std::string> &folders, bool systemSearch);
    void SetSupportPackageLabel(const std::string &text);

    std::unique_ptr<CFacetorScanThread> FacetorScanThread;
    scan::ScanConverter converter; // used by one scan at a time
    std::mutex scanLock;           // one scan at a time (scan thread or support package)
    void StopInitThread();

    Profilink3DBinding binding;
    bool bindingTried = false;
    mutable std::mutex textLock;
    std::string statusText;
    std::string lastError;
    std::atomic<bool> supportPackageHandler{false};
    FacetorButtons buttons;
};

} // namespace sensor3d
