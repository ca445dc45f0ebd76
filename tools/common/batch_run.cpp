#include "tools/common/batch.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

unsigned defaultJobs()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return unsigned(count);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

namespace {

uint64_t numberIn(const std::string& path)
{
    std::ifstream in(path);
    uint64_t value = 0;
    return in >> value ? value : 0;   // "max" reads as no number: no limit
}

} // namespace

uint64_t availableMemory()
{
    uint64_t available = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:") {
            available = kib * 1024;
            break;
        }
        meminfo.ignore(64, '\n');
    }
    const uint64_t limit = numberIn("/sys/fs/cgroup/memory.max"), used = numberIn("/sys/fs/cgroup/memory.current");
    if (limit) {
        const uint64_t room = limit > used ? limit - used : 0;
        available = available ? std::min(available, room) : room;
    }
    return available;
}

unsigned jobsWithin(uint64_t bytesPerJob, uint64_t available)
{
    const unsigned cores = defaultJobs();
    if (!bytesPerJob || !available)
        return cores;
    return unsigned(std::max<uint64_t>(1, std::min<uint64_t>(cores, available / bytesPerJob)));
}

namespace {

// Redrawn at most every 100 ms, so a walk of many small files does not spend its time on
// the terminal; cleared before anything else is written to it.
class ProgressBar {
public:
    ProgressBar(size_t total, bool wanted)
        : total_(total), shown_(wanted && isatty(STDERR_FILENO)), stdoutTerminal_(isatty(STDOUT_FILENO) != 0)
    {
    }
    // Clears the bar when `result` is about to write to the terminal.
    void before(const BatchResult& result)
    {
        if (!result.err.empty() || (stdoutTerminal_ && !result.out.empty()))
            clear();
    }
    void clear()
    {
        if (shown_ && drawn_)
            std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }
    void draw(size_t done)
    {
        if (!shown_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (drawn_ && done != total_ && now - lastDrawn_ < std::chrono::milliseconds(100))
            return;
        lastDrawn_ = now;
        if (total_ == 0) {
            std::fprintf(stderr, "\r%zu done", done);
        } else {
            const int width = 30;
            const int filled = int(std::min(done, total_) * width / total_);
            std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "##############################", width - filled,
                         "", done, total_);
        }
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    size_t total_;
    bool shown_;
    bool stdoutTerminal_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDrawn_{};
};

void writeResult(const BatchResult& result)
{
    if (!result.out.empty())
        std::fwrite(result.out.data(), 1, result.out.size(), stdout);
    if (!result.err.empty()) {
        std::fflush(stdout);
        std::fwrite(result.err.data(), 1, result.err.size(), stderr);
    }
}

} // namespace

size_t runBatch(const std::function<bool(BatchItem&)>& source, const BatchRun& run,
                const std::function<BatchResult(const BatchItem&, size_t)>& work,
                const std::function<void(size_t, const BatchResult&)>& emit)
{
    const unsigned jobs = std::max(1u, run.jobs);
    const size_t mostChunk = std::max<size_t>(1, run.chunk);
    // Enough items taken ahead to keep every worker busy while one slow item holds up the
    // output; no more, so memory does not grow with the number of items. The bytes of
    // results waiting are bounded too, for results of any size (--full records).
    const size_t window = size_t(jobs) * mostChunk * 4;
    constexpr size_t mostPendingBytes = size_t(64) << 20;

    // One thread walks the source ahead of the workers, so reading a folder holds up no one
    // while there are items queued. Two locks: the queue of items, and the finished results.
    std::mutex queueLock, resultLock;
    std::condition_variable queueCv;   // workers wait for items
    std::condition_variable roomCv;    // the walker waits for room in the window
    std::condition_variable nextCv;    // the writer waits for the next result
    std::deque<std::pair<size_t, BatchItem>> queue;   // under queueLock
    std::atomic<unsigned> idleWorkers{0};             // changed under queueLock
    bool walkDone = false;                            // under queueLock
    std::map<size_t, BatchResult> finished;           // under resultLock
    std::atomic<size_t> taken{0}, emitted{0}, pendingBytes{0};
    std::atomic<bool> exhausted{false};
    size_t failed = 0, counted = 0;
    ProgressBar bar(run.total, run.progress);

    auto room = [&] { return taken < emitted + window && pendingBytes < mostPendingBytes; };
    std::thread walker([&] {
        // Every item goes to the queue at once: the next may be a line on standard input that
        // is slow to come.
        for (bool more = true; more;) {
            if (!room()) {
                std::unique_lock<std::mutex> resultGuard(resultLock);
                roomCv.wait(resultGuard, room);
            }
            BatchItem item;
            more = source(item);
            std::lock_guard<std::mutex> queueGuard(queueLock);
            if (more) {
                queue.emplace_back(taken++, std::move(item));
                if (idleWorkers > 0)
                    queueCv.notify_one();
            } else {
                walkDone = true;
                queueCv.notify_all();
            }
        }
        // The writer may be waiting for an end it cannot see yet.
        std::lock_guard<std::mutex> resultGuard(resultLock);
        exhausted = true;
        nextCv.notify_one();
    });

    auto worker = [&] {
        std::vector<std::pair<size_t, BatchItem>> mine;
        std::vector<std::pair<size_t, BatchResult>> done;
        // Items taken at a time: grows while they take microseconds, so the workers meet at
        // the lock less often, and shrinks when they take long, so the last ones spread.
        size_t chunk = 1;
        for (;;) {
            mine.clear();
            {
                std::unique_lock<std::mutex> queueGuard(queueLock);
                ++idleWorkers;
                queueCv.wait(queueGuard, [&] { return !queue.empty() || walkDone; });
                --idleWorkers;
                if (queue.empty())
                    return;   // the walk is done and nothing is left
                // Never more than a share of what is queued, so the last items spread over
                // every worker instead of waiting behind one worker's large batch.
                const size_t share = std::max<size_t>(1, queue.size() / (2 * size_t(jobs)));
                const size_t take = std::min(chunk, share);
                while (!queue.empty() && mine.size() < take) {
                    mine.push_back(std::move(queue.front()));
                    queue.pop_front();
                }
            }
            done.clear();
            const auto start = std::chrono::steady_clock::now();
            for (auto& job : mine)
                done.emplace_back(job.first, work(job.second, job.first));
            const auto spent = std::chrono::steady_clock::now() - start;
            if (spent < std::chrono::milliseconds(2))
                chunk = std::min(mostChunk, chunk * 2);
            else if (spent > std::chrono::milliseconds(20))
                chunk = std::max<size_t>(1, chunk / 2);
            std::lock_guard<std::mutex> resultGuard(resultLock);
            bool next = false;
            for (auto& result : done) {
                next = next || result.first == emitted;
                pendingBytes += result.second.out.size() + result.second.err.size();
                finished.emplace(result.first, std::move(result.second));
            }
            if (next)
                nextCv.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back(worker);

    std::vector<BatchResult> ready;
    std::unique_lock<std::mutex> guard(resultLock);
    for (;;) {
        nextCv.wait(guard, [&] { return finished.count(emitted) != 0 || (exhausted && emitted == taken); });
        ready.clear();
        for (auto found = finished.find(emitted); found != finished.end(); found = finished.find(emitted)) {
            pendingBytes -= found->second.out.size() + found->second.err.size();
            ready.push_back(std::move(found->second));
            finished.erase(found);
            ++emitted;
        }
        if (ready.empty())
            break;   // every item taken has been written and the walk is done
        roomCv.notify_one();
        guard.unlock();
        for (size_t i = 0; i < ready.size(); ++i) {
            const BatchResult& result = ready[i];
            if (!result.ok)
                ++failed;
            bar.before(result);
            const size_t index = emitted - ready.size() + i;
            if (emit)
                emit(index, result);
            else
                writeResult(result);
            counted += !result.skipped;
            bar.draw(counted);
        }
        guard.lock();
    }
    guard.unlock();
    walker.join();
    for (std::thread& t : threads)
        t.join();
    bar.clear();
    std::fflush(stdout);
    return failed;
}

size_t runBatch(size_t count, unsigned jobs, const std::function<BatchResult(size_t)>& work, bool progress,
                const std::function<void(size_t, const BatchResult&)>& emit)
{
    size_t next = 0;
    BatchRun run;
    run.jobs = unsigned(std::min<size_t>(std::max(1u, jobs), std::max<size_t>(count, 1)));
    run.progress = progress;
    run.total = count;
    return runBatch([&](BatchItem&) { return next++ < count; }, run,
                    [&](const BatchItem&, size_t index) { return work(index); }, emit);
}
