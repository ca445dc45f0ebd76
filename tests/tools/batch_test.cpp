// The walk over arguments and folders, and the ordered parallel runner.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tools/common/batch.h"
#include "tests/tools/tool_support.h"

namespace fs = std::filesystem;

namespace {

// Builds real folder trees and starts real worker threads, then checks what comes out and in which
// order. The walk tests drain an InputWalk through one helper, with a string stream in place of
// standard input, and a second helper flattens the items to names, so that one vector comparison
// covers order, content and errors. The runner tests hand runBatch lambdas that supply items, do
// the work and record results. Counters shared by busy workers are atomic; those in the supplying
// and result callbacks are plain, and rely on such calls not overlapping.
std::vector<BatchItem> walkAll(const std::vector<std::string>& arguments, const WalkOptions& options = {},
                               const std::string& list = "")
{
    std::istringstream in(list);
    InputWalk walk(arguments, options, in);
    std::vector<BatchItem> items;
    BatchItem item;
    while (walk.next(item))
        items.push_back(item);
    return items;
}

// A failed item stays in the list under an "error:" prefix, so a test sees both the failure and
// its position among the good items.
std::vector<std::string> relatives(const std::vector<BatchItem>& items)
{
    std::vector<std::string> out;
    for (const BatchItem& item : items)
        out.push_back(item.error.empty() ? item.relative : "error:" + item.relative);
    return out;
}

// a.ogf, B.OGF, sub/c.msh, sub/deeper/d.txt, zz/e.ogf, a link to a file, a link to a folder,
// a FIFO: the walk's cases in one tree.
std::string makeTree()
{
    const std::string root = scratchFolder() + "/tree";
    fs::create_directories(root + "/sub/deeper");
    fs::create_directories(root + "/zz");
    for (const char* name : {"a.ogf", "B.OGF", "sub/c.msh", "sub/deeper/d.txt", "zz/e.ogf"})
        writeFile(root + "/" + name, "x");
    fs::create_symlink("a.ogf", root + "/link-to-file.ogf");
    fs::create_directory_symlink("sub", root + "/link-to-folder");
    // The FIFO carries a model extension so that its name alone cannot rule it out. Opening one
    // for reading blocks until a writer appears, so a walk that handed it on could hang its
    // caller.
    mkfifo((root + "/pipe.ogf").c_str(), 0644);
    return root;
}

TEST(InputWalk, FoldersComeOutSortedRecursivelyWithoutLinkedFoldersOrSpecialFiles)
{
    const std::string root = makeTree();
    const std::vector<BatchItem> items = walkAll({root});
    // Names sort by their bytes: 'B' (0x42) comes before 'a' (0x61), whatever the locale.
    EXPECT_EQ(relatives(items), (std::vector<std::string>{"B.OGF", "a.ogf", "link-to-file.ogf", "sub/c.msh",
                                                          "sub/deeper/d.txt", "zz/e.ogf"}));
    for (const BatchItem& item : items) {
        EXPECT_TRUE(item.fromWalk);
        EXPECT_EQ(item.path, root + "/" + item.relative);
    }

    WalkOptions ogfOnly;
    // The upper-case option still selects a.ogf as well as B.OGF, so case is ignored on both sides
    // of the comparison.
    ogfOnly.extensions = parseExtensionList("OGF");
    EXPECT_EQ(relatives(walkAll({root}, ogfOnly)),
              (std::vector<std::string>{"B.OGF", "a.ogf", "link-to-file.ogf", "zz/e.ogf"}));
    // A file named on the command line is taken whatever its extension.
    EXPECT_EQ(relatives(walkAll({root + "/sub/deeper/d.txt"}, ogfOnly)), (std::vector<std::string>{"d.txt"}));
}

TEST(InputWalk, ArgumentsKeepTheirOrderAndTheListOnStandardInputTakesItsPlace)
{
    const std::string root = makeTree();
    // The carriage return must be cut from the first path and the blank line skipped. The folder
    // expands where it stands, with names relative to itself: sub/c.msh becomes "c.msh". The
    // missing file becomes an error item, and B.OGF still follows it.
    const std::string list = root + "/zz/e.ogf\r\n\n" + root + "/sub\n" + root + "/missing.ogf\n";
    const std::vector<BatchItem> items = walkAll({root + "/a.ogf", "-", root + "/B.OGF"}, {}, list);
    EXPECT_EQ(relatives(items), (std::vector<std::string>{"a.ogf", "e.ogf", "c.msh", "deeper/d.txt",
                                                          "error:missing.ogf", "B.OGF"}));
    EXPECT_FALSE(items[0].fromWalk);
    EXPECT_TRUE(items[2].fromWalk);

    std::vector<BatchItem> collected;
    std::string reason;
    // A stream can be read only once, so collectInputs gets a fresh one over the same list.
    std::istringstream in(list);
    EXPECT_FALSE(collectInputs({"-"}, {}, collected, reason, in));
    EXPECT_NE(reason.find("missing.ogf"), std::string::npos) << reason;
    EXPECT_EQ(countInputs({root}, {}), 6u);
}

TEST(InputWalk, RelativeNamesOfNamedFilesStayInsideTheOutputFolder)
{
    const std::string root = makeTree();
    const std::string cwd = fs::current_path().string();
    fs::current_path(root);
    // The first two names are reduced to a path below the current folder: "sub/../a.ogf" becomes
    // "a.ogf". The third climbs out of it and the fourth is absolute, so both keep just the file
    // name.
    const std::vector<BatchItem> items = walkAll({"./sub/c.msh", "sub/../a.ogf", "../tree/zz/e.ogf", root + "/B.OGF"});
    // The current folder belongs to the whole process, so it is put back before any expectation is
    // checked.
    fs::current_path(cwd);
    EXPECT_EQ(relatives(items), (std::vector<std::string>{"sub/c.msh", "a.ogf", "e.ogf", "B.OGF"}));
}

TEST(InputWalk, AnUnreadableFolderIsAnErrorInItsPlace)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const std::string root = makeTree();
    chmod((root + "/sub").c_str(), 0);
    const std::vector<BatchItem> items = walkAll({root});
    // Access is restored before the checks, so the folder can be entered again whatever they find.
    chmod((root + "/sub").c_str(), 0755);
    EXPECT_EQ(relatives(items), (std::vector<std::string>{"B.OGF", "a.ogf", "link-to-file.ogf", "error:sub", "zz/e.ogf"}));
}

TEST(ParseExtensionList, DotsCaseAndEmptyPartsAreIgnored)
{
    EXPECT_EQ(parseExtensionList("ogf,Object,.msh,,"), (std::vector<std::string>{"ogf", "object", "msh"}));
    EXPECT_TRUE(parseExtensionList("").empty());
}

TEST(RunBatch, ResultsComeOutInOrderWhateverTheJobsAndFinishingOrder)
{
    for (unsigned jobs : {1u, 3u, 8u}) {
        std::vector<size_t> order;
        std::atomic<int> running{0}, mostRunning{0};
        const size_t failed = runBatch(
            50, jobs,
            [&](size_t i) {
                const int now = ++running;
                int seen = mostRunning.load();
                // Raises the maximum without a lock: a failed exchange reloads seen, and the loop
                // ends once another worker has stored a value at least as high.
                while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
                }
                // Later items finish first.
                std::this_thread::sleep_for(std::chrono::microseconds((50 - i) * 40));
                --running;
                BatchResult r;
                r.ok = i % 7 != 0;
                return r;
            },
            false, [&](size_t i, const BatchResult&) { order.push_back(i); });
        // The multiples of 7 below 50 are 0, 7, 14, 21, 28, 35, 42 and 49, which makes eight
        // failures.
        EXPECT_EQ(failed, 8u) << jobs;
        ASSERT_EQ(order.size(), 50u);
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], i);
        EXPECT_LE(mostRunning.load(), int(jobs));
    }
}

TEST(RunBatch, OneSlowItemHoldsBackOnlyASmallWindowOfResults)
{
    // Item 0 is slow; the others cannot run ahead of it by more than the window (jobs x the
    // most items a worker takes at once x 4).
    std::atomic<size_t> furthest{0};
    std::atomic<bool> firstDone{false};
    size_t emitted = 0;
    BatchRun run;
    run.jobs = 4;
    run.chunk = 4;   // quick items are taken four at a time
    size_t next = 0;
    runBatch([&](BatchItem&) { return next++ < 1000; }, run,
             [&](const BatchItem&, size_t index) {
                 if (index == 0) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                     firstDone = true;
                 } else if (!firstDone) {
                     // Only indexes started while item 0 is unfinished count; afterwards the
                     // window may move on towards 999.
                     size_t seen = furthest.load();
                     while (index > seen && !furthest.compare_exchange_weak(seen, index)) {
                     }
                 }
                 return BatchResult{};
             },
             [&](size_t, const BatchResult&) { ++emitted; });
    EXPECT_EQ(emitted, 1000u);
    // With 4 jobs and 4 items at a time the window is 64, far below the 1000 items on offer, so an
    // unbounded run would show.
    EXPECT_LE(furthest.load(), 4u * 4u * 4u);
}

TEST(RunBatch, NoItemsIsNoWork)
{
    BatchRun run;
    run.jobs = 8;
    int calls = 0;
    // The result callback is left out here, and the count of failures is still returned.
    EXPECT_EQ(runBatch([](BatchItem&) { return false; }, run,
                       [&](const BatchItem&, size_t) { ++calls; return BatchResult{}; }),
              0u);
    EXPECT_EQ(calls, 0);
}

} // namespace

// A default number of jobs held to the memory there is: never more than the cores, never
// fewer than one, and every core when the memory cannot be read.
TEST(BatchRun, JobsWithinMemoryKeepToTheCoresAndTheMemory)
{
    const unsigned cores = defaultJobs();
    const uint64_t gib = uint64_t(1) << 30;
    EXPECT_EQ(jobsWithin(gib, 0), cores);
    EXPECT_EQ(jobsWithin(gib, gib / 10), 1u);
    // 3.5 GiB at 1 GiB a job rounds down to 3 jobs, or fewer on a machine with fewer cores. A
    // tenth of a job's need, above, still gives one.
    EXPECT_EQ(jobsWithin(gib, 3 * gib + gib / 2), std::min(cores, 3u));
    EXPECT_EQ(jobsWithin(gib, 4096 * gib), cores);
    EXPECT_GT(availableMemory(), 0u);
}
