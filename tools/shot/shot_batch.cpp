#include "tools/shot/shot_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <unordered_set>

#include "app/pose_view.h"
#include "app/view_state.h"
#include "loaders/loaders.h"
#include "model/detail.h"
#include "tools/common/batch.h"
#include "tools/common/model_files.h"
#include "tools/common/output_files.h"
#include "tools/shot/offscreen.h"
#include "tools/shot/texture_thumbnail.h"

namespace fs = std::filesystem;

namespace {

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// A contact sheet is held whole before it is written: at most 2^27 pixels (384 MiB).
constexpr uint64_t maxSheetPixels = uint64_t(1) << 27;
// A limit of its own beside the pixel count: 70000 by 100 is only 7 million pixels, yet it is
// refused for its width.
constexpr int maxSheetSide = 65535;

// Zero jobs means the default number, and progress is shown only when stderr is a terminal. A
// total of 0 stands for inputs that were not counted.
BatchRun batchRun(const ShotOptions& options, size_t total)
{
    BatchRun run;
    run.jobs = options.jobs ? options.jobs : defaultJobs();
    run.progress = options.progress && isatty(STDERR_FILENO);
    run.total = total;
    return run;
}

WalkOptions walkOptions(const ShotOptions& options)
{
    WalkOptions walk;
    walk.extensions = options.extensions;
    return walk;
}

// Files met in a folder walk are pictured only when their first bytes name a model.
bool isModelFile(const BatchItem& item)
{
    // Files named directly and items that already carry an error pass unchecked, so that their
    // failure gets reported instead of being skipped silently.
    if (!item.fromWalk || !item.error.empty())
        return true;
    FileHeader header;
    std::string reason;
    return readFileHeader(item.path, header, reason) && isModelHeader(header.bytes, header.size);
}

std::string failureLine(const std::string& input, const std::string& reason)
{
    return "trelvik-shot: model " + printable(input) + " is bad: " + reasonAbout(input, reason) + "\n";
}

} // namespace

// Compares device and inode after following links, so different spellings, symbolic links and hard
// links of one file all match. A path that does not exist matches nothing, which is the usual case
// for an output not yet written.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string writesOverARead(const std::string& output, const std::vector<std::string>& read)
{
    for (const std::string& path : read)
        if (sameFile(output, path))
            return printable(output) + " is a file the picture is made from; not overwriting it";
    return "";
}

bool renderInput(const ShotOptions& options, const std::string& input, RgbImage& image, std::string& reason,
                 const std::vector<uint8_t>* bytes, std::vector<std::string>* read)
{
    std::vector<std::string> ownRead;
    std::vector<std::string>& opened = read ? *read : ownRead;
    if (!bytes)
        opened.push_back(input);
    FileSource files;
    files.readFile = [&opened](const std::string& path, std::vector<uint8_t>& out, std::string& why) {
        opened.push_back(path);
        return readWholeFile(path, out, why);
    };
    // Only the wireframe mode draws edges; building them is a good part of a large model's load.
    // Only a textured solid picture draws from the detail record; the others never read it.
    ModelDetail detail;
    LoadOptions load;
    load.files = &files;
    load.skipWireframeEdges = options.drawMode != 0;
    // Bones and motions too, when a pose or the skeleton is asked for.
    if ((options.textured && options.drawMode == 1) || options.posing())
        load.detail = &detail;
    Model* model = bytes ? loadModelFromMemory(bytes->data(), bytes->size(), input.c_str(), reason, load)
                         : loadModel(input.c_str(), reason, load);
    if (!model)
        return false;
    // Motion files beside the model count as the viewer counts them.
    if (options.posing() && !bytes)
        addMotionFilesBeside(input, detail);
    // A texture's thumbnail is its picture; a contact sheet cell stays the viewer's rectangle,
    // drawn like every other cell.
    if (options.thumbnailSize > 0 && options.contactSheet.empty() && model->formatTag == formatDds) {
        destroyModel(model);
        return textureThumbnail(input, options.thumbnailSize, image, reason, bytes);
    }
    seedMaterialColours(*model, options.seed);
    // A blank thumbnail would be stored in place of the type's icon; say there is none.
    if (options.thumbnailSize > 0 && model->indexTotal < 3) {
        destroyModel(model);
        reason = "it has no triangles to picture";
        return false;
    }
    // Textures are looked up beside the input being drawn, not the first one named.
    ShotOptions withInput = options;
    withInput.inputPath = input;
    const bool rendered = renderShot(withInput, model, image, reason, load.detail, &opened);
    destroyModel(model);
    return rendered;
}

int runOutDir(const ShotOptions& options)
{
    InputWalk inputs(options.inputs, walkOptions(options), std::cin);
    std::unordered_set<std::string> outputs;
    struct Job {
        std::string output;
        std::string error;
    };
    const size_t total = batchRun(options, 0).progress &&
                                 std::find(options.inputs.begin(), options.inputs.end(), "-") == options.inputs.end()
                             ? countInputs(options.inputs, walkOptions(options), true)
                             : 0;
    const size_t failed = runBatch(
        [&](BatchItem& item) {
            // In order, on one thread at a time: two inputs that would write one file are caught here.
            while (inputs.next(item)) {
                if (!isModelFile(item))
                    continue;
                if (item.error.empty()) {
                    const std::string output = options.outDir + "/" + item.relative + ".png";
                    if (!outputs.insert(output).second)
                        item.error = "its picture " + output + " would replace an earlier input's";
                }
                return true;
            }
            return false;
        },
        batchRun(options, total),
        [&](const BatchItem& item, size_t) {
            BatchResult result;
            std::string reason = item.error;
            const std::string output = options.outDir + "/" + item.relative + ".png";
            RgbImage image;
            std::error_code error;
            if (reason.empty() && sameFile(item.path, output))
                reason = "it is its own output file";
            if (reason.empty()) {
                fs::create_directories(fs::path(output).parent_path(), error);
                if (error)
                    reason = "cannot make the folder for " + output + ": " + error.message();
            }
            std::vector<std::string> read;
            if (reason.empty() && renderInput(options, item.path, image, reason, item.bytes.get(), &read) &&
                (reason = writesOverARead(output, read)).empty() && writePngFile(output, image, reason))
                return result;
            result.ok = false;
            result.err = failureLine(item.path, reason);
            return result;
        });
    return failed ? exitFailed : 0;
}

int runContactSheet(const ShotOptions& options)
{
    const int cellWidth = options.cellSize, cellHeight = options.cellSize + shotLabelHeight;
    // More inputs than the largest sheet holds are refused before the walk goes on.
    const size_t mostCells = size_t(maxSheetPixels / (uint64_t(cellWidth) * uint64_t(cellHeight)));
    std::vector<BatchItem> items;
    {
        InputWalk inputs(options.inputs, walkOptions(options), std::cin);
        BatchItem item;
        while (items.size() <= mostCells && inputs.next(item))
            if (isModelFile(item))
                items.push_back(std::move(item));
    }
    if (items.empty()) {
        std::fprintf(stderr, "trelvik-shot: no model files to put on the contact sheet\n");
        return exitFailed;
    }
    for (const BatchItem& item : items)
        if (sameFile(item.path, options.contactSheet)) {
            std::fprintf(stderr, "trelvik-shot: %s is a model file itself; not overwriting it\n",
                         printable(options.contactSheet).c_str());
            return exitUsage;
        }
    const uint64_t columns = std::min<uint64_t>(uint64_t(options.columns), items.size());
    const uint64_t rows = (items.size() + columns - 1) / columns;
    const uint64_t sheetWidth = columns * uint64_t(cellWidth), sheetHeight = rows * uint64_t(cellHeight);
    if (sheetWidth > uint64_t(maxSheetSide) || sheetHeight > uint64_t(maxSheetSide) ||
        sheetWidth * sheetHeight > maxSheetPixels) {
        std::fprintf(stderr,
                     "trelvik-shot: a contact sheet of %s%zu files would be %llux%llu pixels, more than %llu; "
                     "split the inputs or use a smaller --cell\n",
                     items.size() > mostCells ? "more than " : "", items.size(), (unsigned long long)sheetWidth, (unsigned long long)sheetHeight,
                     (unsigned long long)maxSheetPixels);
        return exitFailed;
    }
    RgbImage sheet;
    sheet.width = int(sheetWidth);
    sheet.height = int(sheetHeight);
    // Cells past the last input show the background.
    sheet.pixels.resize(size_t(sheetWidth * sheetHeight * 3));
    const float* background = backgroundColors[options.background];
    for (size_t i = 0; i < sheet.pixels.size(); ++i)
        sheet.pixels[i] = uint8_t(background[i % 3] * 255.0f + 0.5f);

    ShotOptions base = options;
    base.inputs.clear();   // copied for every cell
    std::mutex readLock;
    std::vector<std::string> sheetRead;   // every cell's files: the sheet goes over none of them
    const size_t failed = runBatch(
        items.size(), options.jobs ? options.jobs : defaultJobs(),
        [&](size_t index) {
            const BatchItem& item = items[index];
            BatchResult result;
            ShotOptions cell = base;
            cell.label = printable(fs::path(item.path).filename().string());
            std::string reason = item.error;
            RgbImage image;
            std::vector<std::string> read;
            const bool rendered = reason.empty() && renderInput(cell, item.path, image, reason, item.bytes.get(), &read);
            {
                std::lock_guard<std::mutex> lock(readLock);
                sheetRead.insert(sheetRead.end(), read.begin(), read.end());
            }
            if (!rendered) {
                result.ok = false;
                result.err = failureLine(item.path, reason);
                cell.labelFailed = true;
                std::string ignored;
                if (!renderShot(cell, nullptr, image, ignored))
                    return result;
            }
            // Each cell has its own rectangle of the sheet: no two workers touch one pixel.
            const size_t x0 = (index % columns) * size_t(cellWidth), y0 = (index / columns) * size_t(cellHeight);
            for (int y = 0; y < image.height && y < cellHeight; ++y)
                std::copy_n(image.pixels.data() + size_t(y) * size_t(image.width) * 3, size_t(cellWidth) * 3,
                            sheet.pixels.data() + ((y0 + size_t(y)) * size_t(sheet.width) + x0) * 3);
            return result;
        },
        options.progress);
    std::string reason = writesOverARead(options.contactSheet, sheetRead);
    if (!reason.empty()) {
        std::fprintf(stderr, "trelvik-shot: %s\n", reason.c_str());
        return exitUsage;
    }
    if (!writePngFile(options.contactSheet, sheet, reason)) {
        std::fprintf(stderr, "trelvik-shot: %s\n", reason.c_str());
        return exitFailed;
    }
    return failed ? exitFailed : 0;
}
