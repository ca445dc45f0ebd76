// A bounded view over a file held in memory. Every read checks the bytes left first, written
// as a subtraction so a hostile length cannot overflow the test; a failed read leaves the
// output untouched and the position where it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct ByteReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
};

inline ByteReader makeReader(const uint8_t* data, size_t size)
{
    ByteReader r;
    r.data = data;
    r.size = data ? size : 0;
    return r;
}

inline size_t bytesLeft(const ByteReader& r) { return r.pos < r.size ? r.size - r.pos : 0; }
inline size_t tell(const ByteReader& r) { return r.pos; }
inline bool atEnd(const ByteReader& r) { return r.pos >= r.size; }

// Seeking to the very end is allowed (an empty remainder); past it is not.
inline bool seekTo(ByteReader& r, size_t offset)
{
    if (offset > r.size)
        return false;
    r.pos = offset;
    return true;
}

inline bool skipBytes(ByteReader& r, size_t count)
{
    if (count > bytesLeft(r))
        return false;
    r.pos += count;
    return true;
}

// Pointer to the next `count` bytes without consuming them, or nullptr if fewer are left.
inline const uint8_t* peekBytes(const ByteReader& r, size_t count)
{
    if (count > bytesLeft(r))
        return nullptr;
    return r.data + r.pos;
}

inline bool readBytes(ByteReader& r, void* out, size_t count)
{
    const uint8_t* p = peekBytes(r, count);
    if (!p)
        return false;
    if (count)
        std::memcpy(out, p, count);
    r.pos += count;
    return true;
}

// Little-endian loads from an unaligned pointer the caller has already bounds-checked.
inline uint16_t loadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t loadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline float loadF32(const uint8_t* p)
{
    const uint32_t bits = loadU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline bool readU8(ByteReader& r, uint8_t& out)
{
    const uint8_t* p = peekBytes(r, 1);
    if (!p) return false;
    out = *p;
    r.pos += 1;
    return true;
}
inline bool readU16(ByteReader& r, uint16_t& out)
{
    const uint8_t* p = peekBytes(r, 2);
    if (!p) return false;
    out = loadU16(p);
    r.pos += 2;
    return true;
}
inline bool readU32(ByteReader& r, uint32_t& out)
{
    const uint8_t* p = peekBytes(r, 4);
    if (!p) return false;
    out = loadU32(p);
    r.pos += 4;
    return true;
}
inline bool readI32(ByteReader& r, int32_t& out)
{
    uint32_t u;
    if (!readU32(r, u)) return false;
    std::memcpy(&out, &u, 4);
    return true;
}
inline bool readF32(ByteReader& r, float& out)
{
    const uint8_t* p = peekBytes(r, 4);
    if (!p) return false;
    out = loadF32(p);
    r.pos += 4;
    return true;
}

// A reader over [offset, offset + length) of `r`, clipped to what `r` holds; positions in the
// result are relative to `offset`. Used to walk one chunk without being able to leave it.
inline ByteReader subReader(const ByteReader& r, size_t offset, size_t length)
{
    ByteReader s;
    if (offset > r.size)
        offset = r.size;
    if (length > r.size - offset)
        length = r.size - offset;
    s.data = r.data + offset;
    s.size = length;
    return s;
}

// Number of elements of `elementSize` bytes that fit in what is left; readers compare a
// file's count against this before allocating.
inline size_t elementsLeft(const ByteReader& r, size_t elementSize)
{
    return elementSize ? bytesLeft(r) / elementSize : 0;
}
