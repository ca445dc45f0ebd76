// The start view of trelvik-shot against a screenshot of the real viewer window under Xvfb,
// for the same model: the same pixels in the 3D area, within a tolerance. The status overlay
// (frame time) is left out of the comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/render/image_compare.h"
#include "tests/render/textured_cube.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr int channelTolerance = 8;
// Share of the compared pixels that may exceed the channel tolerance. If all of a 640x480 image
// were compared, 307200 * 0.002 would allow 614 of them.
constexpr double strayPixelShare = 0.002;
// The overlay's five lines at the top left of the window.
constexpr PixelRect overlayArea = {0, 0, 440, 80};

// The name goes into the shell command unquoted, so pass a plain program name.
bool haveProgram(const char* name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns the child's pid, or -1 when the fork fails, which stop() accepts. A program that cannot
// be started still yields a pid; its child just exits with 127.
pid_t spawn(const std::vector<std::string>& args, const std::string& display)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Runs in the child only, so the test process keeps its own DISPLAY.
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 1);
    dup2(devNull, 2);
    // The pointers refer to the strings in `args`, which stay alive until execvp replaces the
    // process. execvp needs the closing null to find the end of the list.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers that the child inherited from the test
    // process; exit would run and flush them a second time.
    _exit(127);
}

// Asks politely, polls for 50 * 20 ms, about a second, then kills. Each way out after the signal
// reaps the child, so no zombie stays behind.
void stop(pid_t pid)
{
    // Needed before kill(): pid 0 would signal the test's own process group, and -1 every process
    // it may signal.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// One X server serves the whole suite, while each test starts its own viewer on it. An empty
// `display` means that no server is usable, and the tests then skip.
class WindowMatch : public ::testing::TestWithParam<std::string> {
protected:
    static pid_t server;
    static std::string display;

    static void SetUpTestSuite()
    {
        if (!haveProgram("Xvfb") || !haveProgram("import") || !haveProgram("xdotool"))
            return;
        // With -displayfd, Xvfb picks a free display number itself and writes it to this pipe
        // followed by a newline, so parallel runs do not clash.
        int fds[2];
        if (pipe(fds) != 0)
            return;
        server = fork();
        if (server == 0) {
            close(fds[0]);
            const int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, 1);
            dup2(devNull, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent must drop its copy of the write end; otherwise the read below would never see
        // end of file if Xvfb died without writing.
        close(fds[1]);
        char number[32] = {};
        size_t got = 0;
        // The number may arrive in pieces, so read on until the newline, end of file or an error.
        // Stopping one byte short of the zeroed buffer keeps the text terminated.
        while (got < sizeof number - 1) {
            const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0)
                break;
            got += size_t(n);
            if (std::string(number).find('\n') != std::string::npos)
                break;
        }
        close(fds[0]);
        const std::string text(number);
        // Empty text means the server ended without reporting a display. Otherwise "99" and a
        // newline become ":99".
        if (text.empty() || text.find_first_not_of("0123456789\n") != std::string::npos) {
            stop(server);
            server = -1;
            return;
        }
        display = ":" + text.substr(0, text.find('\n'));
    }

    static void TearDownTestSuite()
    {
        stop(server);
        server = -1;
    }
};

pid_t WindowMatch::server = -1;
std::string WindowMatch::display;

bool screenshot(const std::string& display, const std::string& path)
{
    // Crops the top left 640x480 of the whole screen, so the viewer's picture has to lie exactly
    // there.
    const std::string command = "DISPLAY=" + display + " import -window root -crop 640x480+0+0 +repage " +
                                shellQuote(path) + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

bool findViewerWindow(const std::string& display)
{
    const std::string find = "DISPLAY=" + display + " timeout 10 xdotool search --sync --name 'Quorvex' >/dev/null";
    return std::system(find.c_str()) == 0;
}

// The window draws once when its loop starts and after each key; takes screenshots until two
// agree and `ready` holds for them, for at most 30 seconds (a loaded machine is slow, not wrong).
bool steadyScreenshot(const std::string& display, const std::string& path, RgbImage& window,
                      bool (*ready)(const RgbImage&) = nullptr)
{
    RgbImage previous;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int attempt = 0; std::chrono::steady_clock::now() < deadline; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        std::string reason;
        if (!screenshot(display, path) || !readPngFile(path, window, reason))
            continue;
        const bool steady = attempt > 0 && previous.pixels.size() == window.pixels.size() &&
                            compareImages(window, previous, 0, overlayArea).pixelsOver == 0;
        if (steady && (!ready || ready(window)))
            return true;
        previous = window;
    }
    return false;
}

// Compares the window with trelvik-shot's picture of `model` drawn with `shotArgs`.
void expectShotEqualsWindow(const std::string& model, const std::string& shotArgs, const RgbImage& window,
                            const std::string& base)
{
    // The window's aspect correction uses the screen it is on.
    std::string errors;
    ASSERT_EQ(runShot(shellQuote(model) + " " + shellQuote(base + ".shot.png") + " --screen 1280x1024 " + shotArgs,
                      errors),
              0)
        << errors;
    RgbImage shot;
    std::string reason;
    ASSERT_TRUE(readPngFile(base + ".shot.png", shot, reason)) << reason;

    const ImageDifference d = compareImages(window, shot, channelTolerance, overlayArea);
    ASSERT_TRUE(d.sameSize) << window.width << "x" << window.height << " window, " << shot.width << "x"
                            << shot.height << " shot";
    const long allowed = long(double(d.pixelsCompared) * strayPixelShare);
    if (d.pixelsOver > allowed)
        writeDifferenceImage(window, shot, channelTolerance, base + ".difference.png");
    EXPECT_LE(d.pixelsOver, allowed) << d.pixelsOver << " pixels differ (largest " << d.largest << "); see "
                                     << base + ".difference.png";
}

TEST_P(WindowMatch, ShotStartViewEqualsTheWindow)
{
    if (display.empty())
        GTEST_SKIP() << "needs Xvfb, ImageMagick's import and xdotool";
    const std::string sample = std::string(TRELVIK_SAMPLES_DIR) + "/" + GetParam();
    const std::string base = outputPath("window." + flatName(GetParam(), '-'));

    const pid_t viewer = spawn({TRELVIK_VIEWER_PATH, sample}, display);
    const bool found = findViewerWindow(display);
    RgbImage window;
    const bool steady = found && steadyScreenshot(display, base + ".window.png", window);
    stop(viewer);
    ASSERT_TRUE(found) << "the viewer window did not appear";
    ASSERT_TRUE(steady) << "the window never settled";

    expectShotEqualsWindow(sample, "", window, base);
}

// The cube whose sides are half red, half blue texture: the viewer's 't' in solid mode draws
// each face's material, as trelvik-shot's textured picture does.
TEST_F(WindowMatch, TexturesKeyDrawsEachFacesMaterial)
{
    if (display.empty())
        GTEST_SKIP() << "needs Xvfb, ImageMagick's import and xdotool";
    const ScratchFolder scratch("window-cube");
    ASSERT_FALSE(scratch.path.empty());
    ASSERT_TRUE(writeTwoMaterialCube(scratch.path));
    const std::string model = scratch.path + "/cube.3ds";
    const std::string base = outputPath("window.two-material-cube");

    const pid_t viewer = spawn({TRELVIK_VIEWER_PATH, model}, display);
    const bool found = findViewerWindow(display);
    // Keys go to the window under the pointer when no window manager runs: solid, then textures.
    const bool keyed = found && std::system(("DISPLAY=" + display + " timeout 5 xdotool mousemove 600 450 && DISPLAY=" +
                                             display + " timeout 10 xdotool key --delay 20 space t")
                                                .c_str()) == 0;
    RgbImage window;
    const bool steady = keyed && steadyScreenshot(display, base + ".window.png", window, [](const RgbImage& image) {
        // The axes are red and blue too, but far fewer pixels.
        const RedAndBlue seen = countRedAndBlue(image);
        return seen.red > 300 && seen.blue > 300;
    });
    stop(viewer);
    ASSERT_TRUE(found) << "the viewer window did not appear";
    ASSERT_TRUE(keyed) << "xdotool failed";
    ASSERT_TRUE(steady) << "the window never showed both textures; see " << base + ".window.png";
    expectShotEqualsWindow(model, "--mode solid --textured", window, base);
}

// GoogleTest allows only letters, digits and underscores in case names, hence '_' here and '-' in
// the output files.
std::string caseName(const ::testing::TestParamInfo<std::string>& info) { return flatName(info.param, '_'); }

INSTANTIATE_TEST_SUITE_P(Samples, WindowMatch, ::testing::ValuesIn(sampleFiles()), caseName);
// Without this GoogleTest reports a failure when sampleFiles() returns nothing.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowMatch);

} // namespace
