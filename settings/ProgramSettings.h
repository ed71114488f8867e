#pragma once
#include "platform/IniFile.h"
#include "pointstream/StreamSettings.h"
#include "profile_sensor/ProfileSensorSettings.h"
#include "sensor3d/Sensor3DSettings.h"
#include "viewer/ViewSettings.h"

#include <string>

class CDaxGLScanner;

// Every persistent option of the program, stored in ProgramSettings.ini beside the executable: each
// subsystem's section (the subsystems see only theirs) and the program's own options.
// Owner: the UI thread writes it. The acquisition and render threads read single members
// (EncoderFactor, Range, MmStepTime, MaxAmountOfProfiles, view values); the acquisition thread writes
// CurrentEncoderValue and Range. Every member is one int, double or bool, read and written whole.
class TProgramSettings : public ProfileSensorSettings,
                         public viewer::ViewSettings,
                         public Sensor3DSettings,
                         public pointstream::StreamSettings
{
public:
    static constexpr const char *Section = "PROGRAM_SETTINGS";
    static constexpr int StoredKeyCount = 95;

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
    double AdditionalZoomFactor = 1.0;
    bool DoSaveDataToFile = false;
    unsigned TypeOfSaving = 0;
    unsigned MeasuringUnit = 0;
    int ActiveIndexOfFileExtension = 0;
    int TypeOfInterpolation = 0;
    int ScannerModes[AmountOfScanners] = {0};
    int TypeOfShowing = 0;
    int TypeOfGitter = 0;
    int TypeOfEncoder = 0;
    bool NormalsAreInverted = false;
    bool InterfaceEnabled = true;
    bool StartAutomaticaly = false;

    // Reads every key (driver keys into driver0) and applies the load corrections. A missing or
    // malformed file leaves the defaults for whatever cannot be read; the result tells which it was.
    platform::IniLoadResult LoadIni(const std::string &path, CDaxGLScanner &driver0);
    void LoadIni(const platform::IniFile &file, CDaxGLScanner &driver0);
    // Writes every key; existing files keep their other sections and key positions.
    // Returns false when the file could not be written, and leaves alone a read-only file and one that
    // cannot be read (it would lose what it holds; see KeepSettingsFile).
    bool SaveIni(const std::string &path, const CDaxGLScanner &driver0) const;
    void SaveIni(platform::IniFile &file, const CDaxGLScanner &driver0) const;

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
    void SetSearchRect(const TIntRect &value) { SearchRect = value; }
    double GetOffsetX() const { return OffsetX; }
    void SetOffsetX(double value) { OffsetX = value; }
    double GetOffsetY() const { return OffsetY; }
    void SetOffsetY(double value) { OffsetY = value; }
    double GetAdditionalZoomFactor() const { return AdditionalZoomFactor > 0 ? AdditionalZoomFactor : 1.0; }
    void SetAdditionalZoomFactor(double value) { AdditionalZoomFactor = value; }
    bool IsSavingActive() const { return DoSaveDataToFile; }
    void SetSavingToActiveOrInnactive(bool value) { DoSaveDataToFile = value; }
    unsigned GetSavingMode() const { return TypeOfSaving; }
    void SetSavingMode(unsigned value) { TypeOfSaving = value; }
    unsigned GetMeasuringUnit() const { return MeasuringUnit; }
    void SetMeasuringUnit(unsigned value) { MeasuringUnit = value; }
};

// The settings file beside the running executable.
std::string ProgramSettingsPath();
// Folder of the running executable, ending in '/'.
std::string ExecutableFolder();
