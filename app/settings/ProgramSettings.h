#pragma once
#include <string>

class CDaxGLScanner;
namespace platform {
class IniFile;
}

// Measuring range of the profile sensor in millimetres.
struct TMeasuringRange {
    double XStart = 0.0;
    double XEnd = 30.0;
    double ZEnd = 60.0;
};

struct structIPAddress {
    int A = 192, B = 168, C = 100, D = 1;
};

struct TIntRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

constexpr int DefaultPointBudget = 2000000;
constexpr int MinimumPointBudget = 100000;
constexpr int MaximumPointBudget = 72000000;  // the 3D store's capacity
// Budget value within its limits.
int ClampPointBudget(long long value);

// Number of profile sensors (and address records) this build drives.
constexpr int AmountOfScanners = 1;

// Every persistent option of the program, stored in ProgramSettings.ini beside the executable.
// Owner: the UI thread writes it. The acquisition and render threads read single members
// (EncoderFactor, Range, MmStepTime, MaxAmountOfProfiles, view values); the acquisition thread writes
// CurrentEncoderValue and Range. Every member is one int, double or bool, read and written whole.
class TProgramSettings {
public:
    static constexpr const char* Section = "PROGRAM_SETTINGS";
    static constexpr int StoredKeyCount = 95;

    structIPAddress IPAdresses[AmountOfScanners];
    int InterfaceColor = 255;
    int AverageOf = 1;
    int MedianOf = 1;
    bool AverageIsActive = false;
    int NumberOfDigitsAfterTheComma = 2;
    double ZoomFactorX = 1.0;
    double ZoomFactorY = 1.0;
    TIntRect SearchRect{0, 0, 100, 100};
    double OffsetX = 0.0;
    double OffsetY = 0.0;
    TMeasuringRange Range;
    double AdditionalZoomFactor = 1.0;
    bool DoSaveDataToFile = false;
    unsigned TypeOfSaving = 0;
    unsigned MeasuringUnit = 0;
    double EncoderRange = 1.0;
    double EncoderFactor = 1.0;
    double CurrentEncoderValue = 0.0;
    double RadiusOffset = 0.0;
    double Angle3D = 0.0;
    int ActiveIndexOfFileExtension = 0;
    int TypeOfInterpolation = 0;
    int ScannerModes[AmountOfScanners] = {0};
    int Port = 32001;
    int TypeOfShowing = 0;
    int TypeOfGitter = 0;
    int TypeOfEncoder = 0;
    bool UseRiruScanner = false;
    bool NormalsAreInverted = false;
    bool UseIntensityAsColor = false;
    int PeakSearchMethod = 0;
    double MmStepTime = 1.0;
    int DrawingStep = 1;  // not stored
    bool AutoscaleColor = false;
    std::string TCPClientIP = "127.0.0.1";
    std::string TCPClientPort = "63333";
    bool DrawAxisInOpenGL = false;
    double AdditionalX = 0.0, AdditionalY = 0.0, AdditionalZ = 0.0;
    double RotateX = 0.0, RotateY = -4.0;
    double TranslateX = 0.0, TranslateY = 0.0, TranslateZ = 300.0;
    int ScrollBoxStartGradient3D = 4095;
    int ScrollBoxEndGradient3D = 0;
    int MouseOldXCoordRotation = 0, MouseOldYCoordRotation = 0;
    int MouseOldXCoordMovement = 0, MouseOldYCoordMovement = 0, MouseOldZCoordMovement = 0;
    bool InterfaceEnabled = true;
    bool StartAutomaticaly = false;
    int StartZ = 0;
    int AmountOfLines = 2048;
    int Frequency = 175;
    bool UseAdminMode = false;
    int TypeOfPeak = 0;
    std::string FacetorUserSettingFileName;
    int LastIndexOfSurfaceSettings = 3;
    int LastIndexOfFacetorModeForComboBox = 0;
    TIntRect FacetorROI;
    int AutoRotAxis = 0;
    bool AutoRotation = false;
    double AutoRotationSpeed = 0.0;
    bool GridRotation = true;
    bool PointPicking = false;
    int MaxAmountOfProfiles = 5000;
    bool StopOnCollect = false;
    bool CalculateSurface = false;
    int PointSize = 3;  // not stored
    // Most points the 3D view draws per frame while the view moves or data arrives; stored last,
    // so files without it still load. Kept within MinimumPointBudget..MaximumPointBudget.
    int PointBudget = DefaultPointBudget;

    // Reads every key (driver keys into driver0) and applies the load corrections. A missing or
    // malformed file leaves the defaults for whatever cannot be read.
    void LoadIni(const std::string& path, CDaxGLScanner& driver0);
    void LoadIni(const platform::IniFile& file, CDaxGLScanner& driver0);
    // Writes every key; existing files keep their other sections and key positions.
    // Returns false when the file could not be written.
    bool SaveIni(const std::string& path, const CDaxGLScanner& driver0) const;
    void SaveIni(platform::IniFile& file, const CDaxGLScanner& driver0) const;

    int GetInterfaceColor() const { return InterfaceColor; }
    void SetInterfaceColor(int value) { InterfaceColor = value; }
    int GetAverageOf() const { return AverageOf; }
    void SetAverageOf(int value) { AverageOf = value; }
    int GetMedianOf() const { return MedianOf; }
    void SetMedianOf(int value) { MedianOf = value; }
    int GetNumberOfDigitsAfterTheComma() const { return NumberOfDigitsAfterTheComma; }
    void SetNumberOfDigitsAfterTheComma(int value) { NumberOfDigitsAfterTheComma = value; }
    bool GetAverageIsActive() const { return AverageIsActive; }
    void SetAverageIsActive(bool value) { AverageIsActive = value; }
    double GetZoomFactorX() const { return ZoomFactorX; }
    void SetZoomFactorX(double value) { ZoomFactorX = value; }
    double GetZoomFactorY() const { return ZoomFactorY; }
    void SetZoomFactorY(double value) { ZoomFactorY = value; }
    TIntRect GetSearchRect() const { return SearchRect; }
    void SetSearchRect(const TIntRect& value) { SearchRect = value; }
    double GetOffsetX() const { return OffsetX; }
    void SetOffsetX(double value) { OffsetX = value; }
    double GetOffsetY() const { return OffsetY; }
    void SetOffsetY(double value) { OffsetY = value; }
    double GetEncoderFactor() const { return EncoderFactor; }
    void SetEncoderFactor(double value) { EncoderFactor = value; }
    TMeasuringRange GetRange() const { return Range; }
    void SetRange(TMeasuringRange value) { Range = value; }
    double GetAdditionalZoomFactor() const { return AdditionalZoomFactor > 0 ? AdditionalZoomFactor : 1.0; }
    void SetAdditionalZoomFactor(double value) { AdditionalZoomFactor = value; }
    bool IsSavingActive() const { return DoSaveDataToFile; }
    void SetSavingToActiveOrInnactive(bool value) { DoSaveDataToFile = value; }
    unsigned GetSavingMode() const { return TypeOfSaving; }
    void SetSavingMode(unsigned value) { TypeOfSaving = value; }
    unsigned GetMeasuringUnit() const { return MeasuringUnit; }
    void SetMeasuringUnit(unsigned value) { MeasuringUnit = value; }
    double GetEncoderRange() const { return EncoderRange; }
    void SetEncoderRange(double value) { EncoderRange = value; }
    double GetCurrentEncoderValue() const { return CurrentEncoderValue; }
    void SetCurrentEncoderValue(double value) { CurrentEncoderValue = value; }
    void SetTCPClientIP(const std::string& value) { TCPClientIP = value; }
    void SetTCPClientPort(const std::string& value) { TCPClientPort = value; }
};

// The settings file beside the running executable.
std::string ProgramSettingsPath();
// Folder of the running executable, ending in '/'.
std::string ExecutableFolder();
