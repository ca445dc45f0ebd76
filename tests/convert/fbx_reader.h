// A strict reader of binary FBX for the tests: it takes a file apart record by record and
// fails on anything a reader could trip on (an end offset that is not where the record ends,
// a nested list without its null record, an array whose bytes do not inflate to its count, a
// short footer), so the tests can look inside what the writer made.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FbxValue {
    char type = 0;                  // the file's type code
    int64_t integer = 0;            // C Y I L
    double number = 0;              // F D
    std::string text;               // S R
    std::vector<double> numbers;    // f d
    std::vector<int64_t> integers;  // i l b
    bool deflated = false;          // an array stored deflated
};

struct FbxRecord {
    std::string name;
    std::vector<FbxValue> values;
    std::vector<FbxRecord> children;
    bool nullRecordAtEnd = false;

    // The first child named `name`, or nullptr.
    const FbxRecord* child(const std::string& name) const;
    std::vector<const FbxRecord*> all(const std::string& name) const;
};

struct FbxFile {
    uint32_t version = 0;
    FbxRecord root;                 // unnamed; its children are the top-level records
};

bool readFbx(const std::vector<uint8_t>& bytes, FbxFile& out, std::string& reason);

// A Properties70 entry's record ("P" with this name), or nullptr.
const FbxRecord* fbxProperty(const FbxRecord& owner, const std::string& name);
// Name and class of an object ("name\0\1Class").
std::string fbxObjectName(const FbxRecord& object);
