#pragma once
#include "viewer/CloudJobs.h"
#include "viewer/ProfileAppender.h"

#include <atomic>

namespace viewer
{

// The point cloud being built from profiles: the store, the appender that maps profiles into its records
// (and keeps the range written since the render thread last took it), and the rule that profiles are
// taken only while the 3D view is open. Every profile source appends here; the render thread takes the
// changes and draws; measurements run over it on the session's own thread.
// Owner: the program or the command-line recorder. Source threads call Append and AppendRotary; the UI
// thread opens and closes the view; the render thread takes the changes through Appender; any thread
// may post a cloud job.
class CloudSession
{
public:
    CloudSession(CData3D &store, const ViewSettings &settings) : Store(store), Appender(store, settings), jobs(store) {}

    // Before the view opens: the mapping starts afresh (write position, travel, height range).
    void RestartMapping();
    void SetViewOpen(bool open) { viewOpen = open; }
    bool ViewOpen() const { return viewOpen.load(); }

    // Profiles while the view is closed are dropped (Ignored).
    AppendResult Append(const std::complex<double> *profile, const unsigned char *intensity, double distance)
    {
        return viewOpen ? Appender.Append(profile, intensity, distance) : AppendResult::Ignored;
    }
    AppendResult AppendRotary(const std::complex<double> *profile, const unsigned char *intensity, int encoderValue)
    {
        return viewOpen ? Appender.AppendRotary(profile, intensity, encoderValue) : AppendResult::Ignored;
    }

    // Runs job soon on the session's thread over the records as they are then (see CloudJobs); jobs
    // pending when the session ends are dropped.
    void RunOnCloud(CloudJob job) { jobs.Post(std::move(job)); }

    CData3D &Store;
    ProfileAppender Appender;

private:
    std::atomic<bool> viewOpen{false};
    // Last: its thread reads the store and must end before the members above go.
    CloudJobs jobs;
};

} // namespace viewer
