// Putting a finished file in place: nothing half-written, nothing left behind, names up to
// the file system's limit, and paths that are not regular files left alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/render/image_compare.h"
#include "tools/shot/output_file.h"

namespace fs = std::filesystem;

namespace {

// Clears what an earlier run left, so that entries lists only what the current test made. Removing
// a folder that does not exist is no error.
std::string freshFolder(const std::string& name)
{
    const std::string folder = outputPath("output-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The directory iterator promises no order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened reads as an empty string, which fails a comparison with the
// expected text.
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(OutputFile, TemporaryNamesAreNoLongerThanTheNameAndStayInItsFolder)
{
    const std::string tail = "abcdefg";
    // A short name leaves room for none of its own letters: only the dot and the tail remain.
    EXPECT_EQ(temporaryNameFor("a.png", tail), ".abcdefg");
    // The name has 13 characters, and so has the temporary: the dot, 5 letters kept from the name,
    // and the 7 of the tail.
    EXPECT_EQ(temporaryNameFor("dir/sub/thumbnail.png", tail), "dir/sub/.thumbabcdefg");
    const std::string longest(255, 'n');
    const std::string temporary = temporaryNameFor("/tmp/" + longest, tail);
    // 5 is the length of "/tmp/"; the remaining 255 are the dot, 247 letters and the tail.
    EXPECT_EQ(temporary.size(), 5 + 255u);
    EXPECT_EQ(temporary.rfind("/tmp/.", 0), 0u);
}

TEST(OutputFile, WritesAndReplacesAWholeFileUnderTheLongestNameLeavingNothingElse)
{
    for (OutputMethod method : {OutputMethod::automatic, OutputMethod::namedTemporary}) {
        const std::string folder = freshFolder(method == OutputMethod::automatic ? "auto" : "named");
        // 251 characters and ".png" make 255, the usual limit for one file name on Linux, so a
        // temporary that merely added a suffix could not be created.
        const std::string name(251, 'x');
        const std::string path = folder + "/" + name + ".png";
        std::string reason;
        ASSERT_TRUE(writeOutputFile(path, bytesOf("first"), reason, method)) << reason;
        ASSERT_TRUE(writeOutputFile(path, bytesOf("second"), reason, method)) << reason;
        EXPECT_EQ(contents(path), "second");
        EXPECT_EQ(entries(folder), std::vector<std::string>{name + ".png"});
        // The permissions of any new file, not a temporary's owner-only ones.
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The mask can only be read by setting it, so it is set to 0 and put back at once. With a
        // mask of 022 the expected mode is 0644.
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    }
}

TEST(OutputFile, APathThatIsNotARegularFileIsRefusedAndLeftAlone)
{
    const std::string folder = freshFolder("special");
    // Opening a fifo for writing normally waits for a reader, so the refusal has to come before
    // such an open.
    ASSERT_EQ(mkfifo((folder + "/fifo.png").c_str(), 0644), 0);
    fs::create_directory(folder + "/folder.png");
    std::ofstream(folder + "/target") << "kept";
    // The link leads to a regular file in the same folder, yet the link itself must be refused and
    // its target keep its text.
    fs::create_symlink("target", folder + "/link.png");
    // The last name reaches the same fifo by way of the parent folder.
    for (const char* name : {"fifo.png", "folder.png", "link.png", "../output-special/fifo.png"}) {
        for (OutputMethod method : {OutputMethod::automatic, OutputMethod::namedTemporary}) {
            std::string reason;
            EXPECT_FALSE(writeOutputFile(folder + "/" + name, bytesOf("image"), reason, method)) << name;
            EXPECT_NE(reason.find("left alone"), std::string::npos) << reason;
        }
    }
    EXPECT_TRUE(fs::is_fifo(folder + "/fifo.png"));
    EXPECT_TRUE(fs::is_directory(folder + "/folder.png"));
    EXPECT_TRUE(fs::is_symlink(folder + "/link.png"));
    EXPECT_EQ(contents(folder + "/target"), "kept");
    // After eight refused writes, four names by two methods, no temporary may remain.
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"fifo.png", "folder.png", "link.png", "target"}));
    std::string reason;
    EXPECT_FALSE(writeOutputFile(folder + "/missing/out.png", bytesOf("image"), reason));
    EXPECT_NE(reason.find("missing"), std::string::npos) << reason;
}

} // namespace
