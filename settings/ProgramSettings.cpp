/*
 * Moves settings between an ini file and two records in memory, the program's settings and the
 * scanner driver, and finds the folder where the file lies. One ordered table of key names and
 * member pointers serves both directions. Loading resets both records to defaults and then lets
 * the file replace them key by key; saving walks nearly the same order to write them. The order
 * matters while loading, because some values decide how later ones are treated or trigger a check
 * of those already read.
 */
#include "settings/ProgramSettings.h"

#include "platform/ReplacingFile.h"
#include "profile_sensor/DaxGLScanner.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <variant>
#include <vector>

namespace
{

// Search ROI: stored as integers in the file, held as doubles by the driver.
struct RoiValue {
    // The wrapper gives these members a type of their own; a plain double * would take the
    // floating-point branch of ReadKey and WriteKey.
    double *value;
};
using Target = std::variant<int *, unsigned *, bool *, double *, std::string *, RoiValue>;

// Ties an ini key to the member that holds its value. The pointer type inside target selects the
// conversion, so changing a member's type also changes how it is stored. The pointers lead into
// the caller's records and are valid only while those live.
struct KeyBinding {
    std::string key;
    Target target;
};

// Limits StartZ + AmountOfLines, and is also the line count a rejected window falls back to.
constexpr int MatrixLines = 2048;

// The binding table and IsDriverAdminKey share these names, so a key cannot be bound under one
// spelling and guarded under another. SaveIni counts on exactly four of them.
const char *const DriverAdminKeys[] = {"DoCalculateWhitness", "MaxPossibleShutterTime", "ActivateHDR",
                                       "AnalyseOnlyFirstPeakForHDR"};

// Every stored key with the member it belongs to, in load order. Saving only reads through the
// bindings, so it passes its const record in.
std::vector<KeyBinding> BindingsInLoadOrder(TProgramSettings &s, CDaxGLScanner &d)
{
    TProgramSettings *settings = &s;
    CDaxGLScanner *driver = &d;
    std::vector<KeyBinding> keys;
    // An address takes four keys, for example "IPAdresses0A" to "IPAdresses0D" for index 0.
    for (int i = 0; i < AmountOfScanners; ++i) {
        const std::string stem = "IPAdresses" + std::to_string(i);
        keys.push_back({stem + "A", &settings->IPAdresses[i].A});
        keys.push_back({stem + "B", &settings->IPAdresses[i].B});
        keys.push_back({stem + "C", &settings->IPAdresses[i].C});
        keys.push_back({stem + "D", &settings->IPAdresses[i].D});
    }
    // An entry added to this table is both loaded and saved without further code, provided its
    // member has one of the types in Target. The key text is the file format: renaming it makes
    // values in existing files go unread.
    keys.insert(keys.end(), {
                                {"InterfaceColor", &settings->InterfaceColor},
                                {"AverageOf", &settings->AverageOf},
                                {"MedianOf", &settings->MedianOf},
                                {"AverageIsActive", &settings->AverageIsActive},
                                {"NumberOfDigitsAfterTheComma", &settings->NumberOfDigitsAfterTheComma},
                                {"ZoomFactorX", &settings->ZoomFactorX},
                                {"ZoomFactorY", &settings->ZoomFactorY},
                                {"SearchRectLeft", &settings->SearchRect.Left},
                                {"SearchRectTop", &settings->SearchRect.Top},
                                {"SearchRectRight", &settings->SearchRect.Right},
                                {"SearchRectBottom", &settings->SearchRect.Bottom},
                                {"OffsetX", &settings->OffsetX},
                                {"OffsetY", &settings->OffsetY},
                                {"ZEnd", &settings->Range.ZEnd},
                                {"XStart", &settings->Range.XStart},
                                {"XEnd", &settings->Range.XEnd},
                                {"AdditionalZoomFactor", &settings->AdditionalZoomFactor},
                                {"DoSaveDataToFile", &settings->DoSaveDataToFile},
                                {"TypeOfSaving", &settings->TypeOfSaving},
                                {"MeasuringUnit", &settings->MeasuringUnit},
                                {"EncoderRange", &settings->EncoderRange},
                                {"EncoderFactor", &settings->EncoderFactor},
                                {"CurrentEncoderValue", &settings->CurrentEncoderValue},
                                {"RadiusOffset", &settings->RadiusOffset},
                                {"Angle3D", &settings->Angle3D},
                                {"ActiveIndexOfFileExtension", &settings->ActiveIndexOfFileExtension},
                                {"TypeOfInterpolation", &settings->TypeOfInterpolation},
                            });
    // ScannerModes has an element for each index, but the four driver keys of every index point to
    // the same driver members. While loading, a later index therefore overrides an earlier one,
    // and saving writes the same value under each index.
    for (int i = 0; i < AmountOfScanners; ++i) {
        const std::string index = std::to_string(i);
        keys.push_back({"ScannerModes" + index, &settings->ScannerModes[i]});
        keys.push_back({"ShutterTimes" + index, &driver->ShutterTime});
        keys.push_back({"LaserPowers" + index, &driver->LaserPower});
        keys.push_back({"ShutterTimes2" + index, &driver->ShutterTime2});
        keys.push_back({"LaserPowers2" + index, &driver->LaserPower2});
    }
    // Two orders in this block carry meaning. StartZ and AmountOfLines stand before Frequency,
    // because loading Frequency sets off the check of all three. UseAdminMode stands directly
    // before the four DriverAdminKeys, because it decides whether they are read and SaveIni moves
    // it past them by position.
    keys.insert(keys.end(), {
                                {"Port", &settings->Port},
                                {"TypeOfShowing", &settings->TypeOfShowing},
                                {"TypeOfGitter", &settings->TypeOfGitter},
                                {"TypeOfEncoder", &settings->TypeOfEncoder},
                                {"UseRiruScanner", &settings->UseRiruScanner},
                                {"NormalsAreInverted", &settings->NormalsAreInverted},
                                {"UseIntensityAsColor", &settings->UseIntensityAsColor},
                                {"AutoscaleColor", &settings->AutoscaleColor},
                                {"PeakSearchMethod", &settings->PeakSearchMethod},
                                {"MmStepTime", &settings->MmStepTime},
                                {"AdditionalX", &settings->AdditionalX},
                                {"AdditionalY", &settings->AdditionalY},
                                {"AdditionalZ", &settings->AdditionalZ},
                                {"TranslateX", &settings->TranslateX},
                                {"TranslateY", &settings->TranslateY},
                                {"TranslateZ", &settings->TranslateZ},
                                {"RotateX", &settings->RotateX},
                                {"RotateY", &settings->RotateY},
                                {"MouseOldXCoordRotation", &settings->MouseOldXCoordRotation},
                                {"MouseOldYCoordRotation", &settings->MouseOldYCoordRotation},
                                {"MouseOldXCoordMovement", &settings->MouseOldXCoordMovement},
                                {"MouseOldYCoordMovement", &settings->MouseOldYCoordMovement},
                                {"MouseOldZCoordMovement", &settings->MouseOldZCoordMovement},
                                {"ScrollBoxStartGradient3D", &settings->ScrollBoxStartGradient3D},
                                {"ScrollBoxEndGradient3D", &settings->ScrollBoxEndGradient3D},
                                {"InterfaceEnabled", &settings->InterfaceEnabled},
                                {"StartAutomaticaly", &settings->StartAutomaticaly},
                                {"StartZ", &settings->StartZ},
                                {"AmountOfLines", &settings->AmountOfLines},
                                {"Frequency", &settings->Frequency},
                                {"SearchROILeft", RoiValue{&driver->SearchROI[0]}},
                                {"SearchROITop", RoiValue{&driver->SearchROI[1]}},
                                {"SearchROIRight", RoiValue{&driver->SearchROI[2]}},
                                {"SearchROIBottom", RoiValue{&driver->SearchROI[3]}},
                                {"UseAdminMode", &settings->UseAdminMode},
                                {DriverAdminKeys[0], &driver->DoCalculateWhitness},
                                {DriverAdminKeys[1], &driver->MaxPossibleShutterTime},
                                {DriverAdminKeys[2], &driver->ActivateHDR},
                                {DriverAdminKeys[3], &driver->AnalyseOnlyFirstPeakForHDR},
                                {"TypeOfPeak", &settings->TypeOfPeak},
                                {"TCPClientIP", &settings->TCPClientIP},
                                {"TCPClientPort", &settings->TCPClientPort},
                                {"DrawAxisInOpenGL", &settings->DrawAxisInOpenGL},
                                {"FacetorROILeft", &settings->FacetorROI.Left},
                                {"FacetorROITop", &settings->FacetorROI.Top},
                                {"FacetorROIRight", &settings->FacetorROI.Right},
                                {"FacetorROIBottom", &settings->FacetorROI.Bottom},
                                {"FacetorUserSettingFileName", &settings->FacetorUserSettingFileName},
                                {"LastIndexOfSurfaceSettings", &settings->LastIndexOfSurfaceSettings},
                                {"LastIndexOfFacetorModeForComboBox", &settings->LastIndexOfFacetorModeForComboBox},
                                {"AutoRotAxis", &settings->AutoRotAxis},
                                {"AutoRotation", &settings->AutoRotation},
                                {"AutoRotationSpeed", &settings->AutoRotationSpeed},
                                {"GridRotation", &settings->GridRotation},
                                {"PointPicking", &settings->PointPicking},
                                {"StopOnCollect", &settings->StopOnCollect},
                                {"CalculateSurface", &settings->CalculateSurface},
                                {"MaxAmountOfProfiles", &settings->MaxAmountOfProfiles},
                                {"PointBudget", &settings->PointBudget},
                            });
    return keys;
}

bool IsDriverAdminKey(const std::string &key)
{
    for (const char *adminKey : DriverAdminKeys)
        if (key == adminKey)
            return true;
    return false;
}

// Hands the member's present value to the file as the fallback, so a key that is absent leaves the
// default set before the walk. For this to work, the records must hold their defaults before the
// first call.
void ReadKey(const platform::IniFile &file, const KeyBinding &binding)
{
    const char *section = TProgramSettings::Section;
    std::visit(
        [&](auto target) {
            using T = decltype(target);
            // The branches that do not fit the pointer type are discarded at compile time, which
            // is needed because RoiValue cannot be dereferenced. A new type in Target needs its
            // own branch here and in WriteKey, or it falls into the last one, which expects a
            // value member.
            if constexpr (std::is_same_v<T, int *>)
                *target = file.ReadInteger(section, binding.key, *target);
            else if constexpr (std::is_same_v<T, unsigned *>)
                *target = static_cast<unsigned>(file.ReadInteger(section, binding.key, static_cast<int>(*target)));
            else if constexpr (std::is_same_v<T, bool *>)
                *target = file.ReadBool(section, binding.key, *target);
            else if constexpr (std::is_same_v<T, double *>)
                *target = file.ReadFloat(section, binding.key, *target);
            else if constexpr (std::is_same_v<T, std::string *>)
                *target = file.ReadString(section, binding.key, *target);
            else
                *target.value = file.ReadInteger(section, binding.key, static_cast<int>(*target.value));
        },
        binding.target);
}

// Mirror of ReadKey: each type must be written in the form its counterpart reads. An unsigned
// value passes through int, so one above INT_MAX is stored as a negative number: 3000000000 is
// written as -1294967296, and the cast in ReadKey turns that back into 3000000000.
void WriteKey(platform::IniFile &file, const KeyBinding &binding)
{
    const char *section = TProgramSettings::Section;
    std::visit(
        [&](auto target) {
            using T = decltype(target);
            if constexpr (std::is_same_v<T, int *>)
                file.WriteInteger(section, binding.key, *target);
            else if constexpr (std::is_same_v<T, unsigned *>)
                file.WriteInteger(section, binding.key, static_cast<int>(*target));
            else if constexpr (std::is_same_v<T, bool *>)
                file.WriteBool(section, binding.key, *target);
            else if constexpr (std::is_same_v<T, double *>)
                file.WriteFloat(section, binding.key, *target);
            else if constexpr (std::is_same_v<T, std::string *>)
                file.WriteString(section, binding.key, *target);
            else // truncation toward zero, as the driver's doubles were integers in the file
                file.WriteInteger(section, binding.key, static_cast<long long>(*target.value));
        },
        binding.target);
}

// The driver is a separate object that resetting TProgramSettings does not touch. Without this
// step, keys absent from the file would keep whatever the driver held before the load.
void SetDriverDefaults(CDaxGLScanner &driver)
{
    driver.ShutterTime = driver.LaserPower = driver.ShutterTime2 = driver.LaserPower2 = 150;
    std::copy(std::begin(CDaxGLScanner::DefaultSearchROI), std::end(CDaxGLScanner::DefaultSearchROI), driver.SearchROI);
}

// These values stay in force when UseAdminMode is off, since the load then skips the four keys.
void SetDriverAdminDefaults(CDaxGLScanner &driver)
{
    driver.DoCalculateWhitness = false;
    driver.MaxPossibleShutterTime = 3000;
    driver.ActivateHDR = false;
    driver.AnalyseOnlyFirstPeakForHDR = false;
}

// The measuring window must lie inside the sensor matrix's 2048 lines and hold more than 10 of them.
// Any int may stand in the file: the bounds are compared without adding the two values.
bool MatrixWindowFits(int startZ, int amountOfLines)
{
    // The order of the tests matters: once amountOfLines is known to be 11 to 2048, the
    // subtraction cannot overflow. With 1048 lines, startZ may be at most 2048 - 1048 = 1000; 1001
    // is refused.
    return amountOfLines > 10 && amountOfLines <= MatrixLines && startZ >= 0 && startZ <= MatrixLines - amountOfLines;
}

void CorrectMatrixWindow(TProgramSettings &s)
{
    // A window that does not fit is replaced as a whole, Frequency included, even if only one of
    // the values was bad.
    if (!MatrixWindowFits(s.StartZ, s.AmountOfLines)) {
        s.StartZ = 0;
        s.AmountOfLines = MatrixLines;
        s.Frequency = 175;
    } else if (s.Frequency <= 0 || s.Frequency > 4000) {
        // With a good window only the frequency is replaced: 4000 is kept, while 0 and 4001 become
        // 175.
        s.Frequency = 175;
    }
}

} // namespace

// The settings are filled in whatever the outcome of reading the file; the returned result only
// tells the caller how that went.
platform::IniLoadResult TProgramSettings::LoadIni(const std::string &path, CDaxGLScanner &driver0)
{
    platform::IniFile file;
    const platform::IniLoadResult loaded = file.Load(path); // a missing or unreadable file leaves every default
    LoadIni(file, driver0);
    return loaded;
}

void TProgramSettings::LoadIni(const platform::IniFile &file, CDaxGLScanner &driver0)
{
    *this = TProgramSettings{};
    // Both driver resets must come before the walk, because ReadKey falls back on the values they
    // set.
    SetDriverDefaults(driver0);
    SetDriverAdminDefaults(driver0);
    for (const KeyBinding &binding : BindingsInLoadOrder(*this, driver0)) {
        // UseAdminMode is tested afresh for each key and already holds the file's value here,
        // since its binding comes earlier. If the guarded keys came first, the default would
        // decide instead.
        if (IsDriverAdminKey(binding.key) && !UseAdminMode)
            continue;
        ReadKey(file, binding);
        // The test is on the binding, not on the file, so the check runs even when the file has no
        // such key. By now StartZ and AmountOfLines have been read.
        if (binding.key == "Frequency")
            CorrectMatrixWindow(*this);
    }
    // PointSize has no key in the table, so every load ends with 3 and a changed size is not
    // carried over to the next run.
    PointSize = 3;
    // The file may hold any integer, so the budget is limited once the walk has read it.
    PointBudget = ClampPointBudget(PointBudget);
}

void TProgramSettings::SaveIni(platform::IniFile &file, const CDaxGLScanner &driver0) const
{
    // The casts are needed because the table holds non-const pointers; WriteKey only reads through
    // them.
    std::vector<KeyBinding> keys =
        BindingsInLoadOrder(const_cast<TProgramSettings &>(*this), const_cast<CDaxGLScanner &>(driver0));
    // "UseAdminMode" is written after the four keys it guards.
    auto admin = std::find_if(keys.begin(), keys.end(), [](const KeyBinding &k) { return k.key == "UseAdminMode"; });
    // Moves the five entries one place round: UseAdminMode, k0, k1, k2, k3 becomes k0, k1, k2, k3,
    // UseAdminMode. This relies on the four keys following it directly in the table; an entry put
    // between them would shift the result. All four are written whether or not admin mode is on.
    std::rotate(admin, admin + 1, admin + 5);
    for (const KeyBinding &binding : keys)
        WriteKey(file, binding);
}

// Returns false when nothing was saved. A file that does not exist yet is no obstacle, as only the
// unreadable state stops the save.
bool TProgramSettings::SaveIni(const std::string &path, const CDaxGLScanner &driver0) const
{
    if (platform::IsReadOnlyFile(path))
        return false;
    platform::IniFile file;
    // Stopping here keeps a file whose content could not be read from being overwritten with this
    // program's keys alone.
    if (file.Load(path).status == platform::IniLoadResult::Status::Unreadable)
        return false;
    SaveIni(file, driver0); // keeps whatever else the file holds
    return file.Save(path);
}

// The result ends in "/", so callers append a file name directly: a program at /opt/app/tool gives
// "/opt/app/".
std::string ExecutableFolder()
{
    std::error_code error;
    // On Linux this link names the running executable, so the folder does not depend on the
    // current directory. The error_code overload avoids an exception; on failure the current
    // directory is used.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "./";
    std::string folder = exe.parent_path().string();
    // For an executable in the root folder the parent is already "/", and a second slash is not
    // added.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string ProgramSettingsPath()
{
    // The path follows the executable, so copies of the program in different folders have separate
    // settings.
    return ExecutableFolder() + "ProgramSettings.ini";
}
