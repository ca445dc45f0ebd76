#include "tools/common/batch.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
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

class ProgressBar {
public:
    ProgressBar(size_t total, bool wanted) : total_(total), shown_(wanted && isatty(STDERR_FILENO)) {}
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
    bool drawn_ = false;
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
    // Enough finished results to keep every worker busy while one slow item holds up the
    // output; no more, so memory does not grow with the number of items.
    const size_t window = size_t(jobs) * 4;

    std::mutex lock;
    std::condition_variable changed;
    std::map<size_t, BatchResult> finished;   // at most `window` entries
    size_t taken = 0, emitted = 0, failed = 0;
    bool exhausted = false;
    ProgressBar bar(run.total, run.progress);

    auto worker = [&] {
        std::unique_lock<std::mutex> guard(lock);
        BatchItem item;
        for (;;) {
            changed.wait(guard, [&] { return exhausted || taken < emitted + window; });
            if (exhausted)
                return;
            if (!source(item)) {
                exhausted = true;
                changed.notify_all();
                return;
            }
            const size_t index = taken++;
            guard.unlock();
            BatchResult result = work(item, index);
            guard.lock();
            finished.emplace(index, std::move(result));
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back(worker);

    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [&] { return finished.count(emitted) != 0 || (exhausted && emitted == taken); });
        auto found = finished.find(emitted);
        if (found == finished.end())
            break;   // every item taken has been emitted and the source is done
        BatchResult result = std::move(found->second);
        finished.erase(found);
        ++emitted;
        changed.notify_all();
        guard.unlock();
        if (!result.ok)
            ++failed;
        bar.clear();
        if (emit)
            emit(emitted - 1, result);
        else
            writeResult(result);
        bar.draw(emitted);
        guard.lock();
    }
    guard.unlock();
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
