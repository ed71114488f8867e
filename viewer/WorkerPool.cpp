/*
 * Runs one job at a time on a fixed set of threads while the caller blocks. Run publishes the
 * job's address and a new generation under the lock; each loop wakes on the changed generation,
 * calls the job unlocked and counts itself off, and the last one wakes the caller. RunSlices
 * builds on Run and gives each worker its own stretch of records.
 */
#include "viewer/WorkerPool.h"

#include <algorithm>

#include "platform/OwnThread.h"

namespace viewer
{

SliceRange WorkerSlice(int index, int workers, int n)
{
    if (workers < 1 || n <= 0 || index < 0 || index >= workers)
        return {};
    // Contiguous slices: each ends where the next begins, so no record falls between two workers.
    const double len = static_cast<double>(n) / workers;
    // The last bound is n itself, as k * len may round below it: 10 records over 3 workers give
    // bounds 0, 3, 6, 10.
    auto bound = [&](int k) { return k >= workers ? n : std::min(static_cast<int>(k * len), n); };
    return {bound(index), bound(index + 1)};
}

WorkerPool::WorkerPool(int workers)
{
    workers = std::max(workers, 1);
    threads.reserve(workers);
    for (int i = 0; i < workers; ++i)
        threads.emplace_back([this, i] { loop(i); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock, so a worker between testing its condition and sleeping cannot miss
        // the wake-up.
        stopping = true;
    }
    wake.notify_all();
    for (auto &t : threads)
        t.join();
}

void WorkerPool::Run(const std::function<void(int)> &job)
{
    std::unique_lock<std::mutex> guard(lock);
    currentJob = &job;
    running = size();
    ++generation;
    wake.notify_all();
    done.wait(guard, [this] { return running == 0; });
    currentJob = nullptr;
}

void WorkerPool::RunSlices(int n, const std::function<void(SliceRange, int)> &job)
{
    const int workers = size();
    Run([&](int index) { job(WorkerSlice(index, workers, n), index); });
}

void WorkerPool::loop(int index)
{
    const platform::OwnThread self("worker-" + std::to_string(index));
    // Starts equal to the initial generation, so a thread that first gets here after Run raised it
    // still takes that job.
    unsigned seen = 0;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [&] { return stopping || generation != seen; });
        if (stopping)
            return;
        seen = generation;
        const std::function<void(int)> *job = currentJob;
        guard.unlock();
        (*job)(index);
        guard.lock();
        if (--running == 0)
            done.notify_one();
    }
}

} // namespace viewer
