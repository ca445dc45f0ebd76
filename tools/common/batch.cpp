/*
 * Expands arguments into an ordered list of files, and runs a job per index on several threads
 * while the calling thread hands out the results in index order. Expansion appends to the caller's
 * vector and stops at the first argument that cannot be used. In a batch, the workers and the
 * calling thread share one mutex and one condition variable over the claim counter, the finished
 * results and the emitted count. Jobs and output both run with the mutex released.
 */
#include "tools/common/batch.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Takes the last extension only: "a.tar.GZ" gives "gz", and a name such as ".profile" has none.
std::string lowerExtension(const fs::path& path)
{
    std::string ext = path.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool wanted(const fs::path& path, const WalkOptions& options)
{
    if (options.extensions.empty())
        return true;
    const std::string ext = lowerExtension(path);
    return std::find(options.extensions.begin(), options.extensions.end(), ext) != options.extensions.end();
}

// Sorted by name at every level, so the order does not depend on the file system.
void walkFolder(const fs::path& folder, const fs::path& below, const WalkOptions& options,
                std::vector<BatchItem>& items)
{
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    if (error) {
        // An unreadable folder is only reported and the walk goes on, while a named argument that
        // cannot be used ends the collection.
        std::fprintf(stderr, "%s: %s (skipped)\n", folder.string().c_str(), error.message().c_str());
        return;
    }
    std::vector<fs::directory_entry> entries;
    for (; it != end; it.increment(error)) {
        if (error)
            break;
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& entry : entries) {
        const fs::path name = entry.path().filename();
        // Looks at the link itself, so a link to a folder is not entered here and is dropped below
        // as not a regular file.
        const fs::file_status linkStatus = entry.symlink_status(error);
        if (error)
            continue;
        if (fs::is_directory(linkStatus)) {
            walkFolder(entry.path(), below / name, options, items);
            continue;
        }
        // A link to a file is followed; a link to a folder is not (it may loop).
        const fs::file_status status = entry.status(error);
        if (error || !fs::is_regular_file(status) || !wanted(name, options))
            continue;
        // Walking "in" gives in/a/b.txt the relative path "a/b.txt", since `below` starts empty
        // and gains a name per level.
        items.push_back({entry.path().string(), (below / name).string()});
    }
}

// Expects a normalised path: "a/../b" has by then become "b" and passes, while "../b" keeps its
// ".." and is refused.
bool plainRelative(const fs::path& path)
{
    if (path.empty() || path.is_absolute())
        return false;
    for (const fs::path& part : path)
        if (part == "..")
            return false;
    return true;
}

bool addArgument(const std::string& argument, const WalkOptions& options, std::vector<BatchItem>& items,
                 std::string& reason)
{
    std::error_code error;
    const fs::path path(argument);
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        reason = argument + ": " + (error ? error.message() : std::string("no such file or folder"));
        return false;
    }
    if (fs::is_directory(status)) {
        walkFolder(path, fs::path(), options, items);
        return true;
    }
    // A named file skips the extension filter. "./a/b.txt" is kept as "a/b.txt"; "/x/b.txt" and
    // "../b.txt" both become "b.txt".
    const fs::path normal = path.lexically_normal();
    items.push_back({argument, plainRelative(normal) ? normal.string() : path.filename().string()});
    return true;
}

} // namespace

std::vector<std::string> parseExtensionList(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The last piece sets start to size + 1, which ends the loop: "a,b" starts pieces at 0 and 2,
    // then stops at 4. Empty pieces are dropped.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        std::string ext = list.substr(start, comma - start);
        if (!ext.empty() && ext[0] == '.')
            ext.erase(0, 1);
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!ext.empty())
            out.push_back(ext);
        start = comma + 1;
    }
    return out;
}

bool collectInputs(const std::vector<std::string>& arguments, const WalkOptions& options,
                   std::vector<BatchItem>& items, std::string& reason)
{
    for (const std::string& argument : arguments) {
        if (argument == "-") {
            std::string line;
            while (std::getline(std::cin, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // A line goes straight to addArgument, so "-" inside the list is taken as a path.
                // Items added before a failure stay in the vector.
                if (!line.empty() && !addArgument(line, options, items, reason))
                    return false;
            }
            continue;
        }
        if (!addArgument(argument, options, items, reason))
            return false;
    }
    return true;
}

unsigned defaultJobs()
{
    // The affinity mask can allow fewer cores than the machine has. The fallback may report 0,
    // hence the minimum of 1.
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
        // Returns to the first column and erases to the end of the line.
        if (shown_ && drawn_)
            std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }
    void draw(size_t done)
    {
        if (!shown_)
            return;
        const int width = 30;
        // Multiplies before dividing to keep the fraction: 7 of 20 gives 210 / 20 = 10 cells. A
        // total of 0 draws a full bar instead of dividing by it.
        const int filled = total_ ? int(done * width / total_) : width;
        std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "##############################", width - filled, "",
                     done, total_);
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
        // Pushes out the buffered output first, so an item's errors follow its output when both go
        // to one terminal.
        std::fflush(stdout);
        std::fwrite(result.err.data(), 1, result.err.size(), stderr);
    }
}

} // namespace

size_t runBatch(size_t count, unsigned jobs, const std::function<BatchResult(size_t)>& work, bool progress,
                const std::function<void(size_t, const BatchResult&)>& emit)
{
    if (jobs == 0)
        jobs = 1;
    // No more threads than items: 8 jobs for 3 items start 3, and no items still start one, which
    // returns at once.
    jobs = unsigned(std::min<size_t>(jobs, std::max<size_t>(count, 1)));
    const size_t window = size_t(jobs) * 4;

    std::mutex lock;
    std::condition_variable changed;
    std::map<size_t, BatchResult> finished;   // at most `window` entries
    size_t next = 0, emitted = 0, failed = 0;
    ProgressBar bar(count, progress);

    auto worker = [&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            // Stay within the window so a slow item cannot make finished results pile up.
            changed.wait(guard, [&] { return next >= count || next < emitted + window; });
            if (next >= count)
                return;
            // Claimed under the lock, so each index goes to one worker, in rising order. The index
            // the writer needs is therefore always inside the window, and the wait above cannot
            // block it.
            const size_t index = next++;
            guard.unlock();
            // Runs unlocked and alongside other calls, so `work` must allow concurrent use. An
            // exception leaving it would terminate the program.
            BatchResult result = work(index);
            guard.lock();
            finished.emplace(index, std::move(result));
            // Workers and the writer wait on the same variable for different conditions, so waking
            // just one could pick the wrong thread.
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back(worker);

    std::unique_lock<std::mutex> guard(lock);
    while (emitted < count) {
        // Waits for exactly the next index: if 2 finishes before 0, it stays in the map until 0
        // and 1 have gone out.
        changed.wait(guard, [&] { return finished.count(emitted) != 0; });
        auto found = finished.find(emitted);
        BatchResult result = std::move(found->second);
        finished.erase(found);
        // Moves the window on before the output is written, so workers can claim more meanwhile.
        // That is why the index passed to `emit` below is emitted - 1.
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
    // Workers need the lock to wake and see that no index is left, so joining while holding it
    // would deadlock.
    guard.unlock();
    for (std::thread& t : threads)
        t.join();
    bar.clear();
    std::fflush(stdout);
    return failed;
}
