// Motion files added to a loaded model: .skl (one motion, named after its file), .skls (a
// list of motions), .omf (OGF motions with their parameters) and .bones (bone properties and
// parts), all for a skeleton already in the detail record.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "loaders/chunks.h"
#include "loaders/loaders.h"
#include "loaders/skeleton.h"
#include "loaders/xray_skeleton.h"

namespace {

// The extension in lower case without its dot, ASCII letters only: "a/Walk.SKL" gives "skl". A dot
// before the last slash belongs to a folder, so "set.v2/walk" gives an empty string.
std::string lowerExtension(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

// Only the last extension goes, so "walk.run.skl" gives "walk.run". A name whose only dot is its
// first character, such as ".skl", is kept whole instead of becoming empty.
std::string fileStem(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Succeeds when at least one motion chunk could be used, even if the walk broke off later in the
// file. The walk's own reason is reported only when no motion chunk was reached before it stopped.
bool readSkl(const ByteReader& file, const std::string& path, ModelDetail& detail, std::string& reason)
{
    // One budget for the whole file, sized by its bytes, so several motion chunks draw on the same
    // allowance.
    KeyBudget budget(file.size);
    const BoneNames bones(detail);
    size_t added = 0;
    bool seen = false;
    std::string why;
    const bool walked = walkChunks(file, 0, file.size, why, [&](const ChunkHeader& header, ByteReader& p) {
        if (header.id != 0x1200)
            return true;
        seen = true;
        Motion motion;
        bool damaged = false;
        std::string motionReason;
        // A motion flagged as damaged is dropped even when the reader returns true. The callback
        // still returns true, so the walk goes on to later chunks.
        if (!readEnvelopeMotion(p, bones, budget, motion, damaged, motionReason) || damaged) {
            addNote(detail, path + ": " + motionReason + ": left out");
            return true;
        }
        // The engine names a .skl's motion after its file.
        motion.name = fileStem(path);
        detail.motions.push_back(std::move(motion));
        ++added;
        return true;
    });
    if (budget.ranOut)
        addNote(detail, path + ": its curves are keyed at their own keys only, in straight lines between them");
    if (!seen)
        return failLoad(reason, "%s", walked ? "no motion chunk" : why.c_str());
    if (!added)
        return failLoad(reason, "its motion cannot be used (%s)", detail.notes.empty() ? "" : detail.notes.back().c_str());
    return true;
}

// The walk only remembers where the two chunks are, and the motions are read after it, because
// they need the parameters and the chunks may stand in either order. The first chunk of each id
// counts; repeats are passed over.
bool readOmf(const ByteReader& file, const std::string& path, ModelDetail& detail, std::string& reason)
{
    ByteReader motions, params;
    bool haveMotions = false, haveParams = false;
    std::string why;
    const bool walked = walkChunks(file, 0, file.size, why, [&](const ChunkHeader& header, ByteReader& p) {
        if (header.id == 14 && !haveMotions) {
            motions = p;
            haveMotions = true;
        } else if (header.id == 15 && !haveParams) {
            params = p;
            haveParams = true;
        }
        return true;
    });
    if (!haveMotions || !haveParams)
        return failLoad(reason, "%s", !walked ? why.c_str() : "no motions and parameters chunks");
    // Success is judged by whether the list of motions grew, so the count has to be taken before
    // the read.
    const size_t before = detail.motions.size();
    readOgfMotions(motions, &params, false, 2, {}, detail, path.c_str());
    if (detail.motions.size() == before)
        return failLoad(reason, "none of its motions fits this skeleton");
    return true;
}

} // namespace

// Adds to the record as it reads and does not undo anything on failure; loadMotionFile does that
// for its callers. The skeleton must be in the record first, as motions are matched to its bones.
bool readMotionBytes(const uint8_t* data, size_t size, const char* path, ModelDetail& detail, std::string& reason)
{
    const std::string name = path ? path : "";
    if (detail.bones.empty())
        return failLoad(reason, "the model has no skeleton to add motions to");
    const ByteReader file = makeReader(data, size);
    std::string ext = lowerExtension(name);
    // A known extension decides without a look at the bytes. Bone property files are recognised
    // only by extension: the test by content never picks "bones", and a file under four bytes
    // counts as a list.
    if (ext != "skl" && ext != "skls" && ext != "omf" && ext != "bones") {
        // By content: a motion chunk, an OGF motions chunk, or else a counted list.
        const uint32_t first = size >= 4 ? loadU32(data) : 0;
        ext = first == 0x1200 ? "skl" : first == 14 || first == 15 ? "omf" : "skls";
    }
    if (ext == "skl")
        return readSkl(file, name, detail, reason);
    if (ext == "omf")
        return readOmf(file, name, detail, reason);
    if (ext == "bones")
        return readBonesFile(file, detail, reason);
    // The list reader advances its position, so it gets a copy of the const reader.
    ByteReader r = file;
    KeyBudget budget(size);
    if (!readEnvelopeMotions(r, detail, budget, name.c_str()))
        return failLoad(reason, "none of its motions fits this skeleton");
    return true;
}

bool loadMotionFile(const char* path, ModelDetail& detail, std::string& reason, const LoadOptions& options)
{
    if (!path || !*path)
        return failLoad(reason, "no file name given");
    std::vector<uint8_t> bytes;
    // `files` refers to this local when the caller gave no source, so it has to live until the
    // read is done.
    const FileSource disk = options.files ? FileSource() : diskFiles();
    const FileSource& files = options.files ? *options.files : disk;
    // Calling an empty std::function would throw, so it is tested first.
    if (!files.readFile || !files.readFile(path, bytes, reason))
        return false;
    // A file that fails leaves the record as it was: what a motion file can change (motions and
    // notes added, bone properties and parts) is put back, the rest it never touches.
    const size_t motions = detail.motions.size(), notes = detail.notes.size();
    // Motions and notes are only appended, so their old lengths are enough to restore them. Bones
    // and parts can be changed in place and need full copies, taken before the read.
    std::vector<Bone> bones = detail.bones;
    std::vector<std::string> parts = detail.boneParts;
    if (!readMotionBytes(bytes.data(), bytes.size(), path, detail, reason)) {
        detail.motions.resize(motions);
        detail.notes.resize(notes);
        detail.bones = std::move(bones);
        detail.boneParts = std::move(parts);
        reason = printable(reason);
        return false;
    }
    return true;
}

// For "a/wolf.ogf" this tries "a/wolf.skls", "a/wolf.skl" and "a/wolf.omf" in that order, and
// returns how many motions were added. A file that is absent or fails is passed over and its
// reason dropped, since companions are optional.
int addMotionFilesBeside(const std::string& modelPath, ModelDetail& detail, const LoadOptions& options)
{
    if (detail.bones.empty())
        return 0;
    const std::filesystem::path model(modelPath);
    int added = 0;
    for (const char* extension : {".skls", ".skl", ".omf"}) {
        std::filesystem::path candidate = model;
        candidate.replace_extension(extension);
        // The model's own file is not read again as its companion when it already has this
        // extension.
        if (candidate == model)
            continue;
        // A scratch record holding just the skeleton: only motions are taken from it afterwards,
        // so notes made while reading a companion do not reach the caller's record.
        ModelDetail extra;
        extra.bones = detail.bones;
        std::string reason;
        if (!loadMotionFile(candidate.string().c_str(), extra, reason, options))
            continue;
        for (Motion& motion : extra.motions) {
            // The first motion of a name wins. Motions just added are compared too, so the model's
            // own come before those of .skls, then .skl, then .omf, and a name repeated within one
            // file is added once.
            const bool known = std::any_of(detail.motions.begin(), detail.motions.end(),
                                           [&](const Motion& m) { return m.name == motion.name; });
            if (!known) {
                detail.motions.push_back(std::move(motion));
                ++added;
            }
        }
    }
    return added;
}
