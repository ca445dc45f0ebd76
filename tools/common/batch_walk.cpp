#include "tools/common/batch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "loaders/loaders.h"
#include "tools/common/model_files.h"

namespace fs = std::filesystem;

namespace {

// Gives the extension in the form parseExtensionList produces, without its dot and in lower case:
// "Hull.DDS" gives "dds". A name such as ".dds" has no extension for std::filesystem and gives an
// empty string.
std::string lowerExtension(const std::string& name)
{
    std::string ext = fs::path(name).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// True for a path that is not empty, not absolute and has no ".." part. Only the text is judged;
// the disk is not looked at.
bool plainRelative(const fs::path& path)
{
    if (path.empty() || path.is_absolute())
        return false;
    for (const fs::path& part : path)
        if (part == "..")
            return false;
    return true;
}

struct Entry {
    std::string name;
    unsigned char type;   // d_type: most file systems say what an entry is without a stat
    bool operator<(const Entry& other) const { return name < other.name; }
};

// One open folder: its entries, sorted, and how far the walk has got through them.
struct Frame {
    fs::path folder;
    // The folder's path relative to the argument the walk began at, empty for that argument
    // itself; it becomes the start of each item's relative path.
    fs::path below;
    std::vector<Entry> entries;
    size_t index = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

enum class Kind { folder, file, other };

// What an entry is, following a link only to see whether it leads to a file.
Kind kindOf(const fs::path& path, unsigned char type)
{
    struct stat info;
    if (type == DT_UNKNOWN) {
        // lstat, not stat, so that a link shows up as a link and gets the same test below as one
        // typed by d_type.
        if (lstat(path.c_str(), &info) != 0)
            return Kind::other;
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : DT_FIFO;
    }
    if (type == DT_DIR)
        return Kind::folder;
    if (type == DT_REG)
        return Kind::file;
    // A link to a file is followed; a link to a folder is not (it may loop).
    if (type == DT_LNK && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return Kind::file;
    return Kind::other;
}

// The first bytes of a file name a model (a file that cannot be read counts as one: it is
// reported).
bool isModelFileHeader(const std::string& path)
{
    FileHeader header;
    std::string reason;
    return !readFileHeader(path, header, reason) || isModelHeader(header.bytes, header.size);
}

} // namespace

struct InputWalk::State {
    std::vector<std::string> arguments;
    WalkOptions options;
    std::istream* list = nullptr;
    size_t nextArgument = 0;
    bool readingList = false;
    std::string carry;   // list bytes read ahead to see whether they were a model's
    // A stack: the last frame is the innermost folder, and each frame before it is the parent of
    // the next.
    std::vector<Frame> frames;

    // The next line of the list, after what was read ahead.
    bool nextLine(std::string& line)
    {
        const size_t newline = carry.find('\n');
        if (newline != std::string::npos) {
            line = carry.substr(0, newline);
            carry.erase(0, newline + 1);
            return true;
        }
        std::string rest;
        if (!std::getline(*list, rest) && carry.empty())
            return false;
        line = carry + rest;
        carry.clear();
        return true;
    }

    // At a "-": true with the item when the list is model bytes; otherwise what was read
    // ahead waits in `carry` and the list is read as paths.
    bool modelFromList(BatchItem& item)
    {
        char head[strictHeaderBytes];
        list->read(head, sizeof head);
        const size_t got = size_t(list->gcount());
        if (!isStrictModelHeader(reinterpret_cast<const uint8_t*>(head), got)) {
            list->clear(list->rdstate() & ~std::ios::failbit);
            carry.append(head, got);
            return false;
        }
        auto bytes = std::make_shared<std::vector<uint8_t>>(head, head + got);
        item = BatchItem{};
        item.path = "-";
        item.relative = "standard-input";
        // Read as a file is: whole, and no larger than the loaders take.
        char chunk[1 << 16];
        while (*list) {
            list->read(chunk, sizeof chunk);
            bytes->insert(bytes->end(), chunk, chunk + list->gcount());
            if (bytes->size() > maxModelFileBytes) {
                item.error = "standard input is larger than a model file may be";
                return true;
            }
        }
        if (list->bad()) {
            item.error = "cannot read standard input";
            return true;
        }
        item.bytes = std::move(bytes);
        return true;
    }

    // An empty extension list lets every name through. Only names found in folders are tested; a
    // file named as an argument is taken whatever its extension.
    bool wanted(const std::string& name) const
    {
        if (options.extensions.empty())
            return true;
        const std::string ext = lowerExtension(name);
        return std::find(options.extensions.begin(), options.extensions.end(), ext) != options.extensions.end();
    }

    // Opens a folder for the walk; false with the failure in `item` when it cannot be read.
    bool enter(const fs::path& folder, const fs::path& below, BatchItem& item)
    {
        Frame frame;
        frame.folder = folder;
        frame.below = below;
        int error = 0;
        std::string failure;
        DIR* dir = opendir(folder.c_str());
        struct stat info;
        if (dir && fstat(dirfd(dir), &info) == 0) {
            frame.device = info.st_dev;
            frame.inode = info.st_ino;
            // Links are not followed, but a bind mount can still put a folder inside itself.
            for (const Frame& open : frames)
                if (open.device == frame.device && open.inode == frame.inode) {
                    failure = "folder is inside itself (a bind mount?); not walked again";
                    closedir(dir);
                    dir = nullptr;
                    break;
                }
        }
        if (dir) {
            for (;;) {
                // readdir returns null both at the end and on failure, and only errno tells them
                // apart, so it is cleared before each call.
                errno = 0;
                const dirent* entry = readdir(dir);
                if (!entry) {
                    error = errno;
                    break;
                }
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    frame.entries.push_back({name, entry->d_type});
            }
            closedir(dir);
        } else if (failure.empty()) {
            error = errno;
        }
        // A read error partway drops the names already gathered, so a folder is either listed
        // whole or reported as one failed item.
        if (error || !failure.empty()) {
            item = BatchItem{};
            item.path = folder.string();
            item.relative = below.string();
            item.fromWalk = true;
            item.error = failure.empty() ? std::strerror(error) : failure;
            return false;
        }
        // Byte order, so the order does not depend on the file system or the locale.
        std::sort(frame.entries.begin(), frame.entries.end());
        frames.push_back(std::move(frame));
        return true;
    }

    // The next entry of the innermost folder; false when the walk needs to look elsewhere.
    bool fromFrames(BatchItem& item)
    {
        while (!frames.empty()) {
            Frame& frame = frames.back();
            if (frame.index >= frame.entries.size()) {
                frames.pop_back();
                continue;
            }
            const Entry& entry = frame.entries[frame.index++];
            const std::string name = entry.name;
            const fs::path path = frame.folder / name;
            const Kind kind = kindOf(path, entry.type);
            if (kind == Kind::folder) {
                if (!options.recursive)
                    continue;
                const fs::path below = frame.below / name;   // `frame` may move in enter()
                if (!enter(path, below, item))
                    return true;
                continue;
            }
            if (kind != Kind::file || !wanted(name))
                continue;
            item = BatchItem{};
            item.path = path.string();
            item.relative = (frame.below / name).string();
            item.fromWalk = true;
            return true;
        }
        return false;
    }

    // True when the argument gives an item now; a folder is entered instead.
    bool fromArgument(const std::string& argument, BatchItem& item)
    {
        std::error_code error;
        const fs::path path(argument);
        const fs::file_status status = fs::status(path, error);
        // enter() returns false when it left an error in `item`, hence the negation: an opened
        // folder yields no item yet.
        if (fs::is_directory(status))
            return !enter(path, fs::path(), item);
        item = BatchItem{};
        item.path = argument;
        const fs::path normal = path.lexically_normal();
        // "./sets/a.dds" gives "sets/a.dds", but "../a.dds" and "/data/a.dds" give only "a.dds",
        // so the relative path does not climb out of a folder it is joined to.
        item.relative = plainRelative(normal) ? normal.string() : path.filename().string();
        if (error || !fs::exists(status))
            item.error = error ? error.message() : std::string("no such file or folder");
        return true;
    }
};

InputWalk::InputWalk(std::vector<std::string> arguments, WalkOptions options, std::istream& list)
    : state_(new State)
{
    state_->arguments = std::move(arguments);
    state_->options = std::move(options);
    state_->list = &list;
}

InputWalk::~InputWalk() = default;

bool InputWalk::next(BatchItem& item)
{
    State& s = *state_;
    for (;;) {
        if (s.fromFrames(item))
            return true;
        std::string argument;
        if (s.readingList) {
            if (!s.nextLine(argument)) {
                s.readingList = false;
                continue;
            }
            if (!argument.empty() && argument.back() == '\r')
                argument.pop_back();
            if (argument.empty())
                continue;
        } else if (s.nextArgument < s.arguments.size()) {
            argument = s.arguments[s.nextArgument++];
            if (argument == "-") {
                if (s.modelFromList(item))
                    return true;
                s.readingList = true;
                continue;
            }
        } else {
            return false;
        }
        if (s.fromArgument(argument, item))
            return true;
    }
}

size_t countInputs(const std::vector<std::string>& arguments, const WalkOptions& options, bool modelsOnly)
{
    InputWalk walk(arguments, options, std::cin);
    BatchItem item;
    size_t count = 0;
    while (walk.next(item))
        count += !modelsOnly || !item.fromWalk || !item.error.empty() || isModelFileHeader(item.path);
    return count;
}

// Adds to `items` without clearing it; after a failure the items found before it stay there.
bool collectInputs(const std::vector<std::string>& arguments, const WalkOptions& options,
                   std::vector<BatchItem>& items, std::string& reason, std::istream& list)
{
    InputWalk walk(arguments, options, list);
    BatchItem item;
    while (walk.next(item)) {
        if (!item.error.empty()) {
            reason = item.path + ": " + item.error;
            return false;
        }
        items.push_back(std::move(item));
    }
    return true;
}

bool collectInputs(const std::vector<std::string>& arguments, const WalkOptions& options,
                   std::vector<BatchItem>& items, std::string& reason)
{
    return collectInputs(arguments, options, items, reason, std::cin);
}

// ".PNG,,dds" is cut at positions 4 and 5 into ".PNG", "" and "dds", and gives "png" and "dds";
// the empty piece is dropped.
std::vector<std::string> parseExtensionList(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        std::string ext = list.substr(start, comma - start);
        if (!ext.empty() && ext[0] == '.')
            ext.erase(0, 1);
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!ext.empty())
            out.push_back(ext);
        start = comma + 1;
    }
    return out;
}
