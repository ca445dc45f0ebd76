// trelvik-shot over many inputs, and the thumbnail's colours and refusals, as a process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/render/image_compare.h"
#include "tests/support/fixtures.h"
#include "tools/samples/byte_writer.h"
#include "tools/shot/offscreen.h"
#include "tools/shot/palette.h"

namespace fs = std::filesystem;

namespace {

// Prefix of the sample models. Tests that need a model in another place copy it from here and
// write under their own freshFolder, so the samples stay as they are.
const std::string samples = TRELVIK_SAMPLES_DIR;

// Gives a test an empty folder of its own. Checks that a file does not exist, or that a folder
// holds one entry, mean something only because whatever an earlier run left is gone. The name must
// be unique among the tests here, or one would delete another's files.
std::string freshFolder(const std::string& name)
{
    const std::string folder = outputPath("batch-" + name);
    // Removal comes before creation, and a folder that is not there yet is no error, so the first
    // run works like later ones.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Reads the whole file as raw bytes, for comparing pictures. A missing file reads as an empty
// string and two of them would compare equal, so callers check the exit code or the file's
// existence first.
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the bytes
// are on disk before the next runShot starts its process.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Header words (1, 5): a valid model with nothing in it.
std::vector<uint8_t> emptyModel() { return ByteWriter().u32(1).u32(5).bytes; }

// Looks for an exact match, with no tolerance. It steps over triples, so the image must have been
// read with three channels; an empty image gives false.
bool hasColour(const RgbImage& image, const uint8_t colour[3])
{
    for (size_t i = 0; i + 2 < image.pixels.size(); i += 3)
        if (image.pixels[i] == colour[0] && image.pixels[i + 1] == colour[1] && image.pixels[i + 2] == colour[2])
            return true;
    return false;
}

TEST(ShotThumbnail, AModelWithNoTrianglesExitsOneAndWritesNothing)
{
    const std::string folder = freshFolder("empty");
    writeBytes(folder + "/empty.ogf", emptyModel());
    std::string errors;
    // Exit code 1 means the input failed although the command line was well formed; a command line
    // that cannot work gives 2, as the last test here checks.
    EXPECT_EQ(runShot("--thumbnail 64 " + shellQuote(folder + "/empty.ogf") + " " + shellQuote(folder + "/thumb.png"), errors), 1);
    EXPECT_NE(errors.find("no triangles"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(folder + "/thumb.png"));
    // The one entry is empty.ogf itself. Counting entries also catches a temporary file left under
    // another name, which the check for thumb.png would miss.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // The message stays one line whatever the path holds.
    writeBytes(folder + "/bad\nname.ogf", emptyModel());
    EXPECT_EQ(runShot("--thumbnail 64 " + shellQuote(folder + "/bad\nname.ogf") + " " + shellQuote(folder + "/thumb.png"), errors), 1);
    // The one newline ends the message. The newline inside the file name must come out as '?',
    // which the next check looks for.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("bad?name.ogf is bad: "), std::string::npos) << errors;
    fs::remove(folder + "/bad\nname.ogf");
    // A plain shot of it is still the viewer's empty scene.
    EXPECT_EQ(runShot(shellQuote(folder + "/empty.ogf") + " " + shellQuote(folder + "/shot.png") + " --size 32x32", errors), 0)
        << errors;
}

TEST(ShotThumbnail, MaterialsTakeThePaletteByIndexWhateverTheSeed)
{
    const std::string folder = freshFolder("palette");
    std::string errors;
    // The runs differ in the seed alone, giving 1.png and 2.png. Light 0 matters too: shading
    // would change the colours and the exact palette match below would fail.
    for (const char* seed : {"1", "2"})
        ASSERT_EQ(runShot("--thumbnail 96 --light 0 --seed " + std::string(seed) + " " + shellQuote(samples + "/hut.ogf") +
                              " " + shellQuote(folder + "/" + seed + ".png"),
                          errors),
                  0)
            << errors;
    // Since the files are equal byte for byte, looking for the colours in one of them is enough.
    EXPECT_EQ(contents(folder + "/1.png"), contents(folder + "/2.png"));
    RgbImage image;
    std::string reason;
    // Read without the alpha argument that the transparency test passes, because hasColour steps
    // over three channels.
    ASSERT_TRUE(readPngFile(folder + "/1.png", image, reason)) << reason;
    // Unlit, the two materials show their palette colours exactly.
    EXPECT_TRUE(hasColour(image, thumbnailPalette[0]));
    EXPECT_TRUE(hasColour(image, thumbnailPalette[1]));
}

// A file manager lays a thumbnail on its own background: RGBA, clear around the model and
// opaque on it, unless a background colour is asked for.
TEST(ShotThumbnail, AModelLiesOnATransparentBackground)
{
    const std::string folder = freshFolder("transparent");
    std::string errors;
    ASSERT_EQ(runShot("--thumbnail 64 " + shellQuote(samples + "/hut.ogf") + " " + shellQuote(folder + "/clear.png"), errors), 0)
        << errors;
    RgbImage image;
    std::string reason;
    // The last argument asks for alpha to be kept. The channel count then tells the two kinds of
    // file apart: four here, three for the picture with a background further down.
    ASSERT_TRUE(readPngFile(folder + "/clear.png", image, reason, true)) << reason;
    ASSERT_EQ(image.channels, 4);
    long clear = 0, opaque = 0, other = 0;
    // Starts at the first alpha byte and visits each pixel's alpha once. The conditional yields
    // the counter itself, so the += 1 lands on clear, opaque or other.
    for (size_t i = 3; i < image.pixels.size(); i += 4)
        (image.pixels[i] == 0 ? clear : image.pixels[i] == 255 ? opaque : other) += 1;
    EXPECT_EQ(image.pixels[3], 0) << "a corner is covered";
    // Pixel (32, 32) of a 64 pixel wide image is number 2080, and its alpha is byte 2080 * 4 + 3 =
    // 8323.
    EXPECT_EQ(image.pixels[(32 * 64 + 32) * 4 + 3], 255) << "the middle is not covered";
    // Loose bounds, so that small changes in framing pass: of 4096 pixels more than 409 must be
    // clear and more than 1024 opaque.
    EXPECT_GT(clear, 64 * 64 / 10);
    EXPECT_GT(opaque, 64 * 64 / 4);
    // Alpha must be 0 or 255 and nothing between, so blending the model's edges into the clear
    // background would fail here.
    EXPECT_EQ(other, 0);
    ASSERT_EQ(runShot("--thumbnail 64 --background 5 " + shellQuote(samples + "/hut.ogf") + " " + shellQuote(folder + "/grey.png"),
                      errors),
              0)
        << errors;
    // The same image object is filled again, so the channel count below belongs to grey.png.
    ASSERT_TRUE(readPngFile(folder + "/grey.png", image, reason, true)) << reason;
    EXPECT_EQ(image.channels, 3);
}

// A texture's thumbnail is the picture: its own proportions, scaled down but never up, its
// alpha kept. One that cannot be decoded exits 1 and writes nothing, so the icon shows.
TEST(ShotThumbnail, ATextureIsItsOwnPictureOrNoThumbnail)
{
    const std::string folder = freshFolder("texture");
    // 8 x 4 BGRA texels: the left half opaque red, the right half transparent.
    ByteWriter dds = ddsHeader(8, 4, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    // Under the masks above 0xFFFF0000 is red with alpha 255, and 0x000000FF is blue with alpha 0.
    // The hidden blue makes the halves differ in colour as well as in alpha.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            dds.u32(x < 4 ? 0xFFFF0000u : 0x000000FFu);
    writeBytes(folder + "/wide.dds", dds.bytes);
    // BC6H (DXGI format 95), which no decoder here reads.
    ByteWriter bc6 = ddsHeader(4, 4, 1, 0x4, 0x30315844);
    // Five words of the extended DDS header, then sixteen bytes, which is one whole 4 x 4 block of
    // this format. The data is therefore complete, and the refusal comes from the format rather
    // than from a short file.
    bc6.u32(95).u32(3).u32(0).u32(1).u32(0).zeros(16);
    writeBytes(folder + "/hdr.dds", bc6.bytes);
    // The longer side is fitted to the size asked for. At 6 the 8 x 4 picture becomes 6 wide and 4
    // * 6 / 8 = 3 high; at 256 it stays 8 x 4, because it is never enlarged.
    const struct {
        int size, width, height;
    } sizes[] = {{4, 4, 2}, {6, 6, 3}, {256, 8, 4}};
    // The same from its path and as bytes on standard input (a filter, with no file to open).
    const struct {
        // The operand stands where a path would, and the redirect is added at the very end of the
        // command line for the shell to act on. It is empty when the tool opens the file by
        // itself.
        std::string operand, redirect;
    } inputs[] = {{shellQuote(folder + "/wide.dds"), ""}, {"-", " < " + shellQuote(folder + "/wide.dds")}};
    for (const auto& size : sizes) {
        for (const auto& input : inputs) {
            // The name depends on the size and not on the input, so the run from standard input
            // replaces the picture made from the path.
            const std::string out = folder + "/wide" + std::to_string(size.size) + ".png";
            std::string errors, reason;
            ASSERT_EQ(runShot("--thumbnail " + std::to_string(size.size) + " " + input.operand + " " + shellQuote(out) +
                                  input.redirect,
                              errors),
                      0)
                << input.operand << ": " << errors;
            RgbImage image;
            ASSERT_TRUE(readPngFile(out, image, reason, true)) << reason;
            ASSERT_EQ(image.channels, 4);
            EXPECT_EQ(image.width, size.width) << size.size;
            EXPECT_EQ(image.height, size.height) << size.size;
            const uint8_t* left = &image.pixels[0];
            // The last pixel of the first row, at byte 12 when the width is 4. The two outer
            // columns lie farthest from the border between the halves, where scaling could mix
            // them.
            const uint8_t* right = &image.pixels[size_t(image.width - 1) * 4];
            EXPECT_EQ(left[0], 255);
            EXPECT_EQ(left[1], 0);
            EXPECT_EQ(left[3], 255);
            // Alpha alone is checked on this side, since the colour beneath a fully transparent
            // pixel does not show.
            EXPECT_EQ(right[3], 0);
        }
    }
    std::string errors;
    EXPECT_EQ(runShot("--thumbnail 64 " + shellQuote(folder + "/hdr.dds") + " " + shellQuote(folder + "/hdr.png"), errors), 1);
    EXPECT_NE(errors.find("hdr.dds is bad: "), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(folder + "/hdr.png"));
}

// Builds a small tree with two good models, one text file and one empty model, and converts it
// with one job and with four. The picture's name is the input's with .png added, not exchanged:
// props/crate.msh becomes props/crate.msh.png, so inputs that differ only in extension do not
// collide.
TEST(ShotBatch, OutDirMirrorsTheTreeSkipsOtherFilesAndReportsFailuresOnOneLine)
{
    const std::string folder = freshFolder("outdir");
    const std::string tree = folder + "/tree";
    fs::create_directories(tree + "/props");
    fs::copy_file(samples + "/hut.ogf", tree + "/hut.ogf");
    fs::copy_file(samples + "/crate.msh", tree + "/props/crate.msh");
    std::ofstream(tree + "/notes.txt") << "not a model";
    // One failing input makes the whole run exit 1, yet the good models beside it must still get
    // their pictures.
    writeBytes(tree + "/props/bad\nname.ogf", emptyModel());
    std::string errors;
    for (const char* jobs : {"1", "4"}) {
        // Each job count writes to its own folder, so the existence checks cannot be met by the
        // earlier run and the two results can be compared afterwards.
        const std::string out = folder + "/out" + jobs;
        EXPECT_EQ(runShot("--out-dir " + shellQuote(out) + " --thumbnail 48 -j " + jobs + " " + shellQuote(tree), errors), 1);
        EXPECT_TRUE(fs::exists(out + "/hut.ogf.png"));
        EXPECT_TRUE(fs::exists(out + "/props/crate.msh.png"));
        EXPECT_FALSE(fs::exists(out + "/notes.txt.png"));
        EXPECT_FALSE(fs::exists(out + "/props/bad\nname.ogf.png"));
        // One line in all: the failed model is reported once, and notes.txt is skipped without a
        // word.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find("bad?name.ogf is bad: "), std::string::npos) << errors;
    }
    // The number of jobs may change the order of work but not a byte of the picture.
    EXPECT_EQ(contents(folder + "/out1/hut.ogf.png"), contents(folder + "/out4/hut.ogf.png"));

    // Two inputs that would make one picture: the second is refused, not written over the first.
    EXPECT_EQ(runShot("--out-dir " + shellQuote(folder + "/twice") + " " + shellQuote(tree + "/hut.ogf") + " " +
                          shellQuote(samples + "/hut.ogf"),
                      errors),
              1);
    // Both operands are files called hut.ogf, so both would become twice/hut.ogf.png.
    EXPECT_NE(errors.find("earlier input"), std::string::npos) << errors;
}

// Three inputs in two columns fill (0,0), (1,0) and (0,1) and leave (1,1) unused. The second input
// fails, so the run exits 1, but the sheet must be written all the same and the failed input must
// keep its place.
TEST(ShotBatch, ContactSheetIsAGridOfLabelledCellsWithEmptyCellsForFailures)
{
    const std::string folder = freshFolder("sheet");
    writeBytes(folder + "/empty.ogf", emptyModel());
    const std::string sheet = folder + "/sheet.png";
    std::string errors;
    EXPECT_EQ(runShot("--contact-sheet " + shellQuote(sheet) + " --columns 2 --cell 48 " + shellQuote(samples + "/hut.ogf") +
                          " " + shellQuote(folder + "/empty.ogf") + " " + shellQuote(samples + "/crate.msh"),
                      errors),
              1);
    EXPECT_NE(errors.find("empty.ogf is bad"), std::string::npos) << errors;
    RgbImage image;
    std::string reason;
    ASSERT_TRUE(readPngFile(sheet, image, reason)) << reason;
    // A cell is the square picture with the label strip below it. Three inputs in two columns need
    // two rows, hence 96 pixels of width and twice this height.
    const int cellHeight = 48 + shotLabelHeight;
    ASSERT_EQ(image.width, 96);
    ASSERT_EQ(image.height, 2 * cellHeight);
    // Returns the first of a pixel's three bytes without checking the range. It is used only after
    // the sheet's size has been asserted.
    auto pixel = [&](int x, int y) { return &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 3]; };
    // Tells whether a band of a cell holds anything but one flat colour. Every pixel is compared
    // with the band's own top left corner, so the background need not be known, but the corner
    // itself must be background.
    auto cellHasContent = [&](int column, int row, int top, int height) {
        const uint8_t* corner = pixel(column * 48, row * cellHeight + top);
        for (int y = top; y < top + height; ++y)
            for (int x = 0; x < 48; ++x) {
                const uint8_t* p = pixel(column * 48 + x, row * cellHeight + y);
                // A difference of up to 2 in a channel still counts as the same colour; 127
                // against 130 is content.
                if (std::abs(p[0] - corner[0]) > 2 || std::abs(p[1] - corner[1]) > 2 || std::abs(p[2] - corner[2]) > 2)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(cellHasContent(0, 0, 0, 48));                    // hut.ogf
    EXPECT_FALSE(cellHasContent(1, 0, 0, 48));                   // empty.ogf: an empty picture
    EXPECT_TRUE(cellHasContent(0, 1, 0, 48));                    // crate.msh
    // The whole cell height is tested here, so an unused cell may not carry a label either.
    EXPECT_FALSE(cellHasContent(1, 1, 0, cellHeight));           // no fourth input
    // Cell 2 is column 0, row 1. The band starts at 48, just below the picture, so the failed
    // input's label is checked as well.
    for (int cell = 0; cell < 3; ++cell)                         // every input has a label
        EXPECT_TRUE(cellHasContent(cell % 2, cell / 2, 48, shotLabelHeight)) << cell;
}

// A cell is the input's own thumbnail, textures included: they are looked up beside each input.
TEST(ShotBatch, ContactSheetCellsAreTheInputsTexturedThumbnails)
{
    const std::string folder = freshFolder("sheet-textured");
    // The model is used where it lies in the samples: a copy of it alone in the test's folder
    // would leave its textures behind.
    const std::string model = samples + "/textured-xray/gamedata/meshes/props/sign.ogf";
    const std::string sheet = folder + "/sheet.png", single = folder + "/single.png";
    std::string errors;
    ASSERT_EQ(runShot("--contact-sheet " + shellQuote(sheet) + " --cell 64 " + shellQuote(model), errors), 0) << errors;
    // On the sheet's background: a thumbnail alone is otherwise transparent.
    ASSERT_EQ(runShot(shellQuote(model) + " " + shellQuote(single) + " --thumbnail 64 --background 2", errors), 0) << errors;
    RgbImage cells, alone;
    std::string reason;
    ASSERT_TRUE(readPngFile(sheet, cells, reason)) << reason;
    ASSERT_TRUE(readPngFile(single, alone, reason)) << reason;
    ASSERT_EQ(alone.width, 64);
    // Not an equality, because the label strip makes the sheet higher than the cell.
    ASSERT_GE(cells.height, 64);
    // Compares the sheet's top left 64 x 64 pixels row by row, 192 bytes at a time. Each image
    // advances by its own row length, as the sheet may be wider than the single picture.
    for (int y = 0; y < 64; ++y)
        ASSERT_TRUE(std::equal(alone.pixels.begin() + y * 64 * 3, alone.pixels.begin() + (y + 1) * 64 * 3,
                               cells.pixels.begin() + size_t(y) * size_t(cells.width) * 3))
            << "row " << y;
}

// Cells are drawn one after another in one GL context: each must come out as a thumbnail of
// its own in a fresh process does, whatever was drawn before it.
TEST(ShotBatch, ContactSheetCellsMatchSingleThumbnails)
{
    const std::string folder = freshFolder("cells");
    // The order matters: the second and third models are drawn after others, so state left over
    // from an earlier cell would show in them.
    const std::vector<std::string> inputs = {"house.3ds", "hut.ogf", "crate.object"};
    // With three columns all cells share the first row, so cell n starts n * 64 * 3 bytes into a
    // row: cell 2 at byte 384.
    std::string args = "--contact-sheet " + shellQuote(folder + "/sheet.png") + " --columns 3 --cell 64";
    for (const std::string& input : inputs)
        args += " " + shellQuote(samples + "/" + input);
    std::string errors;
    ASSERT_EQ(runShot(args, errors), 0) << errors;
    RgbImage sheet;
    std::string reason;
    ASSERT_TRUE(readPngFile(folder + "/sheet.png", sheet, reason)) << reason;
    for (size_t cell = 0; cell < inputs.size(); ++cell) {
        const std::string single = folder + "/" + inputs[cell] + ".png";
        // Background 2 is the sheet's own. Without it the single thumbnail would be transparent
        // and could not be compared.
        ASSERT_EQ(runShot("--thumbnail 64 --background 2 " + shellQuote(samples + "/" + inputs[cell]) + " " + shellQuote(single), errors), 0)
            << errors;
        RgbImage image;
        ASSERT_TRUE(readPngFile(single, image, reason)) << reason;
        // Counts the bytes that differ instead of stopping at the first, so a failure shows how
        // far apart the pictures are.
        long differing = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64 * 3; ++x)
                differing += image.pixels[size_t(y) * 64 * 3 + size_t(x)] !=
                             sheet.pixels[size_t(y) * size_t(sheet.width) * 3 + cell * 64 * 3 + size_t(x)];
        EXPECT_EQ(differing, 0) << inputs[cell];
    }
}

// 200 cells in 4 columns make 50 rows, so the pictures alone need 4096 x 51200 pixels, over 600
// million bytes at three per pixel. The options are valid each by itself, so the exit code is 1
// and not 2, and the message names the option to change.
TEST(ShotBatch, AContactSheetTooLargeToHoldIsRefusedBeforeAnythingIsDrawn)
{
    const std::string folder = freshFolder("huge");
    std::string args = "--contact-sheet " + shellQuote(folder + "/sheet.png") + " --cell 1024 --columns 4";
    for (int i = 0; i < 200; ++i)
        args += " " + shellQuote(samples + "/hut.ogf");
    std::string errors;
    EXPECT_EQ(runShot(args, errors), 1);
    EXPECT_NE(errors.find("smaller --cell"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(folder + "/sheet.png"));
}

TEST(ShotBatch, CommandLinesThatCannotWorkExitTwo)
{
    const std::string hut = shellQuote(samples + "/hut.ogf");
    std::string errors;
    // One element is spelled as std::string because the others, being sums with hut, already have
    // that type; a bare literal among them would stop the compiler from deducing the list's type.
    for (const std::string& args :
         {"--out-dir d --contact-sheet s.png " + hut, "--columns 3 " + hut + " out.png", std::string("--out-dir d"),
          "--contact-sheet s.png --size 64x64 " + hut, "--contact-sheet s.png --cell 8 " + hut, "-j 0 " + hut + " o.png"}) {
        EXPECT_EQ(runShot(args, errors), 2) << args;
        // The leading newline requires a line with the reason before the hint.
        EXPECT_NE(errors.find("\nTry 'trelvik-shot --help'.\n"), std::string::npos) << args;
    }
    // Asking for the version needs no input and counts as success.
    EXPECT_EQ(runShot("--version", errors), 0);
}

} // namespace
