// Checks the chunks the 3DS reader hands to lib3ds, which trusts every size and index it reads.
#include "loaders/three_ds_tree.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace threeDs {

// Absolute position of the part's read cursor in the file. The part's data must point into the
// file's own bytes, as sub-readers do. Error messages use the result, and it also identifies a
// chunk, as in facesOffset.
static size_t offsetIn(const ByteReader& file, const ByteReader& part) { return size_t(part.data - file.data) + part.pos; }

// Returns 1 with the next child chunk, 0 at the clean end of the parent, and -1 with a reason when
// the tree is damaged. The parent's cursor moves past the whole child only on success, so a caller
// that ignores a chunk id skips its entire subtree.
int nextChunk(const ByteReader& file, ByteReader& parent, Chunk& chunk, std::string& reason)
{
    if (atEnd(parent))
        return 0;
    const size_t offset = offsetIn(file, parent);
    const uint8_t* p = peekBytes(parent, headerBytes);
    if (!p) {
        failLoad(reason, "chunk tree is damaged at offset %zu: %zu stray bytes", offset, bytesLeft(parent));
        return -1;
    }
    const uint16_t id = loadU16(p);
    const uint32_t size = loadU32(p + 2);
    // The declared size counts the header itself. A size of 0 would leave the cursor in place, and
    // the caller's loop would never end.
    if (size < headerBytes) {
        failLoad(reason, "chunk 0x%04X at offset %zu has size %u, smaller than its header", id, offset, size);
        return -1;
    }
    // The cursor still stands at the header here, so the whole chunk is compared with what the
    // parent has left. A size of 20 needs 20 bytes and yields a payload of 14 after the 6-byte
    // header.
    if (size > bytesLeft(parent)) {
        failLoad(reason, "chunk 0x%04X at offset %zu declares %u bytes but only %zu remain", id, offset, size,
             bytesLeft(parent));
        return -1;
    }
    chunk.id = id;
    chunk.offset = offset;
    chunk.whole = subReader(parent, parent.pos, size);
    chunk.payload = subReader(parent, parent.pos + headerBytes, size - headerBytes);
    parent.pos += size;
    return 1;
}

// On success the name points into the file's bytes, so it lives only as long as they do, and the
// cursor stands just past the terminator. An empty name is accepted.
bool readName(ByteReader& r, const ByteReader& file, const char*& name, std::string& reason)
{
    const size_t offset = offsetIn(file, r);
    const uint8_t* start = r.data + r.pos;
    const void* zero = std::memchr(start, 0, bytesLeft(r));
    if (!zero)
        return failLoad(reason, "name at offset %zu is not terminated inside its chunk", offset);
    const size_t length = size_t(static_cast<const uint8_t*>(zero) - start);
    if (length > maxNameLength)
        return failLoad(reason, "name at offset %zu is %zu characters, longer than %zu", offset, length, maxNameLength);
    name = reinterpret_cast<const char*>(start);
    r.pos += length + 1;
    return true;
}

// A list of `count` records of `recordBytes` after a 16-bit count must fit its chunk.
static bool readCountedList(ByteReader& r, size_t recordBytes, const Chunk& chunk, uint16_t& count, std::string& reason)
{
    if (!readU16(r, count))
        return failLoad(reason, "chunk 0x%04X at offset %zu is too short for its entry count", chunk.id, chunk.offset);
    // The count has already been consumed, so only record bytes are measured: 3 records of 8 bytes
    // need 24 more. On success the cursor is at the first record.
    if (count > elementsLeft(r, recordBytes))
        return failLoad(reason, "chunk 0x%04X at offset %zu is too short for its %u entries", chunk.id, chunk.offset,
                        unsigned(count));
    return true;
}

// Runs before convertMaterial on the same chunk, whose loops treat damage and the end of the list
// alike and so depend on this check.
bool checkMaterial(const ByteReader& file, const Chunk& material, std::string& reason)
{
    ByteReader children = material.payload;
    Chunk c;
    int got;
    const char* name;
    while ((got = nextChunk(file, children, c, reason)) > 0) {
        if (c.id == chunkMaterialName && !readName(c.payload, file, name, reason))
            return false;
        if (c.id != chunkTextureMap)
            continue;
        ByteReader mapChildren = c.payload;
        Chunk m;
        int gotMap;
        while ((gotMap = nextChunk(file, mapChildren, m, reason)) > 0)
            if (m.id == chunkMapName && !readName(m.payload, file, name, reason))
                return false;
        if (gotMap < 0)
            return false;
    }
    return got == 0;
}

static bool checkFaces(const ByteReader& file, const Chunk& faces, uint16_t& faceCount, std::string& reason)
{
    ByteReader r = faces.payload;
    if (!readCountedList(r, 8, faces, faceCount, reason))
        return false;
    // Anything after an empty list stays unchecked, and convertTriangles likewise skips the groups
    // when the count is 0.
    if (faceCount == 0)
        return true; // lib3ds reads nothing more of an empty face list
    // Material groups follow the face records as child chunks, so the walk starts behind them.
    r.pos += size_t(faceCount) * 8;
    Chunk c;
    int got;
    while ((got = nextChunk(file, r, c, reason)) > 0) {
        if (c.id != chunkFaceMaterial)
            continue;
        const char* name;
        uint16_t count;
        if (!readName(c.payload, file, name, reason) || !readCountedList(c.payload, 2, c, count, reason))
            return false;
        for (uint16_t i = 0; i < count; ++i) {
            // readName and readCountedList have moved the payload's cursor to the first face
            // number.
            const uint16_t face = loadU16(c.payload.data + c.payload.pos + 2 * size_t(i));
            if (face >= faceCount)
                return failLoad(reason, "material group at offset %zu names face %u of %u", c.offset, unsigned(face),
                            unsigned(faceCount));
        }
    }
    return got == 0;
}

// Checks list sizes and group entries, but not the vertex numbers in faces: the point list may
// come after the face list, so putCheckedFaces compares them later.
bool checkTriangles(const ByteReader& file, const Chunk& triangles, std::string& reason)
{
    ByteReader children = triangles.payload;
    uint16_t points = 0, faceCount = 0, count = 0;
    Chunk c;
    int got;
    while ((got = nextChunk(file, children, c, reason)) > 0) {
        ByteReader r = c.payload;
        if (c.id == chunkPoints && !readCountedList(r, 12, c, points, reason))
            return false;
        if (c.id == chunkTexels && !readCountedList(r, 8, c, count, reason))
            return false;
        if (c.id == chunkMatrix && bytesLeft(r) < 48)
            return failLoad(reason, "mesh matrix at offset %zu is cut short", c.offset);
        if (c.id == chunkFaces && !checkFaces(file, c, faceCount, reason))
            return false;
    }
    return got >= 0;
}

// Needs a mesh that checkTriangles accepted, since the counts are loaded without a length check.
// When a list is repeated, the later one overwrites the earlier.
LastLists lastLists(const ByteReader& file, const Chunk& triangles)
{
    LastLists last;
    ByteReader children = triangles.payload;
    Chunk c;
    std::string ignored;
    while (nextChunk(file, children, c, ignored) > 0) {
        if (c.id == chunkPoints)
            last.points = loadU16(c.payload.data);
        if (c.id == chunkFaces)
            last.facesOffset = c.offset;
    }
    return last;
}

// Copies face records while checking their three vertex numbers: with 4 points, 3 passes and 4
// fails. False means a bad index only; lack of room sets the overflow flag and returns true, and
// parseWithLib3ds then refuses the scratch.
bool putCheckedFaces(Scratch& s, const uint8_t* faces, uint16_t faceCount, uint16_t points, const Chunk& triangles,
                     std::string& reason)
{
    if (size_t(faceCount) * 8 > s.capacity - s.size) {
        s.overflow = true;
        return true;
    }
    uint8_t* out = s.data + s.size;
    for (size_t f = 0; f < faceCount; ++f, faces += 8, out += 8) {
        for (int k = 0; k < 3; ++k) {
            const uint16_t index = loadU16(faces + 2 * k);
            if (index >= points)
                return failLoad(reason, "mesh at offset %zu: face %zu uses vertex %u of %u", triangles.offset, f,
                                unsigned(index), unsigned(points));
        }
        std::memcpy(out, faces, 8);
    }
    // The size grows only once every face has passed, so a refused list adds nothing.
    s.size += size_t(faceCount) * 8;
    return true;
}

// Empties the scratch for the next object and keeps its buffer when that is large enough. Earlier
// contents are not preserved when it grows.
bool resetScratch(Scratch& s, size_t capacity)
{
    s.size = 0;
    s.overflow = false;
    if (capacity <= s.capacity)
        return true;
    delete[] s.data;
    s.data = new (std::nothrow) uint8_t[capacity];
    // After a failed allocation the capacity is 0, so it agrees with the null buffer.
    s.capacity = s.data ? capacity : 0;
    return s.data != nullptr;
}

// An overflow stays set until resetScratch, even if a later, smaller write fits, so callers can
// write a whole object and test once.
void put(Scratch& s, const void* bytes, size_t count)
{
    if (count > s.capacity - s.size) {
        s.overflow = true;
        return;
    }
    if (count)
        std::memcpy(s.data + s.size, bytes, count);
    s.size += count;
}

// Writes a header with size 0 and returns its position, which endChunk needs to fill in the size.
size_t beginChunk(Scratch& s, uint16_t id)
{
    const uint8_t header[headerBytes] = {uint8_t(id), uint8_t(id >> 8), 0, 0, 0, 0};
    const size_t start = s.size;
    put(s, header, headerBytes);
    return start;
}

// Call it once the children are ended and before a sibling begins, because the size runs to the
// current end. A chunk begun at 12 and ended at 40 gets 28, stored low byte first.
void endChunk(Scratch& s, size_t start)
{
    // After an overflow the header itself may be missing, and the start could lie at the buffer's
    // end.
    if (s.overflow)
        return;
    const uint32_t size = uint32_t(s.size - start);
    for (int i = 0; i < 4; ++i)
        s.data[start + 2 + i] = uint8_t(size >> (8 * i));
}

} // namespace threeDs
