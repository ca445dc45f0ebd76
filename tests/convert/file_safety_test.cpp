// What trelvik-convert does to the files around it when the file system is against it: a full
// disk, destinations that are devices, FIFOs, folders or links, and a signal or a failure at
// every step of putting a set of files in place. Whatever happens, the set on disk is wholly
// the old one or wholly the new one, and a failure says so.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "tests/convert/convert_support.h"
#include "tests/support/fixtures.h"
#include "tools/convert/convert.h"
#include "tools/convert/staging.h"
#include "tools/samples/xray_files.h"

namespace fs = std::filesystem;

namespace {

const std::string texturedSign = std::string(TRELVIK_SAMPLES_DIR) + "/textured-xray/gamedata/meshes/props/sign.ogf";
const std::string house = std::string(TRELVIK_SAMPLES_DIR) + "/house.3ds";

int convert(const std::string& args, std::string& out)
{
    return runMerged(shellQuote(TRELVIK_CONVERT_PATH) + " " + args, out);
}

// Every file below `folder` with its bytes.
std::map<std::string, std::vector<uint8_t>> contents(const std::string& folder)
{
    std::map<std::string, std::vector<uint8_t>> out;
    for (const std::string& name : filesBelow(folder))
        out[name] = readFileBytes(folder + "/" + name);
    return out;
}

bool anyStagingLeft(const std::string& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".trelvik-convert-", 0) == 0)
            return true;
    return false;
}

// A small tmpfs of its own, for as long as the test runs; `path` is "" when mounting is not
// allowed here (not root, or no mount rights in this sandbox).
struct SmallDisk {
    ScratchFolder scratch{"disk"};
    std::string path;
    explicit SmallDisk(size_t bytes)
    {
        const std::string at = scratch.path + "/disk";
        fs::create_directories(at);
        if (geteuid() == 0 && mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0)
            path = at;
    }
    ~SmallDisk()
    {
        if (!path.empty())
            umount2(path.c_str(), MNT_DETACH);
    }
    // Fills the disk but for `spare` bytes.
    void fill(size_t spare)
    {
        struct statvfs info;
        ASSERT_EQ(statvfs(path.c_str(), &info), 0);
        const size_t free = size_t(info.f_bavail) * info.f_frsize;
        writeFile(path + "/filler", std::vector<uint8_t>(free > spare ? free - spare : 0, 'f'));
    }
};

} // namespace

// With a few KiB left, no format leaves a short file: exit 1, one line naming the output, and
// the good output that was there before is untouched.
TEST(ConvertFileSafety, FullDiskFailsAndKeepsTheOldOutput)
{
    ScratchFolder inputs;
    const std::string sheet = inputs.path + "/sheet.ogf";   // every format's output well over 4 KiB
    writeFile(sheet, xray::ogfSheetFile(48, 48, 4418));
    for (const char* format : {"obj", "ply", "stl", "gltf", "dae", "fbx", "glb"}) {
        for (size_t spare : {size_t(0), size_t(4096)}) {
            SmallDisk disk(1 << 20);
            if (disk.path.empty())
                GTEST_SKIP() << "needs root and the right to mount a tmpfs";
            const std::string output = disk.path + "/h." + format;
            std::string out;
            ASSERT_EQ(convert(shellQuote(house) + " " + shellQuote(output), out), 0) << out;
            const auto before = contents(disk.path);
            disk.fill(spare);
            EXPECT_EQ(convert(shellQuote(sheet) + " " + shellQuote(output), out), 1) << format << " " << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
            EXPECT_NE(out.find("cannot write " + disk.path + "/h."), std::string::npos) << out;
            EXPECT_EQ(out.find(".trelvik-convert-"), std::string::npos) << out;
            fs::remove(disk.path + "/filler");
            EXPECT_EQ(contents(disk.path), before) << format << " with " << spare << " bytes left";
            EXPECT_FALSE(anyStagingLeft(disk.path));
        }
    }
}

// A destination that is not a regular file, as the output or as one of its companions, is
// refused before anything is written and left as it was; so is every other file of the set.
TEST(ConvertFileSafety, DestinationsThatAreNotFilesAreLeftAlone)
{
    struct Case {
        const char* name;
        const char* output;
        const char* occupied;   // the name taken by something that is not a regular file
        const char* kind;
    };
    const Case cases[] = {
        {"device as the output", "s.glb", "s.glb", "device"},
        {"FIFO as the output", "s.glb", "s.glb", "FIFO"},
        {"folder as the output", "s.gltf", "s.gltf", "folder"},
        {"link as the output", "s.glb", "s.glb", "link"},
        {"FIFO as the .bin", "s.gltf", "s.bin", "FIFO"},
        {"device as the .mtl", "s.obj", "s.mtl", "device"},
        {"folder as a texture", "s.gltf", "s_sign_f.png", "folder"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        const std::string occupied = folder.path + "/" + c.occupied;
        const std::string kind = c.kind;
        if (kind == "device") {
            // A node of our own: a rename over /dev/null itself may fail for other reasons.
            if (mknod(occupied.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                continue;   // not root
        } else if (kind == "FIFO") {
            ASSERT_EQ(mkfifo(occupied.c_str(), 0666), 0);
        } else if (kind == "folder") {
            fs::create_directory(occupied);
        } else {
            writeFile(folder.path + "/elsewhere", {'x'});
            fs::create_symlink(folder.path + "/elsewhere", occupied);
        }
        struct stat was;
        ASSERT_EQ(lstat(occupied.c_str(), &was), 0);
        std::string out;
        EXPECT_EQ(convert(shellQuote(texturedSign) + " " + shellQuote(folder.path + "/" + c.output), out), 1)
            << c.name << ": " << out;
        EXPECT_NE(out.find(occupied + " is a"), std::string::npos) << c.name << ": " << out;
        struct stat now;
        ASSERT_EQ(lstat(occupied.c_str(), &now), 0) << c.name;
        EXPECT_EQ(now.st_ino, was.st_ino) << c.name;
        EXPECT_EQ(now.st_mode, was.st_mode) << c.name;
        // Nothing else of the set was written either.
        for (const auto& entry : fs::directory_iterator(folder.path)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == c.occupied || name == "elsewhere") << c.name << ": " << name;
        }
    }
}

namespace {

size_t failAtStep = 0;
int signalAtStep = 0;
// A file system without hard links (FAT, some network shares): link() fails while this is set.
bool linksRefused = false;

bool failingStep(size_t step, const std::string&) { return step != failAtStep; }
bool signallingStep(size_t step, const std::string&)
{
    if (step == failAtStep)
        raise(signalAtStep);
    return true;
}

// The old set: a conversion of the house, every file then marked so it can be told apart.
std::map<std::string, std::vector<uint8_t>> writeOldSet(const std::string& folder, const std::string& output)
{
    EXPECT_TRUE(convertFile(texturedSign, output, OutputFormat::gltf, {}).ok);
    for (const std::string& name : filesBelow(folder)) {
        const std::string text = "old " + name;
        writeFile(folder + "/" + name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    return contents(folder);
}

} // namespace

// Defined in this binary, so the converter linked into it calls this one.
extern "C" int link(const char* from, const char* to) noexcept
{
    if (linksRefused) {
        errno = EPERM;
        return -1;
    }
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

// A rename that fails at any step of the commit puts back the files already replaced, and a
// SIGTERM, SIGINT or SIGHUP at any step waits for the commit to end: the set on disk is wholly
// the old one (the failure) or wholly the new one (the signal), and no staging folder stays.
TEST(ConvertFileSafety, EveryCommitStepIsAllOrNothing)
{
    ScratchFolder reference;
    ASSERT_TRUE(convertFile(texturedSign, reference.path + "/s.gltf", OutputFormat::gltf, {}).ok);
    const auto fresh = contents(reference.path);
    ASSERT_GE(fresh.size(), 3u);   // s.gltf, s.bin and the textures: several steps
    for (size_t step = 0; step < fresh.size(); ++step) {
        ScratchFolder folder;
        const std::string output = folder.path + "/s.gltf";
        std::map<std::string, std::vector<uint8_t>> old;
        for (const bool noLinks : {false, true}) {
            old = writeOldSet(folder.path, output);
            failAtStep = step;
            linksRefused = noLinks;
            setCommitStepHook(failingStep);
            const ConvertOutcome outcome = convertFile(texturedSign, output, OutputFormat::gltf, {});
            setCommitStepHook(nullptr);
            linksRefused = false;
            EXPECT_FALSE(outcome.ok) << step;
            EXPECT_NE(outcome.reason.find("cannot write " + folder.path + "/"), std::string::npos) << outcome.reason;
            EXPECT_EQ(contents(folder.path), old) << "failure at step " << step << (noLinks ? " without links" : "");
            EXPECT_FALSE(anyStagingLeft(folder.path));
        }

        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                failAtStep = step;
                signalAtStep = signal;
                setCommitStepHook(signallingStep);
                convertFile(texturedSign, output, OutputFormat::gltf, {});
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "step " << step << " status " << status;
            EXPECT_EQ(contents(folder.path), fresh) << "signal " << signal << " at step " << step;
            EXPECT_FALSE(anyStagingLeft(folder.path));
            writeOldSet(folder.path, output);
        }
    }
}

// After SIGKILL the staging folder stays, and the next run into that folder removes it once its
// owner is gone; a folder still in use (its lock held) is kept.
TEST(ConvertFileSafety, AKilledRunsFolderIsRemovedByTheNext)
{
    ScratchFolder folder;
    const std::string output = folder.path + "/s.gltf";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        failAtStep = 1;
        signalAtStep = SIGKILL;
        setCommitStepHook(signallingStep);
        convertFile(texturedSign, output, OutputFormat::gltf, {});
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(anyStagingLeft(folder.path));
    // One in use by a live run: locked, as a run's own folder is.
    const std::string live = folder.path + "/.trelvik-convert-livefold";
    fs::create_directory(live);
    const int lock = open(live.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    // Both look old enough to be abandoned.
    for (const auto& entry : fs::directory_iterator(folder.path))
        if (entry.path().filename().string().rfind(".trelvik-convert-", 0) == 0)
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::string out;
    EXPECT_EQ(convert(shellQuote(house) + " " + shellQuote(folder.path + "/h.glb"), out), 0) << out;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.path))
        if (entry.path().filename().string().rfind(".trelvik-convert-", 0) == 0)
            left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{".trelvik-convert-livefold"});
    close(lock);
}

// A FIFO where an input was expected is refused at once, named or listed on standard input, and
// no reason names its file twice.
TEST(ConvertFileSafety, FifoInputsNeverBlock)
{
    ScratchFolder folder;
    ASSERT_EQ(mkfifo((folder.path + "/p.dds").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo((folder.path + "/p.ogf").c_str(), 0666), 0);
    writeFile(folder.path + "/cut.dds", {'D', 'D', 'S', ' ', 124, 0, 0, 0});
    const std::string in = "cd " + shellQuote(folder.path) + " && ";
    const std::string tool = "timeout 60 " + shellQuote(TRELVIK_CONVERT_PATH);
    const std::string commands[] = {
        in + tool + " p.dds o.png",
        in + tool + " p.ogf o.glb",
        in + "echo p.dds | " + tool + " --to png --out-dir o -",
        in + tool + " cut.dds o.png",
    };
    for (const std::string& command : commands) {
        std::string out;
        EXPECT_EQ(runMerged(command, out), 1) << command << "\n" << out;
        const std::string name = out.substr(out.find(": ") + 2, out.find(": ", out.find(": ") + 2) - out.find(": ") - 2);
        EXPECT_EQ(out.find(name + ": " + name), std::string::npos) << out;
    }
    EXPECT_FALSE(fs::exists(folder.path + "/o.png"));
}
