// The viewer's one loading function and what start-up, 'r' and a dropped file make of it: a
// new Model only once it has loaded, the title and the console saying why a file failed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/view_state.h"
#include "platform/toolkit.h"
#include "tests/support/fixtures.h"

namespace {

// The routines installed in SetUp are lambdas without captures, so what they record has to live
// outside the fixture.
std::vector<std::string> titles;
int redraws = 0;

// Gives each test its own temporary folder and a fresh view state, and records titles and redraws
// instead of showing them.
class ModelFile : public testing::Test {
protected:
    std::string folder;

    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/trelvik-model-file.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        resetViewStateStatics(viewState);
        applyStartView(viewState);
        titles.clear();
        titleRoutine = [](const char* title) { titles.push_back(title); };
        redrawRoutine = [] { ++redraws; };
        redraws = 0;
    }
    void TearDown() override
    {
        // The model the view state points to is freed first; once the statics are reset, the
        // pointer to it may be gone.
        destroyModel(viewState.model);
        resetViewStateStatics(viewState);
        titleRoutine = nullptr;
        redrawRoutine = displayFrame;
        // With an error code remove_all reports failure here instead of throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The (1, 5) header: the load driver's empty Model.
    std::string goodFile(const std::string& name)
    {
        const std::string path = folder + "/" + name;
        // The length is given because the data holds zero bytes, at which << would stop. The
        // stream is a temporary, so the file is closed and complete before the path is returned.
        std::ofstream(path, std::ios::binary).write("\1\0\0\0\5\0\0\0", 8);
        return path;
    }
    std::string badFile(const std::string& name)
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << "not a model";
        return path;
    }
};

} // namespace

TEST_F(ModelFile, SuccessSwapsTheModelInFailureKeepsIt)
{
    const std::string first = goodFile("first.bin"), second = goodFile("second.bin"), bad = badFile("bad.ogf");
    std::string reason;
    ASSERT_TRUE(openModelFile(first.c_str(), reason)) << reason;
    // Kept only to compare addresses: after a failed load the view must still point to this very
    // model.
    const Model* shown = viewState.model;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(currentModelPath(), first);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles.back(), "Quorvex 1.0.5.201312xx - [" + first + "]");

    EXPECT_FALSE(openModelFile(bad.c_str(), reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(viewState.model, shown);
    EXPECT_EQ(currentModelPath(), first);
    // A missing file and a null path are refused like a damaged one, with model and path left as
    // they were.
    EXPECT_FALSE(openModelFile((folder + "/missing.ogf").c_str(), reason));
    EXPECT_FALSE(openModelFile(nullptr, reason));
    EXPECT_EQ(viewState.model, shown);
    // openModelFile sets a title only on success. Telling of a failure in the title is left to its
    // callers, as the drop test below shows.
    EXPECT_EQ(titles.size(), 1u);

    ASSERT_TRUE(openModelFile(second.c_str(), reason)) << reason;
    EXPECT_NE(viewState.model, nullptr);
    EXPECT_EQ(currentModelPath(), second);
}

TEST_F(ModelFile, PathsUpTo4095CharactersOpenLongerOnesAreRefused)
{
    const std::string good = goodFile("m.bin");
    // Repeated slashes name the same folder, so they lengthen the path without changing the file.
    // The loop stops at 4089 characters, and the 6 of "/m.bin" make 4095.
    std::string path = folder;
    while (path.size() + 1 + 5 < 4095) path += "/";
    path += "/m.bin";
    ASSERT_EQ(path.size(), 4095u);
    std::string reason;
    EXPECT_TRUE(openModelFile(path.c_str(), reason)) << reason;
    // One more slash makes 4096. The file is the same, so only the length can be the reason for
    // the refusal.
    path.insert(folder.size(), "/");
    EXPECT_FALSE(openModelFile(path.c_str(), reason));
    EXPECT_EQ(reason, "path is longer than 4095 characters");
    EXPECT_EQ(currentModelPath().size(), 4095u);
}

TEST_F(ModelFile, ReloadAndDropReportFailuresAndKeepTheModel)
{
    // The line feed in the name checks that file names cannot break the console message or the
    // title into two lines; it comes out as a question mark.
    const std::string first = goodFile("first.bin"), bad = badFile("bad\nname.ogf");
    std::string reason;
    ASSERT_TRUE(openModelFile(first.c_str(), reason));
    const Model* shown = viewState.model;
    // A turned camera and a changed draw mode, to tell below what a failed drop, a good drop and a
    // reload each leave alone.
    viewState.rotY = 30;
    viewState.drawMode = 1;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    openDroppedFile(bad.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "TRELVIK:model " + folder + "/bad?name.ogf is bad.\n");
    // The first line feed is also the last character, so exactly one line went to stderr.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(viewState.model, shown);
    EXPECT_EQ(viewState.rotY, 30);
    ASSERT_FALSE(titles.empty());
    // rfind from position 0 tests for a prefix. The model still shown comes first, then the file
    // that failed; the wording of the reason after the colon is left open.
    EXPECT_EQ(titles.back().rfind("Quorvex 1.0.5.201312xx - [" + first + "] - cannot open [" + folder + "/bad?name.ogf]: ", 0),
              0u)
        << titles.back();
    EXPECT_EQ(redraws, 1);

    // A good drop starts from the start camera and keeps the modes.
    const std::string second = goodFile("second.bin");
    openDroppedFile(second.c_str());
    EXPECT_NE(viewState.model, shown);
    EXPECT_EQ(viewState.rotY, 0);
    EXPECT_EQ(viewState.drawMode, 1);
    EXPECT_EQ(titles.back(), "Quorvex 1.0.5.201312xx - [" + second + "]");

    // Reload keeps the camera; a file that went bad keeps the model.
    viewState.rotX = 12;
    shown = viewState.model;
    reloadModelFile();
    EXPECT_NE(viewState.model, nullptr);
    EXPECT_EQ(viewState.rotX, 12);
    // Overwrites the file now shown, so the next reload reads the same path and fails.
    std::ofstream(second, std::ios::binary) << "broken";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    reloadModelFile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TRELVIK:model " + second + " is bad.\n");
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_NE(viewState.model, nullptr);
    EXPECT_EQ(currentModelPath(), second);
}

// Every load hands the files it read to the watch: the file and its companions, even ones it
// looked for in vain. A change reloads at once, or, with following off, when it is back on.
TEST_F(ModelFile, FollowsTheFileAndItsCompanionsAndHoldsChangesWhileOff)
{
    // Static so that the lambda can use it without a capture, and cleared because it outlives one
    // run of the test.
    static std::vector<std::vector<std::string>> watched;
    watched.clear();
    watchRoutine = [](const std::vector<std::string>& paths) {
        watched.push_back(paths);
        return true;
    };
    const std::string crate = TRELVIK_SAMPLES_DIR "/dynamic/props/crate.model";
    std::string reason;
    ASSERT_TRUE(openModelFile(crate.c_str(), reason)) << reason;
    ASSERT_EQ(watched.size(), 1u);
    // The order matters: the opened file first, then the companion it refers to.
    EXPECT_EQ(watched[0], (std::vector<std::string>{crate, TRELVIK_SAMPLES_DIR "/dynamic/props/crate_lid.mesh"}));
    EXPECT_FALSE(openModelFile(badFile("bad.model").c_str(), reason));
    EXPECT_EQ(watched.size(), 1u) << "a file that failed changed what is followed";

    // A reported change loads the file again, which redraws once and hands over a second list of
    // paths to watch.
    followedFileChanged();
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(watched.size(), 2u);
    toggleFollowing();
    EXPECT_EQ(titles.back(), "Quorvex 1.0.5.201312xx - [" + crate + "] not following changes");
    // Two changes while following is off are only remembered. Turning it on again reads the file
    // once, not twice, so the count goes from 1 to 2.
    followedFileChanged();
    followedFileChanged();
    EXPECT_EQ(redraws, 1) << "a change was read with following off";
    toggleFollowing();
    EXPECT_EQ(redraws, 2) << "the changes made meanwhile were not read once";
    EXPECT_EQ(titles.back(), "Quorvex 1.0.5.201312xx - [" + crate + "]");
    // Off and on again with no change in between: the remembered change was used up by the reload
    // before, so nothing is read.
    toggleFollowing();
    toggleFollowing();
    EXPECT_EQ(redraws, 2) << "nothing changed, yet the file was read again";
    // The fixture's TearDown does not clear this routine, so the test has to; otherwise later
    // loads would go on calling it.
    watchRoutine = nullptr;
}

// A model with a skeleton follows the motion files named after it too, those there and those
// an export may make later, since a motion exported again changes what the viewer plays.
TEST_F(ModelFile, FollowsTheMotionFilesBesideAModelWithASkeleton)
{
    const std::string object = fixturePath("skeleton/test_fmt_omf.object");
    const std::string omf = fixturePath("skeleton/test_fmt.omf");
    if (object.empty() || omf.empty())
        GTEST_SKIP() << "no fixtures";
    static std::vector<std::vector<std::string>> watched;
    watched.clear();
    watchRoutine = [](const std::vector<std::string>& paths) {
        watched.push_back(paths);
        return true;
    };
    // Model and motion file are copied under one base name, since the motion files are looked for
    // by the model's name. Only rig.omf is there; rig.skls and rig.skl must be listed all the
    // same.
    const std::string rig = folder + "/rig.object";
    std::filesystem::copy_file(object, rig);
    std::filesystem::copy_file(omf, folder + "/rig.omf");
    std::string reason;
    ASSERT_TRUE(openModelFile(rig.c_str(), reason)) << reason;
    ASSERT_EQ(watched.size(), 1u);
    for (const char* name : {"/rig.skls", "/rig.skl", "/rig.omf"})
        EXPECT_NE(std::find(watched[0].begin(), watched[0].end(), folder + name), watched[0].end()) << name;
    EXPECT_EQ(watched[0].front(), rig);
    watchRoutine = nullptr;
}

TEST(Title, CutToItsBufferWithTheReasonKept)
{
    char title[260];
    // 411 characters, more than the whole title buffer, so some of the path has to go.
    const std::string longPath = "/" + std::string(400, 'd') + "/model.ogf";
    struct Case {
        const char* name;
        std::string path, failed, reason;
        // The long case leaves this empty because its exact cut is checked after the loop.
        std::string expected;  // whole title, or "" to check only the rules below
    } cases[] = {
        {"plain", "/m/a.ogf", "", "", "Quorvex 1.0.5.201312xx - [/m/a.ogf]"},
        {"control bytes", "/m/a\x1b[2J\n.ogf", "", "", "Quorvex 1.0.5.201312xx - [/m/a?[2J?.ogf]"},
        {"failure", "/m/a.ogf", "/m/b.ogf", "bad chunk", "Quorvex 1.0.5.201312xx - [/m/a.ogf] - cannot open [/m/b.ogf]: bad chunk"},
        {"long paths keep their ends", longPath, longPath, "bad chunk", ""},
    };
    for (const Case& c : cases) {
        // An empty failed field becomes a null pointer, which is how formatTitle is told that no
        // file failed.
        formatTitle(title, sizeof title, c.path.c_str(), c.failed.empty() ? nullptr : c.failed.c_str(),
                    c.reason.c_str());
        if (!c.expected.empty()) {
            EXPECT_EQ(std::string(title), c.expected) << c.name;
        }
        EXPECT_LT(std::string(title).size(), sizeof title) << c.name;
    }
    // The buffer still holds the last row of the table, so the long-path row must stay last.
    const std::string cut = title;
    // Both paths lose their beginnings and keep their ends, where the file name is, and the reason
    // after them stays whole.
    EXPECT_NE(cut.find("ddd/model.ogf] - cannot open [...ddd"), std::string::npos) << cut;
    EXPECT_EQ(cut.substr(cut.size() - 12), "]: bad chunk") << cut;

    formatTitle(title, sizeof title, longPath.c_str());
    // 260 bytes less the terminator: a long path is cut to fill the buffer exactly, with the
    // closing bracket still in the last place.
    EXPECT_EQ(std::string(title).size(), 259u);
    EXPECT_EQ(title[258], ']');
    // A note stays whole however long the path is.
    formatTitle(title, sizeof title, longPath.c_str(), nullptr, nullptr, "3/41");
    EXPECT_EQ(std::string(title).size(), 259u);
    EXPECT_EQ(std::string(title).substr(259 - 6), "] 3/41");
    // With both present, the note stands right after the shown file and before the failure.
    formatTitle(title, sizeof title, "/m/a.ogf", "/m/b.ogf", "bad chunk", "2/3");
    EXPECT_EQ(std::string(title), "Quorvex 1.0.5.201312xx - [/m/a.ogf] 2/3 - cannot open [/m/b.ogf]: bad chunk");
    // One byte has room for the terminator alone, and it must be written.
    char tiny[1] = {'x'};
    formatTitle(tiny, sizeof tiny, "/m/a.ogf");
    EXPECT_EQ(tiny[0], '\0');
}

// The result is an index into the sorted names. bb.ogf would sort between 1 and 2, so forward
// gives 2 and back gives 1. B.ogf sorts before every lower-case name, so going forward from it
// gives 0.
TEST(Browse, NextAndPreviousWrapAndGoOnFromANameThatIsGone)
{
    const std::vector<std::string> names = {"a.ogf", "b.ogf", "c.ogf"};
    struct Case {
        std::string from;
        int direction;
        size_t expected;
    } cases[] = {
        {"a.ogf", 1, 1}, {"c.ogf", 1, 0}, {"a.ogf", -1, 2}, {"b.ogf", -1, 0},
        // Not in the list (renamed, or not a model any more): from where it would sort.
        {"bb.ogf", 1, 2}, {"bb.ogf", -1, 1}, {"0.ogf", -1, 2}, {"z.ogf", 1, 0}, {"B.ogf", 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browseTarget(names, c.from, c.direction), c.expected) << c.from << " " << c.direction;
    EXPECT_EQ(browseTarget({"only.ogf"}, "only.ogf", 1), 0u);
    // An empty list gives 0 too, which is no valid index there, so a caller has to check for names
    // first.
    EXPECT_EQ(browseTarget({}, "x", 1), 0u);
}

TEST_F(ModelFile, PicturesGoToTheUserDirsFolderUnderAFreeName)
{
    const std::string home = folder + "/home", config = home + "/.config";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(home + "/Bilder");
    // No file, a file naming a missing folder, odd lines and the last line winning.
    EXPECT_EQ(picturesFolder(home, ""), home);
    // The folder named here does not exist, so the home folder is used instead of creating it.
    std::ofstream(config + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Missing\"\n";
    EXPECT_EQ(picturesFolder(home, ""), home);
    // Opening the stream truncates the file, so each version stands alone. The relative value is
    // not taken, while the last line counts despite its indent and carriage return.
    std::ofstream(config + "/user-dirs.dirs") << "# comment\nXDG_MUSIC_DIR=\"$HOME/Bilder\"\n"
                                              << "XDG_PICTURES_DIR=relative\n  XDG_PICTURES_DIR=\"$HOME/Bilder\"\r\n";
    EXPECT_EQ(picturesFolder(home, ""), home + "/Bilder");
    // Here the second argument names the folder that user-dirs.dirs is read from, and the value is
    // an absolute path without $HOME.
    std::ofstream(folder + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << folder << "\"\n";
    EXPECT_EQ(picturesFolder(home, folder), folder);

    std::string reason;
    EXPECT_EQ(freePictureName(home, "/m/hut.ogf", reason), home + "/hut-001.png");
    std::ofstream(home + "/hut-001.png") << "taken";
    std::filesystem::create_directories(home + "/hut-002.png");   // not a file: not free either
    // 001 is a file and 002 a folder, so 003 is the first free number. The folder part of the
    // model path plays no role.
    EXPECT_EQ(freePictureName(home, "models/hut.ogf", reason), home + "/hut-003.png");
    EXPECT_EQ(freePictureName(home, "/m/a\nb.model", reason), home + "/a_b-001.png");
    EXPECT_EQ(freePictureName(home, "/m/.ogf", reason), home + "/.ogf-001.png");
    // The base name is cut to 200 characters, which with "-001.png" makes 208 and stays below the
    // usual limit of 255 bytes for a file name.
    const std::string longName = freePictureName(home, "/m/" + std::string(300, 'x') + ".ogf", reason);
    EXPECT_EQ(std::filesystem::path(longName).filename().string(), std::string(200, 'x') + "-001.png");
}

TEST(ShotCommand, TheViewAsSetWithPathsQuotedForTheShell)
{
    // A local state, not the global one: the command must come only from what is passed in.
    ViewState state;
    resetViewStateStatics(state);
    applyStartView(state);
    state.drawMode = 1;
    state.lightMode = 2;
    state.hideGuides = 1;
    state.rotY = -30;
    state.zoom = 0.1f;
    state.tranX = 1.5f;
    // The projection's own fields are set here, and it is these that --fov and --aspect print;
    // index 5 comes out as 16:9.
    state.projectionFovY = 72.5f;
    state.projectionAspectIndex = 5;
    state.colourSeed = 42;
    // Numbers appear in short form, 0.1 and not 0.100000001. The picture takes the model's base
    // name without its folder.
    EXPECT_EQ(shotCommandLine(state, "models/hut.ogf", 800, 600, 1920, 1080, 7),
              "trelvik-shot models/hut.ogf hut.png --size 800x600 --mode solid --light 2 --background 7 --no-guides "
              "--rot 0,-30,0 --zoom 0.1 --tran 1.5,0,0 --fov 72.5 --aspect 16:9 --screen 1920x1080 --seed 42");
    state.texturesShown = 1;
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again. A screen size of 0 by 0 leaves --screen out.
    const std::string quoted = shotCommandLine(state, "my models/it's.ogf", 640, 480, 0, 0, 2);
    EXPECT_EQ(quoted.rfind("trelvik-shot 'my models/it'\\''s.ogf' 'it'\\''s.png' --size 640x480", 0), 0u) << quoted;
    EXPECT_EQ(quoted.find("--screen"), std::string::npos);
    EXPECT_EQ(quoted.substr(quoted.size() - 11), " --textured");
    // A control character needs the $'...' form. The escape takes at most two hex digits, so in
    // \x0ab the b is again a plain letter. The picture name gets an underscore instead and needs
    // no quotes.
    const std::string control = shotCommandLine(state, "a\nb.ogf", 640, 480, 0, 0, 2);
    EXPECT_EQ(control.rfind("trelvik-shot $'a\\x0ab.ogf' a_b.png ", 0), 0u) << control;
}
