// trelvik-info as a process: one file, folders, lists on standard input, the output forms,
// ordering under -j, exit codes and one-line messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "tests/tools/tool_support.h"

namespace fs = std::filesystem;

namespace {

// Runs the built program through the shell and checks its exit status, standard output and
// standard error, much as a calling script would see them. Most tests take sample models directly
// or build a small archive in a scratch folder, run the tool over it, and parse the output as JSON
// or split it into lines. The archive holds five model files, one of them broken, and one text
// file; the expected counts, exit codes and sort positions in several tests follow from that mix,
// so a change to it must be carried into them.
const std::string samples = TRELVIK_SAMPLES_DIR;

// Only the program's path is quoted here. The arguments reach the shell as written, so a caller
// can pass several at once but must quote each path itself; input becomes the tool's standard
// input.
ProcessResult info(const std::string& args, const std::string& input = "")
{
    return runCommand(shellQuote(TRELVIK_INFO_PATH) + " " + args, input);
}

// The samples, a text file that is no model, a 3DS header with nothing behind it, and a
// file name holding a newline.
std::string makeArchive()
{
    const std::string root = scratchFolder() + "/archive";
    fs::create_directories(root + "/props");
    fs::copy_file(samples + "/hut.ogf", root + "/hut.ogf");
    fs::copy_file(samples + "/crate.object", root + "/props/crate.object");
    fs::copy_file(samples + "/house.3ds", root + "/props/house.3ds");
    fs::copy_file(samples + "/crate.msh", root + "/props/crate.bin");   // recognised by its bytes
    writeFile(root + "/readme.txt", "no model here");
    // The length is given explicitly because the text contains NUL bytes: without it the string
    // would end after three bytes instead of eight.
    writeFile(root + "/props/broken\nname.3ds", std::string("MM\x10\0\0\0\2\0", 8));
    return root;
}

// Each line must be a complete JSON value, since parse throws on anything else and so fails the
// test. A newline inside a file name therefore has to arrive escaped, or it would split its record
// in two.
std::vector<nlohmann::json> jsonLines(const std::string& text)
{
    std::vector<nlohmann::json> out;
    for (const std::string& line : lines(text))
        out.push_back(nlohmann::json::parse(line));
    return out;
}

TEST(InfoTool, JsonLinesOverAFolderInSortedOrderWhateverTheJobs)
{
    const std::string root = makeArchive();
    const ProcessResult one = info("--jsonl -j 1 " + shellQuote(root));
    const ProcessResult eight = info("--jsonl -j 8 " + shellQuote(root));
    // One broken file is enough for status 1, although the other four load and have their records.
    EXPECT_EQ(one.status, 1) << one.err;
    EXPECT_EQ(one.out, eight.out);
    EXPECT_EQ(one.err, eight.err);
    const std::vector<nlohmann::json> records = jsonLines(one.out);
    ASSERT_EQ(records.size(), 5u) << one.out;
    // The text file has no record, as a folder walk passes over what is no model. crate.bin has
    // one despite its extension.
    const std::vector<std::string> expected = {"/hut.ogf", "/props/broken\nname.3ds", "/props/crate.bin",
                                               "/props/crate.object", "/props/house.3ds"};
    const std::vector<std::string> formats = {"ogf44", "3ds", "orion", "object", "3ds"};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]["path"], root + expected[i]);
        EXPECT_EQ(records[i]["format"], formats[i]);
        // Record 1 is the broken file. It is still given a format, but has a reason where the
        // others have their counts.
        EXPECT_EQ(records[i]["ok"], i != 1);
    }
    EXPECT_TRUE(records[1]["reason"].is_string());
    EXPECT_FALSE(records[1].contains("meshCount"));
    EXPECT_EQ(records[0]["triangleCount"], 18);
    EXPECT_EQ(records[0]["materials"].size(), 2u);
    // One line on stderr for the one failure, its newline shown as '?'.
    EXPECT_EQ(lines(one.err).size(), 1u) << one.err;
    EXPECT_NE(one.err.find("broken?name.3ds: "), std::string::npos) << one.err;

    // The filter leaves hut.ogf and crate.object. The broken .3ds file is never tried, so the
    // status drops to 0.
    const ProcessResult narrowed = info("--jsonl --ext object,OGF " + shellQuote(root));
    EXPECT_EQ(narrowed.status, 0) << narrowed.err;
    EXPECT_EQ(jsonLines(narrowed.out).size(), 2u);
}

TEST(InfoTool, PathsOnStandardInputAndConcatenatedRunsGiveTheSameLines)
{
    const std::string root = makeArchive();
    const std::string list = root + "/hut.ogf\n" + root + "/props/crate.object\n";
    const ProcessResult fromList = info("--jsonl -", list);
    EXPECT_EQ(fromList.status, 0) << fromList.err;
    // Both commands run in one shell and their output is joined in order. Byte equality with the
    // list run shows that JSON lines carry no header, separator or other trace of how many files a
    // run had.
    const ProcessResult split = runCommand(shellQuote(TRELVIK_INFO_PATH) + " --jsonl " + shellQuote(root + "/hut.ogf") +
                                           "; " + shellQuote(TRELVIK_INFO_PATH) + " --jsonl " +
                                           shellQuote(root + "/props/crate.object"));
    EXPECT_EQ(fromList.out, split.out);
    EXPECT_EQ(jsonLines(fromList.out).size(), 2u);
}

TEST(InfoTool, OneFileKeepsItsRecordAndGainsPathAndFormat)
{
    const ProcessResult text = info(shellQuote(samples + "/hut.ogf"));
    EXPECT_EQ(text.status, 0) << text.err;
    // With a single file the record is the first line, with no "file" line before it. The 54
    // indices make 54 / 3 = 18 triangles.
    EXPECT_EQ(lines(text.out).at(0), "format 0x4444 (ogf44): 2 meshes, 2 materials, 40 vertices, 54 indices, 18 triangles");

    const ProcessResult json = info("--json " + shellQuote(samples + "/hut.ogf"));
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["path"], samples + "/hut.ogf");
    EXPECT_EQ(j["format"], "ogf44");
    // The tag is a JSON number, 17476 in decimal, not the hexadecimal text of the plain form.
    EXPECT_EQ(j["formatTag"], 0x4444);

    // Several files in text: each block starts with its path; --json makes an array.
    const ProcessResult two = info(shellQuote(samples + "/hut.ogf") + " " + shellQuote(samples + "/crate.msh"));
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(lines(two.out).at(0), "file " + samples + "/hut.ogf");
    const ProcessResult array = info("--json " + shellQuote(samples + "/hut.ogf") + " " + shellQuote(samples + "/crate.msh"));
    EXPECT_EQ(nlohmann::json::parse(array.out).size(), 2u);
}

// Names that are not UTF-8 keep their bytes in JSON (as "\udcXX"), so two that differ only
// there stay apart and can be opened again; UTF-8 names are written as they are.
TEST(InfoTool, JsonKeepsEveryByteOfANameThatIsNotUtf8)
{
    const std::string root = scratchFolder() + "/names";
    fs::create_directories(root);
    // A hex escape in C++ takes in every hex digit that follows, so these names work because '.'
    // and 'u' are not hex digits. A letter such as 'e' straight after \xa4 would be swallowed by
    // the escape.
    for (const char* name : {"bad\xff\xfe.ogf", "bad\xfe\xff.ogf", "h\xc3\xa4us.ogf"})
        fs::copy_file(samples + "/hut.ogf", root + "/" + name);
    const ProcessResult result = info("--jsonl " + shellQuote(root));
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> records = lines(result.out);
    ASSERT_EQ(records.size(), 3u) << result.out;
    for (const std::string& path : {"bad\\udcfe\\udcff.ogf", "bad\\udcff\\udcfe.ogf", "h\xc3\xa4us.ogf"})
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const std::string& r) {
                                    return r.find("\"path\":\"" + root + "/" + path + "\"") != std::string::npos;
                                }),
                  1)
            << path << "\n" << result.out;
    // The UTF-8 record is what any JSON library writes of it.
    const nlohmann::json utf8 = nlohmann::json::parse(records[2]);
    EXPECT_EQ(utf8["path"], root + "/h\xc3\xa4us.ogf");
    // dump() writes keys in alphabetical order, without spaces and with UTF-8 left unescaped, so
    // the tool's own output has to follow all three habits.
    EXPECT_EQ(utf8.dump(), records[2]);
}

TEST(InfoTool, AFileThatFailsGivesOneLineAndExitOne)
{
    const std::string root = makeArchive();
    const ProcessResult bad = info("--json " + shellQuote(root + "/props/broken\nname.3ds"));
    EXPECT_EQ(bad.status, 1);
    // Under --json a lone file that fails leaves standard output empty, whereas --jsonl writes a
    // record with "ok" false for it.
    EXPECT_EQ(bad.out, "");
    ASSERT_EQ(lines(bad.err).size(), 1u) << bad.err;
    // rfind with position 0 can match only at the start, so this tests a prefix. The newline in
    // the name is replaced to keep the message on one line.
    EXPECT_EQ(bad.err.rfind("trelvik-info: " + root + "/props/broken?name.3ds: ", 0), 0u) << bad.err;

    // The missing file comes first to show that the run goes on to the next one. Two arguments
    // also bring in the "file" lines, even though just one file loads.
    const ProcessResult missing = info(shellQuote(root + "/nothing.ogf") + " " + shellQuote(root + "/hut.ogf"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("file " + root + "/hut.ogf"), std::string::npos);
    EXPECT_NE(missing.err.find("nothing.ogf: "), std::string::npos);

    // A file named on the command line is loaded even when it is no model: that is a failure.
    EXPECT_EQ(info(shellQuote(root + "/readme.txt")).status, 1);
}

TEST(InfoTool, SummaryCountsFilesPerFormat)
{
    const std::string root = makeArchive();
    const ProcessResult text = info("--summary " + shellQuote(root));
    EXPECT_EQ(text.status, 1);
    const std::vector<std::string> rows = lines(text.out);
    ASSERT_EQ(rows.size(), 6u) << text.out;   // header, 3ds, object, ogf44, orion, total
    EXPECT_EQ(rows[0].substr(0, 6), "format");
    EXPECT_EQ(rows[5].substr(0, 5), "total");

    const ProcessResult json = info("--summary --json " + shellQuote(root));
    const nlohmann::json j = nlohmann::json::parse(json.out);
    // Both .3ds files count here, house.3ds as loaded and the broken one as failed. Together with
    // one file in each of the other three formats that makes the total of five, four of them
    // loaded.
    EXPECT_EQ(j["formats"]["3ds"]["files"], 2);
    EXPECT_EQ(j["formats"]["3ds"]["loaded"], 1);
    EXPECT_EQ(j["formats"]["3ds"]["failed"], 1);
    EXPECT_EQ(j["formats"]["ogf44"]["triangles"], 18);
    EXPECT_EQ(j["total"]["files"], 5);
    EXPECT_EQ(j["total"]["loaded"], 4);
    EXPECT_GT(j["total"]["bytes"].get<uint64_t>(), 0u);
}

TEST(InfoTool, TexturesAddTheFileFoundAndItsFormatToEveryMaterial)
{
    // The X-Ray tree: gamedata/meshes/props/sign.ogf names props\sign_f and props\fence,
    // found in gamedata/textures/props as BC1 DDS files.
    const std::string sign = samples + "/textured-xray/gamedata/meshes/props/sign.ogf";
    const ProcessResult json = info("--json --textures " + shellQuote(sign));
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json found = nlohmann::json::parse(json.out);
    ASSERT_EQ(found["materials"].size(), 2u);
    // The name props\sign_f from the model comes out with a forward slash, the textures folder in
    // front and .dds at the end.
    EXPECT_EQ(found["materials"][0]["texturePath"], samples + "/textured-xray/gamedata/textures/props/sign_f.dds");
    EXPECT_EQ(found["materials"][0]["textureFormat"], "BC1");
    EXPECT_EQ(found["materials"][1]["texturePath"], samples + "/textured-xray/gamedata/textures/props/fence.dds");

    // Textures that are nowhere: the keys are there, with null.
    const ProcessResult missing = info("--json --textures " + shellQuote(samples + "/hut.ogf"));
    ASSERT_EQ(missing.status, 0) << missing.err;
    const nlohmann::json none = nlohmann::json::parse(missing.out);
    for (const nlohmann::json& material : none["materials"]) {
        EXPECT_TRUE(material["texturePath"].is_null()) << material;
        EXPECT_TRUE(material["textureFormat"].is_null()) << material;
    }
    const ProcessResult plain = info("--json " + shellQuote(samples + "/hut.ogf"));
    // Without --textures the key is absent altogether, so a reader can tell "not looked for" from
    // "looked for and not found", which is null.
    EXPECT_FALSE(nlohmann::json::parse(plain.out)["materials"][0].contains("texturePath"));
    const ProcessResult text = info("--textures " + shellQuote(sign));
    EXPECT_NE(text.out.find("textures found: 2 of 2\n"), std::string::npos) << text.out;
}

// Links to folders are not followed, but a bind mount can put a folder inside itself; the
// walk must end all the same. Runs in a mount namespace of its own (needs root).
TEST(InfoTool, AFolderMountedInsideItselfIsWalkedOnce)
{
    // Tries the command on its own first, so that a machine which forbids new mount namespaces
    // skips the test instead of failing it.
    if (runCommand("unshare -m true").status != 0)
        GTEST_SKIP() << "no mount namespace here";
    const std::string root = scratchFolder() + "/loop";
    fs::create_directories(root + "/inner/again");
    fs::copy_file(samples + "/hut.ogf", root + "/inner/hut.ogf");
    // The script is quoted twice: the paths for the inner sh, then the whole text for the outer
    // shell. The mount exists only in the new namespace and goes away with it, leaving the scratch
    // folder as it was. If the walk never ended, timeout would stop it after 20 seconds with
    // status 124, which fails the check for 1.
    const ProcessResult r = runCommand("unshare -m sh -c " +
                                       shellQuote("mount --bind " + shellQuote(root) + " " + shellQuote(root + "/inner/again") +
                                                  " && exec timeout 20 " + shellQuote(TRELVIK_INFO_PATH) + " --jsonl " +
                                                  shellQuote(root)));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(lines(r.out).size(), 2u) << r.out;   // hut.ogf once, and the loop as a failure
    EXPECT_NE(r.err.find("inside itself"), std::string::npos) << r.err;
}

TEST(InfoTool, ModelBytesOnStandardInputAreOneModelAndAListStaysAList)
{
    const std::string hut = samples + "/hut.ogf";
    const ProcessResult named = info(shellQuote(hut));
    const ProcessResult piped = info("-", readFile(hut));
    EXPECT_EQ(piped.status, 0) << piped.err;
    // The plain form for one file names no path, which is why piped and named runs can match byte
    // for byte. The JSON record does have a path, and "-" stands in for it.
    EXPECT_EQ(piped.out, named.out);
    const std::vector<nlohmann::json> records = jsonLines(info("--jsonl -", readFile(hut)).out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["path"], "-");
    EXPECT_EQ(records[0]["ok"], true);

    // A list whose first path starts "MM", as a 3DS file does, is still a list.
    const std::string root = scratchFolder();
    fs::copy_file(hut, root + "/MMhut.ogf");
    fs::copy_file(samples + "/house.3ds", root + "/DDS house.3ds");
    // The tool starts inside the folder so that the list can use relative names; absolute ones
    // would begin with '/', not "MM". The second name contains a space and must still be read as
    // one path.
    const ProcessResult listed = runCommand("cd " + shellQuote(root) + " && " + shellQuote(TRELVIK_INFO_PATH) +
                                            " --jsonl -", "MMhut.ogf\nDDS house.3ds\n");
    EXPECT_EQ(listed.status, 0) << listed.err;
    const std::vector<nlohmann::json> paths = jsonLines(listed.out);
    ASSERT_EQ(paths.size(), 2u) << listed.out;
    EXPECT_EQ(paths[0]["path"], "MMhut.ogf");
    EXPECT_EQ(paths[1]["format"], "3ds");
}

TEST(InfoTool, TheProgressBarCountsModelsAndQuietHidesIt)
{
    // script(1) runs a command on a pseudo-terminal; this first run with a trivial command shows
    // whether it is there and takes these options.
    if (runCommand("script -qec true /dev/null").status != 0)
        GTEST_SKIP() << "no script(1) to give the tool a terminal";
    const std::string root = makeArchive();   // five model files and a text file
    const auto onTerminal = [&](const std::string& args) {
        // Standard output goes to /dev/null inside the terminal session, so what is captured is
        // what the tool writes to standard error. The inner quoting serves the shell that script
        // starts, the outer one the shell that starts script.
        return runCommand("script -qec " + shellQuote(shellQuote(TRELVIK_INFO_PATH) + " " + args + " >/dev/null") +
                          " /dev/null").out;
    };
    const std::string bar = onTerminal("--summary " + shellQuote(root));
    // The total leaves out the text file, and the broken model still moves the bar on, so it ends
    // at 5/5 and not at 4/5 or 6/6.
    EXPECT_NE(bar.find("] 5/5"), std::string::npos) << bar;
    EXPECT_EQ(bar.find("/6"), std::string::npos) << bar;
    for (const char* quiet : {"-q", "--quiet", "--no-progress"})
        EXPECT_EQ(onTerminal(std::string(quiet) + " --summary " + shellQuote(root)).find("5/5"), std::string::npos) << quiet;
}

TEST(InfoTool, BadArgumentsExitTwoAndHelpAndVersionExitZero)
{
    const std::string hut = shellQuote(samples + "/hut.ogf");
    // The cases cover no input at all, output forms that exclude each other, values that are
    // refused or empty, an unknown option, and switches given a value. --help=1 and --version=x
    // are errors although the bare options succeed.
    for (const std::string& args :
         {std::string(""), "--json --jsonl " + hut, "--summary --jsonl " + hut, "-j 0 " + hut, "--seed x " + hut,
          "--frobnicate " + hut, "--full=2 " + hut, "---full " + hut, std::string("--help=1"),
          std::string("--version=x"), "--seed= " + hut, "--texture-dir= " + hut}) {
        const ProcessResult r = info(args);
        // Status 2 is kept for a wrong command line, apart from the 1 of a file that failed to
        // load.
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        // One line naming the fault, then the hint.
        EXPECT_EQ(r.err.rfind("trelvik-info: ", 0), 0u) << r.err;
        // The hint must begin right after the first newline. If both were missing, the left side
        // would wrap round to 0 while the right stayed npos, so the check would still fail.
        EXPECT_EQ(r.err.find('\n') + 1, r.err.find("Try 'trelvik-info --help'.\n")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
    const ProcessResult help = info("--help");
    // Help and version need no input file and write to standard output, unlike the hint above.
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--jsonl"), std::string::npos);
    const ProcessResult version = info("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("trelvik-info ", 0), 0u);
}

} // namespace
