// One fuzz input holds a model file and, optionally, the companion files a 4A model names:
// the pieces are separated by the 8-byte marker "#TRVFILE". Companions are handed out in the
// order the reader asks for them, whatever path it asks for; asking again for a path already
// served gives the same bytes, so a companion that names itself stays the same file. Nothing
// here touches the disk. The regression replays read the same format.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loaders/loaders.h"

constexpr char fuzzFileMarker[] = "#TRVFILE";
constexpr size_t fuzzFileMarkerSize = sizeof fuzzFileMarker - 1;
// Where the fuzzed model claims to live: under a "dynamic\" folder, so 4A name lists can
// build companion paths.
constexpr char fuzzModelPath[] = "c:\\game\\meshes\\dynamic\\fuzz\\model.model";

struct FuzzPiece {
    const uint8_t* data;
    size_t size;
};

inline std::vector<FuzzPiece> splitFuzzInput(const uint8_t* data, size_t size)
{
    std::vector<FuzzPiece> pieces;
    size_t start = 0, at = 0;
    while (size - at >= fuzzFileMarkerSize) {
        if (std::memcmp(data + at, fuzzFileMarker, fuzzFileMarkerSize) == 0) {
            pieces.push_back(FuzzPiece{data + start, at - start});
            at += fuzzFileMarkerSize;
            start = at;
        } else {
            ++at;
        }
    }
    pieces.push_back(FuzzPiece{data + start, size - start});
    return pieces;
}

// Serves pieces[1..] as companion files in request order; fails once they run out.
inline FileSource fuzzCompanionFiles(const std::vector<FuzzPiece>& pieces)
{
    struct State {
        std::vector<FuzzPiece> companions;
        std::map<std::string, size_t> served;
    };
    auto state = std::make_shared<State>();
    state->companions.assign(pieces.begin() + (pieces.empty() ? 0 : 1), pieces.end());
    FileSource source;
    source.readFile = [state](const std::string& path, std::vector<uint8_t>& out, std::string& reason) {
        auto it = state->served.find(path);
        size_t index = it != state->served.end() ? it->second : state->served.size();
        if (index >= state->companions.size()) {
            reason = path + ": No such file or directory";
            return false;
        }
        state->served.emplace(path, index);
        const FuzzPiece& piece = state->companions[index];
        out.assign(piece.data, piece.data + piece.size);
        return true;
    };
    return source;
}
