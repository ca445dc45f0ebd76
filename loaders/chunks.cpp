/*
 * Takes chunk headers and NUL-terminated names out of bounded readers, and keeps names in a hash
 * table. A successful read moves the reader past what it took, while a clean end, a cut header or
 * a name without its NUL leaves the position alone. Names are returned as pointers into the
 * reader's bytes, so those bytes must outlive the names and any table keyed by them. Lookup and
 * insertion share one hash and one comparison, so they agree on what counts as the same key.
 */
#include "loaders/chunks.h"

#include <cstring>
#include <new>

ChunkRead readChunkHeader(ByteReader& r, ChunkHeader& header)
{
    const size_t left = bytesLeft(r);
    if (left == 0)
        return ChunkRead::end;
    if (left < 8)
        return ChunkRead::cut;
    // At least eight bytes are left here, so neither read below can fail and their results need no
    // test.
    header.offset = r.pos;
    readU32(r, header.id);
    readU32(r, header.size);
    header.payload = r.pos;
    return ChunkRead::ok;
}

bool readFileChunk(ByteReader& file, ChunkHeader& header, bool& end, std::string& reason)
{
    end = false;
    switch (readChunkHeader(file, header)) {
    case ChunkRead::end: end = true; return true;
    case ChunkRead::cut: return failLoad(reason, "file ends inside a chunk header at offset %zu", file.pos);
    case ChunkRead::ok: break;
    }
    if (!chunkFits(file, header))
        return failLoad(reason, "chunk 0x%X at offset %zu runs past the end of the file", header.id, header.offset);
    // The position now stands at the payload, so the caller must enter or skip it before asking
    // for the next chunk.
    return true;
}

bool readName(ByteReader& r, const char*& text, size_t& length, size_t limit)
{
    // The limit counts the NUL too: with a limit of 4, "abc" is accepted and "abcd" refused.
    size_t left = bytesLeft(r);
    if (limit < left)
        left = limit;
    const uint8_t* start = r.data + r.pos;
    const void* nul = left ? std::memchr(start, 0, left) : nullptr;
    if (!nul)
        return false;
    text = reinterpret_cast<const char*>(start);
    length = size_t(static_cast<const uint8_t*>(nul) - start);
    r.pos += length + 1;
    return true;
}

namespace {

uint64_t hashBytes(uint64_t h, const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        h = (h ^ uint8_t(text[i])) * 0x100000001B3ull;
    return h;
}

uint64_t hashKey(const NameKey& key)
{
    uint64_t h = hashBytes(0xCBF29CE484222325ull, key.a, key.aLength);
    h = (h ^ 0xFF) * 0x100000001B3ull; // keeps ("ab", "") apart from ("a", "b")
    return hashBytes(h, key.b, key.bLength);
}

bool sameKey(const NameKey& x, const NameKey& y)
{
    // Lengths are compared first, so memcmp cannot read past the shorter key.
    return x.aLength == y.aLength && x.bLength == y.bLength && std::memcmp(x.a, y.a, x.aLength) == 0 &&
           std::memcmp(x.b, y.b, x.bLength) == 0;
}

NameSlot& probe(const NameTable& table, const NameKey& key, uint64_t hash)
{
    return table.probe(hash, [&](const NameSlot& slot) { return slot.hash == hash && sameKey(slot.key, key); });
}

} // namespace

int32_t findName(const NameTable& table, const NameKey& key)
{
    if (!table.capacity)
        return -1;
    const NameSlot& slot = probe(table, key, hashKey(key));
    return slot.filled ? slot.value : -1;
}

int32_t* findOrAddName(NameTable& table, const NameKey& key, int32_t initial, bool& inserted)
{
    inserted = false;
    if (!table.reserve(table.count + 1, [](const NameSlot& slot) { return slot.hash; }))
        return nullptr;
    const uint64_t hash = hashKey(key);
    NameSlot& slot = probe(table, key, hash);
    if (!slot.filled) {
        slot = NameSlot{key, hash, initial, true};
        ++table.count;
        inserted = true;
    }
    return &slot.value;
}
