#include "viewer/CloudJobs.h"

#include <algorithm>

#include "platform/OwnThread.h"
#include "platform/Thread.h"
#include "viewer/WorkerPool.h"

namespace viewer
{

CloudJobs::CloudJobs(CData3D &store_) : store(store_) {}

CloudJobs::~CloudJobs()
{
    {
        std::lock_guard guard(lock);
        stopping = true;
        pending.clear();
    }
    wake.notify_one();
    if (worker.joinable())
        worker.join();
}

void CloudJobs::Post(CloudJob job)
{
    {
        std::lock_guard guard(lock);
        if (stopping)
            return;
        pending.push_back(std::move(job));
        // Started here, not with the session: tools and fuzzers make sessions that never measure.
        if (!worker.joinable())
            worker = std::thread([this] { loop(); });
    }
    wake.notify_one();
}

void CloudJobs::loop()
{
    const platform::OwnThread self("cloud-jobs");
    // Measurements and their workers yield the cores to the acquisition. Appends past the count never wait
    // for them; a write below it (a restart from empty, a rotary wrap, an erase) waits for the running pass.
    platform::SetCurrentThreadPriority(platform::ThreadPriority::Lowest);
    WorkerPool workers(static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
    std::unique_lock guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stopping || !pending.empty(); });
        if (stopping)
            return;
        // One at a time, so the jobs behind a running one are dropped when the session ends.
        CloudJob job = std::move(pending.front());
        pending.erase(pending.begin());
        guard.unlock();
        {
            const CData3D::ReadGuard read(store);
            job(read.Points(), read.Count(), workers);
        }
        guard.lock();
    }
}

} // namespace viewer
