// trelvik-convert as a program: its command line and exit codes, bad inputs (a reason, no
// output), never writing over an input, and a folder of many files with some broken.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/convert/convert_support.h"
#include "tools/samples/byte_writer.h"
#include "tests/support/fixtures.h"
#include "tools/convert/convert.h"
#include "tools/samples/xray_files.h"
#include "trelvik_version.h"

namespace fs = std::filesystem;
using namespace xray;

namespace {

// The index chunk goes last, because brokenOgf cuts its bytes off the end. Only the vertices move
// with shift, along x; the box in the header stays (0,0,0) to (1,1,0) for any value.
std::vector<uint8_t> oneTriangleOgf(float shift = 0)
{
    ByteWriter w;
    w.chunk(1, ogfHeader44({0, 0, 0}, {1, 1, 0}, 1));
    w.chunk(2, ogfTexture("t", "s"));
    w.chunk(3, ogfVertices112({{{shift, 0, 0}, {0, 0, -1}, 0, 0},
                               {{shift, 1, 0}, {0, 0, -1}, 0, 1},
                               {{shift + 1, 0, 0}, {0, 0, -1}, 1, 0}}));
    w.chunk(4, ogfIndices({0, 1, 2}));
    return w.bytes;
}

// The OGF with its index chunk cut short: the reader refuses it.
std::vector<uint8_t> brokenOgf()
{
    std::vector<uint8_t> bytes = oneTriangleOgf();
    // Three bytes off the end fall inside the index chunk, so the header, texture and vertex
    // chunks before it stay whole and only the last one is damaged.
    bytes.resize(bytes.size() - 3);
    return bytes;
}

// The arguments reach a shell as they stand, so a caller must pass each path through shellQuote.
// The result is the program's exit code, and out holds what it printed, error reasons included.
int convert(const std::string& args, std::string& out)
{
    return runMerged(shellQuote(TRELVIK_CONVERT_PATH) + " " + args, out);
}

TEST(ConvertCommandLine, HelpVersionAndBadArguments)
{
    std::string out;
    EXPECT_EQ(convert("--help", out), 0);
    EXPECT_NE(out.find("--out-dir"), std::string::npos) << out;
    EXPECT_EQ(convert("--version", out), 0);
    EXPECT_NE(out.find("trelvik-convert " TRELVIK_VERSION), std::string::npos) << out;

    ScratchFolder folder;
    const std::string in = shellQuote(folder.path + "/a.ogf");
    // A valid model stands behind the arguments, so the cases below that use it fail for the
    // command line itself and not for an unreadable input.
    writeFile(folder.path + "/a.ogf", oneTriangleOgf());
    const struct {
        const char* what;
        std::string args;
    } bad[] = {
        {"no arguments", ""},
        {"only an input", in},
        {"an unknown option", "--frobnicate " + in + " x.glb"},
        {"an unknown --to", "--to xyz " + in + " x.out"},
        {"an extension naming no format", in + " " + shellQuote(folder.path + "/x.abc")},
        {"several inputs without --out-dir", in + " " + in + " x.glb"},
        {"--out-dir without --to", "--out-dir " + shellQuote(folder.path + "/o") + " " + in},
        {"-j 0", "-j 0 " + in + " " + shellQuote(folder.path + "/x.glb")},
        {"a folder as IN", shellQuote(folder.path) + " " + shellQuote(folder.path + "/x.glb")},
    };
    for (const auto& b : bad) {
        // Exit code 2 means the command line was refused; the tests of bad inputs expect 1 for a
        // conversion that failed, so the two must stay distinct.
        EXPECT_EQ(convert(b.args, out), 2) << b.what << ": " << out;
        EXPECT_FALSE(out.empty()) << b.what;
    }
    // The whole listing is compared, so an output left in the scratch folder by any of the refused
    // runs fails here.
    EXPECT_EQ(filesBelow(folder.path), std::vector<std::string>{"a.ogf"});
}

TEST(ConvertCommandLine, OneFileByExtensionOrByTo)
{
    ScratchFolder folder;
    writeFile(folder.path + "/a.ogf", oneTriangleOgf());
    std::string out;
    // The upper-case extension checks that the format is chosen without regard to case, and that
    // the output keeps the name as it was typed.
    EXPECT_EQ(convert(shellQuote(folder.path + "/a.ogf") + " " + shellQuote(folder.path + "/a.GLB"), out), 0) << out;
    // Here --to decides the format, whatever the output's extension. The OBJ text goes to a.model
    // and its material file beside it takes the same stem, a.mtl.
    EXPECT_EQ(convert("--to obj " + shellQuote(folder.path + "/a.ogf") + " " + shellQuote(folder.path + "/a.model"),
                      out),
              0)
        << out;
    EXPECT_EQ(filesBelow(folder.path), (std::vector<std::string>{"a.GLB", "a.model", "a.mtl", "a.ogf"}));
}

TEST(ConvertBadInput, OneLineReasonAndNoOutput)
{
    ScratchFolder folder;
    writeFile(folder.path + "/broken.ogf", brokenOgf());
    writeFile(folder.path + "/notes.txt", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
    // Three ways to fail: a model cut short, a file that is no model, and a path with nothing
    // behind it. Each must give exit code 1 and a reason that names the input.
    for (const char* name : {"broken.ogf", "notes.txt", "missing.ogf"}) {
        std::string out;
        EXPECT_EQ(convert(shellQuote(folder.path + "/" + name) + " " + shellQuote(folder.path + "/out.glb"), out), 1)
            << name;
        EXPECT_NE(out.find(name), std::string::npos) << out;
        // Exactly one line break means the reason is a single line, with no summary after it.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    EXPECT_EQ(filesBelow(folder.path), (std::vector<std::string>{"broken.ogf", "notes.txt"}));
}

TEST(ConvertBadInput, NeverWritesOverAnInput)
{
    ScratchFolder folder;
    const std::vector<uint8_t> model = oneTriangleOgf();
    // A model file that happens to be called like an output, and a link to it.
    writeFile(folder.path + "/a.glb", model);
    // The link has another name but leads to the same file, so comparing the two path strings
    // would not be enough to protect the input.
    fs::create_symlink(folder.path + "/a.glb", folder.path + "/link.glb");
    for (const char* output : {"/a.glb", "/link.glb"}) {
        // Called in-process rather than through the program, so that the outcome's reason can be
        // checked directly.
        const ConvertOutcome outcome = convertFile(folder.path + "/a.glb", folder.path + output, OutputFormat::glb, {});
        EXPECT_FALSE(outcome.ok) << output;
        EXPECT_NE(outcome.reason.find("input"), std::string::npos) << outcome.reason;
    }
    // In a batch, the output of in/b.ogf (out/b.glb) is another input of the same batch.
    writeFile(folder.path + "/in/b.ogf", model);
    writeFile(folder.path + "/out/b.glb", model);
    std::string out;
    // Running inside the folder keeps the paths relative. The folder "in" gives b.ogf the output
    // out/b.glb, which is the second input; that input itself goes to out/out/b.glb. One of the
    // two is refused, hence exit code 1.
    EXPECT_EQ(runMerged("cd " + shellQuote(folder.path) + " && " + shellQuote(TRELVIK_CONVERT_PATH) +
                            " --to glb --out-dir out in out/b.glb", out),
              1)
        << out;
    EXPECT_NE(out.find("is an input"), std::string::npos) << out;
    // Comparing the bytes catches an input that was rewritten or truncated, which a check that it
    // exists would miss.
    EXPECT_EQ(readFileBytes(folder.path + "/a.glb"), model);
    EXPECT_EQ(readFileBytes(folder.path + "/out/b.glb"), model);
    EXPECT_TRUE(fs::exists(folder.path + "/out/out/b.glb"));   // the other input converted
    for (const std::string& f : filesBelow(folder.path))
        EXPECT_EQ(f.find(".trelvik-convert-"), std::string::npos) << f;
}

TEST(ConvertBatch, AThousandFilesSomeBrokenConvertTheRest)
{
    ScratchFolder folder;
    const std::string in = folder.path + "/in", outDir = folder.path + "/out";
    std::vector<std::string> wanted;
    size_t broken = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "set" + std::to_string(i % 7) + "/m" + std::to_string(i) + ".ogf";
        // True for 13, 110, 207 and so on up to 983, which makes 11 broken files and 989 good
        // ones, spread over the seven set folders.
        const bool bad = i % 97 == 13;
        writeFile(in + "/" + name, bad ? brokenOgf() : oneTriangleOgf(float(i)));
        broken += bad;
        // An output keeps its folder below the input folder, and ".ogf", four characters, gives
        // way to ".glb": set0/m7.ogf becomes set0/m7.glb.
        if (!bad)
            wanted.push_back(name.substr(0, name.size() - 4) + ".glb");
    }
    writeFile(in + "/readme.txt", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'});   // not a model: skipped
    // The names were collected in number order, but the listing is compared in text order, where
    // set0/m14.glb comes before set0/m7.glb.
    std::sort(wanted.begin(), wanted.end());

    std::string out;
    // Some failures make the exit code 1 even though the rest were converted.
    EXPECT_EQ(convert("-j 4 --to glb --out-dir " + shellQuote(outDir) + " " + shellQuote(in), out), 1);
    EXPECT_EQ(filesBelow(outDir), wanted);
    // One line for each broken file and one for the summary, 12 in all. The skipped readme.txt
    // gets no line and is not counted in the 1000.
    EXPECT_EQ(size_t(std::count(out.begin(), out.end(), '\n')), broken + 1) << out;
    EXPECT_NE(out.find(std::to_string(1000 - broken) + " of 1000 converted, " + std::to_string(broken) + " failed"),
              std::string::npos)
        << out;
}

// Ctrl-C in the middle of a conversion leaves neither the output nor its hidden staging folder.
// The staging folder is watched for, and the signal sent once it is there; a run that ends
// before the signal reaches it is tried again, and at least one must be cut short.
TEST(ConvertBadInput, InterruptedConversionLeavesNothing)
{
    ScratchFolder folder;
    writeFile(folder.path + "/sheet.ogf", xray::ogfSheetFile(256, 256, 130050));   // COLLADA text takes a while
    const std::string outDir = folder.path + "/out";
    fs::create_directories(outDir);
    const std::string input = folder.path + "/sheet.ogf", output = outDir + "/sheet.dae";
    // True while outDir holds an entry whose name starts with the staging prefix; rfind with
    // position 0 matches only at the start.
    auto staged = [&] {
        for (const auto& entry : fs::directory_iterator(outDir))
            if (entry.path().filename().string().rfind(".trelvik-convert-", 0) == 0)
                return true;
        return false;
    };
    int interrupted = 0;
    for (int attempt = 0; attempt < 5 && interrupted == 0; ++attempt) {
        const char* argv[] = {TRELVIK_CONVERT_PATH, input.c_str(), output.c_str(), nullptr};
        pid_t child = 0;
        // Started without a shell, so child is the converter's own process id and the signal goes
        // straight to it.
        ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        int status = 0;
        bool ended = false;
        // A limit on the wait, so a converter that never makes a staging folder cannot hang the
        // test; it is then interrupted all the same.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!staged() && std::chrono::steady_clock::now() < giveUp) {
            // A child collected here is gone and its id may be reused, so ended keeps the code
            // below from signalling it or waiting for it again.
            if (waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!ended) {
            kill(child, SIGINT);
            // Waits for the process to be gone before the folder is inspected, since its clean-up
            // may still be running when kill returns.
            ASSERT_EQ(waitpid(child, &status, 0), child);
        }
        // Holds only if the process died of the signal. One that finished first, or that caught
        // SIGINT and left through a normal exit, does not count as interrupted.
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGINT);
            ++interrupted;
            EXPECT_FALSE(fs::exists(output));
        }
        EXPECT_FALSE(staged()) << "attempt " << attempt;
        // A run that finished leaves its output; without removing it, the next attempt's check
        // that no output exists would fail for the wrong reason.
        fs::remove(output);
    }
    EXPECT_GT(interrupted, 0) << "every conversion ended before it could be interrupted";
}

TEST(ConvertBatch, InputsFromStandardInputAndOutputNamesKeptApart)
{
    ScratchFolder folder;
    // x.ogf and x.object would both make x.ply: they keep their extensions. The model that is
    // called x.ogf.ply would then share x.ogf's output, and is refused.
    for (const char* name : {"x.ogf", "x.object", "x.ogf.ply"})
        writeFile(folder.path + "/a/" + name, oneTriangleOgf());
    std::string out;
    // printf writes one path per line and the final "-" reads them as the list of inputs. The
    // status of a pipeline is that of its last command, here the converter.
    const int status = runMerged("printf '%s\\n' " + shellQuote(folder.path + "/a/x.ogf") + " " +
                                     shellQuote(folder.path + "/a/x.object") + " " +
                                     shellQuote(folder.path + "/a/x.ogf.ply") + " | " +
                                     shellQuote(TRELVIK_CONVERT_PATH) + " --to ply --out-dir " +
                                     shellQuote(folder.path + "/o") + " -", out);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("x.ogf.ply is also the output of"), std::string::npos) << out;
    EXPECT_NE(out.find("2 of 3 converted, 1 failed"), std::string::npos) << out;
    // x.ogf.ply here is the output made from x.ogf; the input of that name produced nothing.
    EXPECT_EQ(filesBelow(folder.path + "/o"), (std::vector<std::string>{"x.object.ply", "x.ogf.ply"}));
}

// "-" is model bytes on standard input when its first bytes are a model's, in either form of
// the command line; -q leaves only failures on standard error.
TEST(ConvertCommandLine, DashIsModelBytesOnStandardInput)
{
    ScratchFolder folder;
    const std::vector<uint8_t> model = oneTriangleOgf();
    writeFile(folder.path + "/a.ogf", model);
    const std::string in = shellQuote(folder.path + "/a.ogf");
    const std::string cd = "cd " + shellQuote(folder.path) + " && ";
    std::string out;
    ASSERT_EQ(convert(in + " " + shellQuote(folder.path + "/named.glb"), out), 0) << out;
    ASSERT_EQ(runMerged(cd + "cat a.ogf | " + shellQuote(TRELVIK_CONVERT_PATH) + " - piped.glb", out), 0) << out;
    // Equal bytes show that the result depends neither on how the model was read nor on the names
    // of the files.
    EXPECT_EQ(readFileBytes(folder.path + "/piped.glb"), readFileBytes(folder.path + "/named.glb"));

    ASSERT_EQ(runMerged(cd + "cat a.ogf | " + shellQuote(TRELVIK_CONVERT_PATH) + " -q --to ply --out-dir o -", out), 0);
    // With -q even the summary of a successful batch is left out.
    EXPECT_EQ(out, "");
    // Piped bytes have no file name to derive an output from, so the batch form uses the fixed
    // stem standard-input.
    EXPECT_TRUE(fs::exists(folder.path + "/o/standard-input.ply"));
    // Text is a list of paths, as before.
    ASSERT_EQ(runMerged(cd + "echo a.ogf | " + shellQuote(TRELVIK_CONVERT_PATH) + " --to ply --out-dir l -", out), 0) << out;
    EXPECT_TRUE(fs::exists(folder.path + "/l/a.ply"));
    // With a single named output, "-" can only be model bytes. The same text that served as a list
    // with --out-dir is refused here, as a failed input (1) and not a bad command line (2).
    EXPECT_EQ(runMerged(cd + "echo a.ogf | " + shellQuote(TRELVIK_CONVERT_PATH) + " - x.glb", out), 1);
    EXPECT_NE(out.find("standard input holds no model"), std::string::npos) << out;
}

} // namespace
