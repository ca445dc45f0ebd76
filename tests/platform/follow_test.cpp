// Following files without a window: when a change counts as settled, and the watch itself on
// real files (SDL's event queue alone, no video).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace {

TEST(FollowSettle, ClosedFilesSoonFilesWrittenInPlaceOnceLeftAlone) {
    struct Step {
        bool finished;
        int64_t at;
    };
    struct Case {
        const char* what;
        std::vector<Step> events;
        int64_t due;
    };
    const Case cases[] = {
        {"closed", {{true, 1000}}, 1000 + followFinishedMs},
        {"written in place", {{false, 1000}}, 1000 + followQuietMs},
        {"writes keep it waiting", {{false, 1000}, {false, 1300}, {false, 1600}}, 1600 + followQuietMs},
        {"written, then closed", {{false, 1000}, {false, 1100}, {true, 1200}}, 1200 + followFinishedMs},
        {"closed, then written again", {{true, 1000}, {false, 1010}}, 1010 + followQuietMs},
        {"one export of several files", {{true, 1000}, {true, 1030}}, 1030 + followFinishedMs},
    };
    for (const Case& c : cases) {
        SettleState state;
        EXPECT_EQ(settleTimeout(state, 0), -1) << c.what;
        for (const Step& step : c.events)
            settleEvent(state, step.finished, step.at);
        const int64_t last = c.events.back().at;
        EXPECT_EQ(settleTimeout(state, last), int(c.due - last)) << c.what;
        EXPECT_FALSE(settleDue(state, c.due - 1)) << c.what;
        EXPECT_EQ(settleTimeout(state, c.due + 5), 0) << c.what;
        EXPECT_TRUE(settleDue(state, c.due)) << c.what;
        // Once: the next wait blocks until the next change.
        EXPECT_FALSE(settleDue(state, c.due + 1000)) << c.what;
        EXPECT_EQ(settleTimeout(state, c.due + 1000), -1) << c.what;
    }
}

int changes = 0;
void countChange() { ++changes; }

// Waits up to `seconds` for our event and hands it on; true when one came.
bool changeArrives(double seconds) {
    const uint32_t deadline = SDL_GetTicks() + uint32_t(seconds * 1000);
    SDL_Event e;
    while (!SDL_TICKS_PASSED(SDL_GetTicks(), deadline))
        if (SDL_WaitEventTimeout(&e, 50) && tkHandleChangeEvent(e.type))
            return true;
    return false;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class FollowWatch : public ::testing::Test {
protected:
    std::string folder;
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        char pattern[] = "/tmp/trelvik-follow-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        changes = 0;
        tkChangeFunc(countChange);
    }
    void TearDown() override {
        tkWatchFiles({});
        std::filesystem::remove_all(folder);
        SDL_Quit();
    }
};

// The named files only, however they change: closed, renamed into place, through a link; the
// other files of the folder never; a new set replaces the old.
TEST_F(FollowWatch, TheNamedFilesAndNothingElse) {
    const std::string model = folder + "/hut.ogf", other = folder + "/hut.ogf~", target = folder + "/real/wood.dds";
    const std::string link = folder + "/wood.dds";
    std::filesystem::create_directory(folder + "/real");
    write(model, "1");
    write(target, "1");
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(tkWatchFiles({model, link, folder + "/missing/lid.mesh"}) == false);   // one folder is not there

    write(other, "backup");
    EXPECT_FALSE(changeArrives(0.3)) << "another file of the folder";
    write(model, "2");
    EXPECT_TRUE(changeArrives(10)) << "the file written and closed";
    write(folder + "/.hut.tmp", "3");
    std::filesystem::rename(folder + "/.hut.tmp", model);
    EXPECT_TRUE(changeArrives(10)) << "a file renamed into its place";
    write(target, "2");
    EXPECT_TRUE(changeArrives(10)) << "the file a link leads to";
    EXPECT_EQ(changes, 3);

    ASSERT_TRUE(tkWatchFiles({target}));
    write(model, "4");
    EXPECT_FALSE(changeArrives(0.3)) << "a file no longer followed";
    write(target, "3");
    EXPECT_TRUE(changeArrives(10)) << "the file followed now";
}

// An export that deletes the folder and makes it again, or moves it away and makes a new one:
// the new folder is watched, and what was written into it before the watch came counts too.
TEST_F(FollowWatch, AFolderMadeAgainIsFollowedAgain) {
    const std::string out = folder + "/export", model = out + "/hut.ogf";
    std::filesystem::create_directory(out);
    write(model, "1");
    ASSERT_TRUE(tkWatchFiles({model}));
    std::filesystem::remove_all(out);
    EXPECT_FALSE(changeArrives(0.3)) << "a folder removed";
    std::filesystem::create_directory(out + ".new");
    write(out + ".new/hut.ogf", "2");
    std::filesystem::rename(out + ".new", out);
    EXPECT_TRUE(changeArrives(10)) << "the folder moved into place";
    write(model, "3");
    EXPECT_TRUE(changeArrives(10)) << "the file in the folder made again";
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    EXPECT_TRUE(changeArrives(10)) << "the folder made again in place";
    write(model, "4");
    EXPECT_TRUE(changeArrives(10)) << "the file written into it";
    // Moved away, the folder is no longer the one followed.
    std::filesystem::rename(out, out + ".old");
    write(out + ".old/hut.ogf", "5");
    EXPECT_FALSE(changeArrives(0.3)) << "a folder moved away";
    std::filesystem::create_directory(out);
    EXPECT_TRUE(changeArrives(10)) << "a new folder in its place";
}

} // namespace
