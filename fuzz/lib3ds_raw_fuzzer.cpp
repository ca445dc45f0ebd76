// libFuzzer entry point that hands the input to lib3ds directly, without the 3DS reader's
// structural check, through an in-memory stream. It shows what lib3ds does with hostile
// bytes by itself: whatever it finds here is replayed through the real reader (the input
// with "MM" in front is a 3DS file), which must guard it before lib3ds sees it.
// lib3ds is the system's uninstrumented library: the fuzzer sees no coverage inside it and
// ASan no overrun of its own arrays, only crashes, hangs and allocations.
#include <cstdint>
#include <cstring>
#include <vector>

#include <lib3ds/file.h>
#include <lib3ds/io.h>

namespace {

struct Stream {
    const uint8_t* data;
    size_t size;
    size_t pos;
    bool failed;
};

Lib3dsBool streamError(void* self) { return static_cast<Stream*>(self)->failed; }

long streamSeek(void* self, long offset, Lib3dsIoSeek origin)
{
    Stream& s = *static_cast<Stream*>(self);
    const long base = origin == LIB3DS_SEEK_SET ? 0 : origin == LIB3DS_SEEK_CUR ? long(s.pos) : long(s.size);
    if (offset < -base || offset > long(s.size) - base) {
        s.failed = true;
        return -1;
    }
    s.pos = size_t(base + offset);
    return 0;
}

long streamTell(void* self) { return long(static_cast<Stream*>(self)->pos); }

size_t streamRead(void* self, void* buffer, size_t count)
{
    Stream& s = *static_cast<Stream*>(self);
    const size_t left = s.pos < s.size ? s.size - s.pos : 0;
    const size_t got = count < left ? count : left;
    if (got)
        std::memcpy(buffer, s.data + s.pos, got);
    if (got < count) {
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
        s.failed = true;
    }
    s.pos += got;
    return got;
}

size_t streamWrite(void*, const void*, size_t) { return 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file{'M', 'M'};
    file.insert(file.end(), data, data + size);
    Stream stream{file.data(), file.size(), 0, false};
    Lib3dsIo* io = lib3ds_io_new(&stream, streamError, streamSeek, streamTell, streamRead, streamWrite);
    if (!io)
        return 0;
    Lib3dsFile* parsed = lib3ds_file_new();
    if (parsed) {
        lib3ds_file_read(parsed, io);
        lib3ds_file_free(parsed);
    }
    lib3ds_io_free(io);
    return 0;
}
