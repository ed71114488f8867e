#pragma once
#include "devices/profilink/profilink.h"
#include "profile_sensor/Linearization.h"

#include <atomic>
#include <complex>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

struct ProfileSensorSettings;

// Parameters read back from the sensor (ReadCurrentParams).
struct structCurrentDataInScanner {
    int offsetZ = 0;         // "GetROI1OffsetZ"
    int heightZ = 0;         // "GetROI1HeightZ"
    int exposureTime = 0;    // "GetExposureTime"
    int lineTime = 0;        // "GetAcquisitionLineTime", microseconds
    int signalSelection = 0; // "GetSignalSelection"
    int typeOfPeak = 0;      // 0 when "GetSignalEnable" reads 1, else 1
};

// Statistics of the latest profile inside the search ROI, computed by GetXIZ from the raw buffers.
struct structScannerStatistics {
    double PercentGoodPoints = 0;
    double AverageIntensity = 0;
    double AverageWidth = 0;
    int AmountOfPoints = 0;
};

constexpr int ProfilePoints = 4096;

// Profile conversion of one library read: X, and the height above the far end of the measuring range
// (zRange - (z - zStart)); points at or nearer than zStart become (0, 0) with intensity 0. Raw
// intensities are scaled by 1/4 and kept to 8 bits. Fills n entries of points and intensities.
void ConvertRawProfile(int n, const double *x, const double *z, const std::int32_t *intensity, double zStart,
                       double zRange, std::complex<double> *points, std::uint8_t *intensities);

// Driver of one laser profile sensor through libprofilink.
// Threads: the acquisition thread owns GetXIZ, the settings push and the stop; the UI thread connects,
// sends commands, reads parameters and resets. Handle, ConnectStatus, ProfileCounter, CountProfiles and
// ResetProgress are atomic and may be read by any thread; Ranges is read through GetRanges().
class CDaxGLScanner
{
public:
    // Inline so that code which only loads and saves settings members needs no link to the driver.
    // The program's one driver lives until exit; its handle ends with the process.
    CDaxGLScanner() = default;
    ~CDaxGLScanner() = default;
    CDaxGLScanner(const CDaxGLScanner &) = delete;
    CDaxGLScanner &operator=(const CDaxGLScanner &) = delete;

    std::atomic<ProfilinkHandle> Handle{nullptr};
    double XRangeAtEnd = 100.0;
    double ZRange = 120.0;
    double ZStart = 0.0;
    std::uint32_t EncoderValue = 0;
    std::uint8_t EncoderSpareByte = 0; // filled by the library, read by nobody
    std::int32_t PictureCount = 0;     // the sensor's number of the last profile, filled by the library
    char InfoText[1024] = {};
    bool InfoRead = false;
    bool InfoErrorShown = false;
    int SensorColumns = 0;
    int ShutterTime = 0;
    int LaserPower = 0;
    int ShutterTime2 = 0;
    int LaserPower2 = 0;
    bool LaserOn = false;
    double XBuffer[ProfilePoints] = {};
    double ZBuffer[ProfilePoints] = {};
    std::int32_t IntensityBuffer[ProfilePoints] = {};
    std::int32_t WidthBuffer[ProfilePoints] = {};
    float PixelBuffer[2 * ProfilePoints] = {}; // (column, row) of each point on the sensor matrix
    // The latest profile's points in sensor pixels, column relative to the matrix centre; (0, 0) no point.
    // Written by GetXIZ; read on the acquisition thread after it returns.
    std::complex<double> MatrixPointBuffer[ProfilePoints] = {};
    structScannerRanges Ranges;
    TLinDat LinDat{};
    std::atomic<int> ConnectStatus{0};
    double SearchROI[4] = {0, 0, 0, 0}; // left, top, right, bottom in sensor pixels
    // The stored default, made for the largest matrix (2048 x 2048).
    static constexpr double DefaultSearchROI[4] = {-1024, 0, 1024, 2048};
    bool RecordRead = false; // the linearization record (matrix size, tables) came with the information
    bool DoCalculateWhitness = false;
    structScannerStatistics Statistics; // written by GetXIZ; other threads read GetStatistics()
    int MaxPossibleShutterTime = 2000;
    bool ActivateHDR = false;
    bool AnalyseOnlyFirstPeakForHDR = false;
    std::atomic<int> ProfileCounter{0};
    std::atomic<bool> CountProfiles{false};
    std::atomic<double> ResetProgress{0.0}; // percent; 100 or more means finished

    // Connects and waits up to 1000 ms for the sensor to report itself connected.
    bool DaxGLScannerStart(const char *address, int port);
    void DaxGLScannerStop(unsigned long unused);
    int GetScannerStatus();
    // The sensor's information text in the given mode ("TEXT": the lines the window's Info list shows);
    // false when no sensor is connected or it does not answer.
    bool ReadInfoText(const char *mode, std::string &text);

    // Reads one profile (up to 3000 ms) into points (4096), secondPoints (4096, cleared) and intensities
    // (16384 bytes, the first 4096 used), and its points in sensor pixels into MatrixPointBuffer. Returns 1
    // with a profile, 0 without. The first profile of the program's run also reads the information text
    // and the linearization record into settings; a record that cannot be read is told once.
    int GetXIZ(std::complex<double> *points, std::complex<double> *secondPoints, std::uint8_t *intensities,
               std::uint32_t *encoder, std::uint8_t *spareByte, std::uint32_t *spareCount, std::uint32_t *status,
               ProfileSensorSettings &settings);
    // 1 when the sensor meets the requested profile rate, 0 when not, 2 when the state cannot be read.
    int GetMeasuringRateOkNotOk();

    void SendSomeCommand(std::string_view text);
    void SetHeightOfMatrix(int rows);
    void SetOffsetOfMatrixBegin(int row);
    void SetExposure(int microseconds);
    void SetPeakSearchMethod(int method);
    void SetFrequency(int lineTimeMicroseconds);
    void SetSoftTrigger();
    void SetLaser(bool on);
    void SetSecondExposure(int microseconds); // registers 0x38..0x3A
    void SetHDR(bool active);                 // register 0xE9
    void ResetEncoder();                      // register 0x9A

    // Pushes the operator's settings to the sensor in the order the sensor expects.
    void UpdateSettingsAfterNewStart(ProfileSensorSettings &settings);
    // Matrix window and line time from settings ("Set" in the sensor settings).
    void UpdateMatrixParameters(const ProfileSensorSettings &settings);
    bool ReadCurrentParams(structCurrentDataInScanner &data);
    // Resets the sensor and reads its parameters back into settings; runs on the UI thread and keeps
    // its events flowing. Completes only while profiles are being read (acquisition running).
    bool LoadDefaults(ProfileSensorSettings &settings);
    // Measuring range from InfoText; false (ranges unchanged) when it lacks a usable range.
    bool SubstractRanges();

    structScannerRanges GetRanges() const;
    structScannerStatistics GetStatistics() const;

private:
    void SendRegister(int reg, int data, bool laserPacket = false);
    void SendValueCommand(std::string_view name, int value);
    bool ReadInfoOnce(ProfileSensorSettings &settings);
    void ClipDefaultSearchRoi();

    // The matrix window the trapezoid was last computed for (kept for the program's run).
    int StartZMatrix = 0;
    int AmountOfLinesInMatrix = 0;
    bool MatrixWindowChanged = false;
    mutable std::mutex rangesLock;     // Ranges: written by the acquisition thread, drawn by the UI
    mutable std::mutex statisticsLock; // Statistics: written by the acquisition thread, shown by the UI
};
