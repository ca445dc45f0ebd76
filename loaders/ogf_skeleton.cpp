// The skeleton of a skinned OGF: bone names and parents, the IK data's rest pose, the model's
// own motions and the .omf motion files its references name. Read only for the detail record,
// after the model's own walk, by a plain walk over the top-level chunks.
#include <algorithm>
#include <string>
#include <vector>

#include "loaders/chunks.h"
#include "loaders/loaders.h"
#include "loaders/skeleton.h"
#include "loaders/texture_lookup.h"
#include "loaders/xray.h"
#include "loaders/xray_skeleton.h"

namespace {

// Chunk ids of the skeleton by generation; 0 where the generation has none.
struct SkeletonIds {
    uint32_t boneNames, motions, motionsOld, params, paramsOld, ik, ikOld, ikOldest, refs, refList;
};
SkeletonIds skeletonIds(bool largeHeader)
{
    if (largeHeader)
        return SkeletonIds{13, 14, 0, 15, 0, 16, 0, 0, 19, 24};
    return SkeletonIds{13, 26, 14, 20, 18, 28, 25, 23, 29, 0};
}

constexpr size_t maxMotionReferences = 64;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Where an .omf a model names may be: beside the model (by its file name, then by the whole
// reference), then below `meshes` and `anims` folders of each folder above the model.
std::vector<std::string> motionFileCandidates(const std::string& modelPath, const std::string& reference)
{
    std::vector<std::string> parts;
    if (!splitTextureName(reference, parts) || parts.empty())
        return {};
    std::string joined;
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : "/") + part;
    std::string folder = modelPath;
    while (!folder.empty() && !isSeparator(folder.back()))
        folder.pop_back();
    // The engine's names do not care about case and game archives unpack in lower case: each
    // place is also tried with the reference in lower case.
    std::string lower = joined;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    std::string lowerLast = parts.back();
    for (char& c : lowerLast)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    std::vector<std::string> out;
    auto add = [&out](const std::string& path) {
        if (std::find(out.begin(), out.end(), path) == out.end())
            out.push_back(path);
    };
    add(folder + parts.back() + ".omf");
    add(folder + lowerLast + ".omf");
    add(folder + joined + ".omf");
    add(folder + lower + ".omf");
    for (std::string above = folder;;) {
        for (const char* place : {"meshes/", "anims/"}) {
            add(above + place + joined + ".omf");
            add(above + place + lower + ".omf");
        }
        if (above.empty())
            break;
        above.pop_back(); // the separator
        while (!above.empty() && !isSeparator(above.back()))
            above.pop_back();
        if (above.empty())
            break;
    }
    return out;
}

} // namespace

// The references of a comma-separated list, or of a counted list of names.
void readMotionReferences(ByteReader p, bool counted, std::vector<std::string>& out)
{
    if (counted) {
        uint32_t count = 0;
        if (!readU32(p, count) || count > elementsLeft(p, 1))
            return;
        for (uint32_t i = 0; i < count; ++i) {
            const char* name;
            size_t length;
            if (!readName(p, name, length))
                return;
            out.emplace_back(name, length);
        }
        return;
    }
    const char* text;
    size_t length;
    if (!readName(p, text, length))
        length = bytesLeft(p), text = reinterpret_cast<const char*>(p.data + p.pos);
    std::string list(text, length);
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(',', at);
        if (end == std::string::npos)
            end = list.size();
        std::string name = list.substr(at, end - at);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        size_t lead = 0;
        while (lead < name.size() && (name[lead] == ' ' || name[lead] == '\t'))
            ++lead;
        if (lead < name.size())
            out.push_back(name.substr(lead));
        at = end + 1;
    }
}


void readReferencedMotions(std::vector<std::string> references, const ReadContext& context, ModelDetail& detail)
{
    if (references.size() > maxMotionReferences) {
        addNote(detail, "the model names " + std::to_string(references.size()) + " motion files: only the first " +
                            std::to_string(maxMotionReferences) + " are read");
        references.resize(maxMotionReferences);
    }
    for (const std::string& reference : references) {
        bool found = false;
        std::string reason;
        for (const std::string& path : motionFileCandidates(context.path, reference)) {
            std::vector<uint8_t> bytes;
            std::string readReason;
            if (!context.files.readFile || !context.files.readFile(path, bytes, readReason))
                continue;
            found = true;
            if (!readMotionBytes(bytes.data(), bytes.size(), path.c_str(), detail, reason))
                addNote(detail, "motion file " + path + ": " + reason);
            break;
        }
        if (!found)
            addNote(detail, "motion file '" + reference + "' the model names was not found");
    }
}

void readOgfSkeleton(OgfLoad& load, const ReadContext& context)
{
    ModelDetail& detail = *load.detail;
    const SkeletonIds ids = skeletonIds(load.largeHeader);
    ByteReader names, motions, params, ik;
    bool haveNames = false, haveMotions = false, haveParams = false, haveIk = false;
    bool paramsOld = false, ikVersioned = false, motionsOld = false;
    std::vector<std::string> references;
    const ByteReader& file = load.file;
    for (size_t at = 0; at + 8 <= file.size;) {
        const uint32_t id = loadU32(file.data + at);
        const uint32_t size = loadU32(file.data + at + 4);
        if (size > file.size - at - 8)
            break; // the model's own walk has checked the file; nothing sound lies past this
        const ByteReader p = subReader(file, at + 8, size);
        if (id == ids.boneNames && !haveNames) {
            names = p;
            haveNames = true;
        } else if (id == ids.motions && !haveMotions) {
            motions = p;
            haveMotions = true;
        } else if (ids.motionsOld && id == ids.motionsOld && !haveMotions) {
            motionsOld = true;
        } else if ((id == ids.params || (ids.paramsOld && id == ids.paramsOld)) && !haveParams) {
            params = p;
            haveParams = true;
            paramsOld = id == ids.paramsOld;
        } else if ((id == ids.ik || (ids.ikOld && id == ids.ikOld) || (ids.ikOldest && id == ids.ikOldest)) && !haveIk) {
            ik = p;
            haveIk = true;
            ikVersioned = id == ids.ik;
        } else if (id == ids.refs || (ids.refList && id == ids.refList)) {
            readMotionReferences(p, id == ids.refList, references);
        }
        at += 8 + size_t(size);
    }

    std::vector<int32_t> order;
    const bool skeleton = haveNames && readOgfBones(names, haveIk ? &ik : nullptr, ikVersioned, detail, order);
    // The weights named the file's bone numbers; now they name ours.
    size_t outside = 0;
    for (MeshDetail& mesh : detail.meshes) {
        if (!skeleton) {
            mesh.weights.clear();
            continue;
        }
        for (VertexWeights& w : mesh.weights) {
            for (int s = 0; s < 4; ++s) {
                if (w.weights[s] <= 0) {
                    w.bones[s] = 0;
                    w.weights[s] = 0;
                } else if (w.bones[s] < order.size()) {
                    w.bones[s] = uint16_t(order[w.bones[s]]);
                } else {
                    ++outside;
                    w.bones[s] = 0;
                    w.weights[s] = 0;
                }
            }
        }
    }
    if (outside)
        addNote(detail, std::to_string(outside) + " vertex weights name bones the skeleton does not have: left out");
    if (!skeleton)
        return;
    if (motionsOld)
        addNote(detail, "motions in the oldest key layout are not read");
    if (haveMotions)
        readOgfMotions(motions, haveParams ? &params : nullptr, paramsOld, load.largeHeader ? 2 : 1, order, detail,
                       "motions");
    readReferencedMotions(std::move(references), context, detail);
}
