// Little-endian byte builder for test fixtures and generated samples, so every test shows the
// bytes it feeds a reader. chunk() writes an id + size + payload record (the chunk trees of
// the X-Ray and 4A formats); beginChunk()/endChunk() patch the size in afterwards.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ByteWriter {
    std::vector<uint8_t> bytes;

    ByteWriter& u8(uint8_t v) { bytes.push_back(v); return *this; }
    ByteWriter& u16(uint16_t v) { u8(uint8_t(v)); return u8(uint8_t(v >> 8)); }
    ByteWriter& u32(uint32_t v) { u16(uint16_t(v)); return u16(uint16_t(v >> 16)); }
    ByteWriter& i32(int32_t v) { return u32(uint32_t(v)); }
    ByteWriter& f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    ByteWriter& raw(const void* data, size_t size)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
    ByteWriter& raw(const std::vector<uint8_t>& data) { return raw(data.data(), data.size()); }
    ByteWriter& raw(const ByteWriter& other) { return raw(other.bytes); }
    // The characters without a terminator.
    ByteWriter& text(const std::string& s) { return raw(s.data(), s.size()); }
    // The characters and a NUL.
    ByteWriter& cstr(const std::string& s) { text(s); return u8(0); }
    ByteWriter& zeros(size_t count) { bytes.insert(bytes.end(), count, 0); return *this; }

    // A 32-bit id, a 32-bit payload size, then the payload.
    ByteWriter& chunk(uint32_t id, const ByteWriter& payload)
    {
        u32(id).u32(uint32_t(payload.bytes.size()));
        return raw(payload);
    }
    // A chunk whose size field says `declaredSize` whatever follows (for broken-size cases).
    ByteWriter& chunkHeader(uint32_t id, uint32_t declaredSize) { return u32(id).u32(declaredSize); }

    size_t beginChunk(uint32_t id)
    {
        u32(id).u32(0);
        return bytes.size();
    }
    ByteWriter& endChunk(size_t payloadStart)
    {
        const uint32_t size = uint32_t(bytes.size() - payloadStart);
        for (int i = 0; i < 4; ++i)
            bytes[payloadStart - 4 + i] = uint8_t(size >> (8 * i));
        return *this;
    }

    ByteWriter& patchU32(size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = uint8_t(v >> (8 * i));
        return *this;
    }
    size_t size() const { return bytes.size(); }
};
