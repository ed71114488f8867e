#include "app/forms/FileRequests.h"

#include "app/forms/Program.h"
#include "app/forms/SelectSavingComponents.h"
#include "platform/ui/UserDialogs.h"
#include "platform/ui/WorkProgress.h"
#include "settings/ProgramSettings.h"
#include "viewer/FileRequests.h"
#include "viewer/render/OpenGLThread.h"

#include <QApplication>
#include <QFile>

#include <functional>
#include <memory>

namespace
{
// The operator's side of the file requests: "Saving options", the file dialogs, the error box and the
// progress window.
class DialogOperator : public viewer::FileRequestOperator
{
    Program &program;

public:
    explicit DialogOperator(Program &owner) : program(owner) {}
    bool AskSavingComponents(bool &saveIntensity) override
    {
        if (!program.DlgSelectSavingComponents || program.DlgSelectSavingComponents->exec() != QDialog::Accepted)
            return false;
        saveIntensity = program.DlgSelectSavingComponents->saveIntensity;
        return true;
    }

    std::string AskFile(viewer::FileDialogKind kind, int &filterIndex) override
    {
        const viewer::FileDialogSpec dialog = viewer::DialogSpec(kind);
        QString fileName;
        platform::IUserDialogs &dialogs = platform::UserDialogs();
        const bool chosen = dialog.Save ? dialogs.SaveFile("", dialog.Filter, filterIndex, fileName)
                                        : dialogs.OpenFile("", dialog.Filter, filterIndex, fileName);
        return chosen ? QFile::encodeName(fileName).toStdString() : std::string();
    }

    void ShowError(const std::string &text) override { platform::ShowError(QString::fromStdString(text)); }
    bool ConfirmReplace(const std::string &path) override
    {
        return platform::AskReplaceFile(QFile::decodeName(path.c_str()));
    }
    void ShowInformation(const std::string &text) override
    {
        platform::UserDialogs().MessageBox(QString::fromStdString(text), "Information", platform::MsgIcon::Information,
                                           platform::ButtonOk);
    }

    void Busy(bool busy) override
    {
        if (busy) {
            // The file dialog just closed: let the windows under it redraw before the work holds the loop.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            progress = std::make_unique<platform::WorkProgress>("Working on the point cloud file...");
        } else {
            progress.reset();
            QApplication::restoreOverrideCursor();
        }
    }

    // The work runs on its own thread; this one keeps the windows drawn and the progress window's
    // "Cancel" answered.
    viewer::FileResult RunWork(const FileWork &work) override
    {
        viewer::FileResult result;
        platform::RunBesideTheUi(progress.get(), [&](const platform::WorkReport &report) { result = work(report); });
        return result;
    }

private:
    std::unique_ptr<platform::WorkProgress> progress;
};
} // namespace

void ServeFileRequests(Program &program, viewer::FileRequests requests)
{
    if (program.OpenGLThread == nullptr)
        return;
    requests.HeightRange = program.Cloud.Appender.HeightRange.load();
    // The dialogs run the event loop: the 3D view may close meanwhile, so the thread is looked up again after.
    const std::function<void()> afterLoad = program.OpenGLThread->OnAfterLoad;
    DialogOperator dialogs(program);
    const viewer::FileRequestOutcome points = viewer::SynchronizeLoadSave(
        requests, program.Data3D, program.Settings.ActiveIndexOfFileExtension, dialogs, afterLoad);
    const viewer::FileRequestOutcome surface =
        viewer::SynchronizeLoadSaveSurface(requests, program.Data3D, dialogs, afterLoad);
    TOpenGLThread *thread = program.OpenGLThread;
    if (thread == nullptr)
        return;
    if (points.StoreReplaced || surface.StoreReplaced)
        thread->ForgetPicks();
    if (points.DataChanged || surface.DataChanged)
        thread->RedoColours();
}
