#pragma once
#include "platform/Thread.h"

#include <string>

namespace sensor3d
{

class FacetorDevice;

inline constexpr const char *QuestionCaption = "VarnokDAX";

// The opening sequence of the 3D sensor: connect, descriptors, database, geometry.
// Owner: the UI thread creates, starts, terminates and deletes it (through FacetorDevice); Execute runs on the
// worker and reaches the UI (buttons, file dialog, message boxes) only through synchronous hand-overs.
class CInitFacetorThread : public platform::CThread
{
public:
    explicit CInitFacetorThread(FacetorDevice &facetor) : CThread("facetor-init"), device(facetor) {}
    ~CInitFacetorThread() override;

    // The database file chosen in the dialog and, after use, the command built from it.
    std::string SelectedDatabasePath;

protected:
    void Execute() override;

private:
    void DisableComponents();
    void EnableComponents();
    void SelectDatabaseFolder();
    bool Ask(const std::string &text);
    // Ends the opening with message m; always returns false.
    bool Fail(const std::string &m);
    bool LoadDatabase();
    bool DatabaseDialogue(int result);
    bool LoadDatabaseFromFile();
    bool LoadDatabaseFromSensor(const std::string &errorText);
    bool ReadGeometry();

    FacetorDevice &device;
};

} // namespace sensor3d
