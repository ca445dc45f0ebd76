// Pieces shared by the X-Ray readers: chunk headers, terminated names inside a bounded range,
// and a small name table so material and surface lookups stay linear in the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "loaders/byte_reader.h"
#include "loaders/hash_table.h"
#include "loaders/loaders.h"

// One chunk: a 32-bit id and a 32-bit payload size, then the payload.
struct ChunkHeader {
    uint32_t id;
    uint32_t size;
    size_t offset;   // of the header, in the reader it was read from
    size_t payload;  // offset of the payload, in the same reader
};

enum class ChunkRead {
    ok,       // a header was read; its payload may still run past the range (see chunkFits)
    end,      // nothing left at all: a clean end
    cut,      // 1 to 7 bytes left: the range ends inside a header
};

ChunkRead readChunkHeader(ByteReader& r, ChunkHeader& header);
// Whether the payload lies within what `r` holds.
inline bool chunkFits(const ByteReader& r, const ChunkHeader& header)
{
    return header.payload <= r.size && header.size <= r.size - header.payload;
}
// The payload alone, positions relative to its start.
inline ByteReader chunkPayload(const ByteReader& r, const ChunkHeader& header)
{
    return subReader(r, header.payload, header.size);
}

// The next chunk of a list read straight from the file (the top level, where a chunk may be
// entered rather than skipped): true with `end` set when nothing is left, false with a reason
// when the file ends inside the header or the payload runs past the end of the file.
bool readFileChunk(ByteReader& file, ChunkHeader& header, bool& end, std::string& reason);

// The chunks in [start, start + length) of `file`, one after another, until their sizes add
// up to `length`: `handle(header, payload)` gets each, with header.offset absolute in the file
// and the payload's positions relative to its start. False with a reason when the range or a
// chunk runs past its bounds, or when `handle` returns false (it sets the reason then).
template <typename Handle>
bool walkChunks(const ByteReader& file, size_t start, size_t length, std::string& reason, Handle&& handle)
{
    ByteReader range = subReader(file, start, length);
    if (range.size != length)
        return failLoad(reason, "chunk at offset %zu runs past the end of the file", start);
    for (;;) {
        ChunkHeader header;
        const ChunkRead got = readChunkHeader(range, header);
        if (got == ChunkRead::end)
            return true;
        if (got == ChunkRead::cut)
            return failLoad(reason, "chunks at offset %zu end inside a chunk header at offset %zu", start,
                            start + range.pos);
        if (!chunkFits(range, header))
            return failLoad(reason, "chunk 0x%X at offset %zu runs past its parent at offset %zu", header.id,
                            start + header.offset, start);
        ByteReader payload = chunkPayload(range, header);
        range.pos = header.payload + header.size;
        header.offset += start;
        header.payload += start;
        if (!handle(static_cast<const ChunkHeader&>(header), payload))
            return false;
    }
}

// A NUL-terminated name at the position, found within the bytes left (or within `limit` of
// them). On success points at the characters, gives their length and moves past the NUL.
bool readName(ByteReader& r, const char*& text, size_t& length, size_t limit = SIZE_MAX);

// Open-addressing table from one or two byte strings to an int32 value. Keys are not copied:
// they must outlive the table (they point into the file or into Model strings).
struct NameKey {
    const char* a;
    size_t aLength;
    const char* b;
    size_t bLength;
};

struct NameSlot {
    NameKey key;
    uint64_t hash;
    int32_t value;
    bool filled;
    bool used() const { return filled; }
};
using NameTable = HashTable<NameSlot>;

// The value stored for `key`, or -1.
int32_t findName(const NameTable& table, const NameKey& key);
// The value slot for `key`, inserted with `initial` when it was absent (`inserted` says so);
// nullptr when memory is short.
int32_t* findOrAddName(NameTable& table, const NameKey& key, int32_t initial, bool& inserted);
