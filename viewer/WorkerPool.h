#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace viewer
{

// Workers of the render thread.
constexpr int DefaultWorkerCount = 30;

// Half-open index range [Start, End).
struct SliceRange {
    int Start = 0;
    int End = 0;
};

// Slice of worker `index` out of `workers` over n records: contiguous, in worker order, covering
// every record exactly once.
SliceRange WorkerSlice(int index, int workers, int n);

// A fixed set of threads that runs one job at a time on all of them (whole-cloud passes).
// Owner: the thread that created it (the render thread, the cloud session's job thread) calls Run; Run blocks until
// every worker finished the job. Not re-entrant.
class WorkerPool
{
public:
    explicit WorkerPool(int workers = DefaultWorkerCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int size() const { return static_cast<int>(threads.size()); }

    // Runs job(workerIndex) on every worker and returns when all returned.
    void Run(const std::function<void(int)> &job);

    // Runs job(slice, workerIndex) over the WorkerSlice of every worker for n records.
    void RunSlices(int n, const std::function<void(SliceRange, int)> &job);

private:
    void loop(int index);

    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    const std::function<void(int)> *currentJob = nullptr;
    unsigned generation = 0;
    int running = 0;
    bool stopping = false;
};

} // namespace viewer
