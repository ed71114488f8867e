#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "viewer/Data3D.h"

namespace viewer
{

class WorkerPool;

// A whole-cloud pass (a measurement): the records [0, count) as they were when it began, and the
// workers to spread it over. It must not take the store's lock: a writer waiting for it holds it.
using CloudJob = std::function<void(const PointRecord *points, int count, WorkerPool &workers)>;

// Runs cloud jobs one after the other on a thread of its own, each over a read of the store
// (CData3D::ReadGuard), never holding the store's lock for the pass; appends go on meanwhile. The
// thread and its workers start with the first job and run below the acquisition's priority.
// Owner: the cloud session. Any thread may call Post; jobs pending at destruction are dropped, the
// running one is waited for.
class CloudJobs
{
public:
    explicit CloudJobs(CData3D &store);
    ~CloudJobs();
    CloudJobs(const CloudJobs &) = delete;
    CloudJobs &operator=(const CloudJobs &) = delete;

    void Post(CloudJob job);

private:
    void loop();

    CData3D &store;
    std::mutex lock;
    std::condition_variable wake;
    std::vector<CloudJob> pending;
    bool stopping = false;
    std::thread worker;
};

} // namespace viewer
