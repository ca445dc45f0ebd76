// Finding the file a material's texture name refers to. Names come from files written on
// Windows: backslashes, any mix of case, often no extension. A name is only ever resolved
// component by component below one of the roots, so nothing outside them is opened.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "loaders/loaders.h"
#include "loaders/texture_lookup.h"

namespace {

const char* const textureExtensions[] = {".dds", ".tga", ".png", ".jpg", ".jpeg", ".bmp"};

std::string lowered(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The folder part of a path, "." for a bare file name.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool hasKnownExtension(const std::string& lowerName, size_t& stemLength)
{
    for (const char* extension : textureExtensions) {
        const size_t length = std::strlen(extension);
        if (lowerName.size() > length && lowerName.compare(lowerName.size() - length, length, extension) == 0) {
            stemLength = lowerName.size() - length;
            return true;
        }
    }
    return false;
}

} // namespace

bool splitTextureName(const std::string& name, std::vector<std::string>& parts)
{
    parts.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    // A drive letter ("C:\...") is as absolute as a leading slash.
    if (name.size() >= 2 && name[1] == ':')
        return false;
    std::string part;
    for (size_t i = 0; i <= name.size(); ++i) {
        const char c = i < name.size() ? name[i] : '/';
        if (c == '\0')
            return false;
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
    }
    return !parts.empty();
}

const std::unordered_multimap<std::string, std::string>& TextureLookup::entries(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(index.mutex);
    auto found = index.folders.find(folder);
    if (found != index.folders.end())
        return found->second;
    std::unordered_multimap<std::string, std::string>& names = index.folders[folder];
    // A few hundred thousand entries is already an unusual texture folder; past that the
    // listing stops rather than grow without end.
    constexpr size_t maxEntries = 1 << 20;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (names.size() >= maxEntries)
                break;
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace(lowered(entry->d_name), entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

std::string TextureLookup::matchEntry(const std::string& folder, const std::string& name, bool wantFolder)
{
    const std::string exact = joined(folder, name);
    if (wantFolder ? isDirectory(exact) : isRegularFile(exact))
        return exact;
    // Of several spellings on disk, the first in byte order, so the choice never depends on
    // the order a folder lists in.
    std::string chosen;
    const auto range = entries(folder).equal_range(lowered(name));
    for (auto entry = range.first; entry != range.second; ++entry) {
        if (!chosen.empty() && entry->second >= chosen)
            continue;
        const std::string path = joined(folder, entry->second);
        if (wantFolder ? isDirectory(path) : isRegularFile(path))
            chosen = entry->second;
    }
    return chosen.empty() ? std::string() : joined(folder, chosen);
}

std::string TextureLookup::findBelow(const std::string& root, const std::vector<std::string>& parts)
{
    std::string folder = root;
    if (!isDirectory(folder))
        return {};
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        folder = matchEntry(folder, parts[i], true);
        if (folder.empty())
            return {};
    }
    const std::string& name = parts.back();
    std::string path = matchEntry(folder, name, false);
    if (!path.empty())
        return path;
    for (const char* extension : textureExtensions) {
        path = matchEntry(folder, name + extension, false);
        if (!path.empty())
            return path;
    }
    // "wood.tga" in the file, wood.dds on disk: the converted texture stands in.
    size_t stemLength = 0;
    if (hasKnownExtension(lowered(name), stemLength)) {
        const std::string stem = name.substr(0, stemLength);
        for (const char* extension : textureExtensions) {
            path = matchEntry(folder, stem + extension, false);
            if (!path.empty())
                return path;
        }
    }
    return {};
}

std::vector<std::string> textureRoots(const std::string& modelPath, const TextureSearch& search)
{
    std::vector<std::string> roots;
    std::string folder = folderOf(modelPath);
    roots.push_back(folder);
    // Walk the ancestors on the absolute form, so "model.ogf" in gamedata/meshes still finds
    // gamedata/textures two levels up.
    if (char* absolute = realpath(folder.c_str(), nullptr)) {
        folder = absolute;
        std::free(absolute);
    }
    for (;;) {
        roots.push_back(joined(folder, "textures"));
        roots.push_back(joined(folder, "gamedata/textures"));
        roots.push_back(joined(folder, "content/textures"));
        if (folder == "/" || folder.find('/') == std::string::npos)
            break;
        folder = folderOf(folder);
    }
    if (search.useEnvironment) {
        if (const char* list = std::getenv("TRELVIK_TEXTURE_PATH")) {
            std::string entry;
            for (const char* c = list;; ++c) {
                if (*c == ':' || *c == '\0') {
                    if (!entry.empty())
                        roots.push_back(entry);
                    entry.clear();
                    if (*c == '\0')
                        break;
                } else {
                    entry += *c;
                }
            }
        }
    }
    for (const std::string& root : search.extraRoots)
        if (!root.empty())
            roots.push_back(root);
    return roots;
}

TextureLookup::TextureLookup(TextureFolderIndex& index, std::vector<std::string> roots)
    : index(index), roots(std::move(roots))
{
    std::lock_guard<std::mutex> lock(index.mutex);
    for (const std::string& root : this->roots) {
        auto known = index.realRoots.find(root);
        if (known == index.realRoots.end()) {
            char* real = realpath(root.c_str(), nullptr);
            known = index.realRoots.emplace(root, real ? std::string(real) : std::string()).first;
            std::free(real);
        }
        if (!known->second.empty())
            realRoots.push_back(known->second);
    }
}

// A file below a root may still be a link (or lie in a linked folder) leading anywhere: a
// downloaded archive can carry such links, and what they reach must not end up in a picture
// or a file the user shares. Only what lies inside some root, links resolved, is taken.
bool TextureLookup::insideRoots(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return false;
    const std::string resolved = real;
    std::free(real);
    for (const std::string& root : realRoots) {
        if (root == "/" || (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
                            resolved[root.size()] == '/'))
            return true;
    }
    return false;
}

std::string TextureLookup::find(const std::string& textureName)
{
    std::vector<std::string> parts;
    if (!splitTextureName(textureName, parts))
        return {};
    for (const std::string& root : roots) {
        std::string path = findBelow(root, parts);
        if (path.empty())
            continue;
        if (insideRoots(path))
            return path;
        refusals.push_back(printable(path) + ": a link to a file outside every texture folder; not opened");
    }
    return {};
}

std::string findTexture(const std::string& modelPath, const std::string& textureName, const TextureSearch& search)
{
    TextureFolderIndex own;
    TextureLookup lookup(search.index ? *search.index : own, textureRoots(modelPath, search));
    return lookup.find(textureName);
}

std::shared_ptr<TextureFolderIndex> makeTextureFolderIndex() { return std::make_shared<TextureFolderIndex>(); }
