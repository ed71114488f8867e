/*
 * Waits for profiles, forwards each one it copies to slot 0 of the 2D drawing thread and writes
 * one to a file on request. BeginSave leaves a name and a flag, which Execute picks up after the
 * next profile event.
 */
#include "app/profile2d/WaitingFor2ScannsThread.h"

#include "app/profile2d/Profile2DFile.h"
#include "app/profile2d/ScannerDrawingThread2D.h"
#include "platform/Tick.h"

CWaitingFor2ScannsThread::CWaitingFor2ScannsThread(bool createSuspended, profile2d::SaveWaitContext context)
    : CThread("save-wait"), Context(std::move(context))
{
    if (!createSuspended)
        Start();
}

void CWaitingFor2ScannsThread::BeginSave(const std::string &fileName)
{
    {
        std::lock_guard guard(fileNameLock);
        FileName = fileName;
    }
    // Set after the name, so the thread that sees the flag also finds the new name.
    SaveRequested = true;
}

bool CWaitingFor2ScannsThread::SaveData()
{
    if (!Context.SensorConnected || !Context.SensorConnected())
        return false;
    if (!Context.CopyProfile || !Context.CopyProfile(profileXZ, profileIntensity))
        return false;
    // Called without a check for an empty function: whoever supplies SensorConnected must supply
    // the range functions too.
    const double zRange = Context.SensorZRange();
    const double zStart = Context.SensorZStart();
    std::string fileName;
    {
        // Only the copy is made under the lock, so BeginSave does not wait for the file to be
        // written.
        std::lock_guard guard(fileNameLock);
        fileName = FileName;
    }
    if (!profile2d::WriteProfile2DFile(fileName, profileXZ, profileIntensity, zStart, zRange))
        return false;
    SavedFiles.fetch_add(1);
    return true;
}

void CWaitingFor2ScannsThread::Execute()
{
    while (!Terminated() && !StopRequested.load()) {
        platform::AutoResetEvent *profileEvent = Context.ProfileEvent ? Context.ProfileEvent() : nullptr;
        if (profileEvent == nullptr) {
            platform::SleepMs(NoAcquisitionSleepMs);
            continue;
        }
        // The timeout brings the loop back to its stop flags and fetches the event again, even
        // when no profile arrives.
        if (!profileEvent->WaitFor(ProfileWaitMs))
            continue;
        TScannerDrawingThread2D *drawing = Context.DrawingThread2D;
        if (drawing != nullptr && Context.CopyProfile && Context.CopyProfile(profileXZ, profileIntensity)) {
            const bool connected = Context.SensorConnected && Context.SensorConnected();
            drawing->ZRange = connected ? Context.SensorZRange() : 0.0;
            drawing->ZStart = connected ? Context.SensorZStart() : 0.0;
            drawing->SetComplexVector(profileXZ, 0);
        }
        // Cleared before saving, so a request made during the write stays pending for the next
        // profile.
        if (SaveRequested.exchange(false))
            SaveData(); // an unwritable file consumes the request silently
    }
}
