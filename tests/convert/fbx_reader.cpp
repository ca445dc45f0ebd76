/*
 * Takes a binary FBX apart from front to back and builds a tree of records with their values and
 * children. readFbx checks the header, reads top-level records up to the null record and then
 * measures the footer. readRecord calls readValue for each property and itself for each nested
 * record. They share one Cursor, so the first failure sets the reason and false travels up through
 * every level, with the records finished before it still in the output. The lookup functions
 * return pointers into the tree, valid only while it lives unchanged.
 */
#include "tests/convert/fbx_reader.h"

#include <zlib.h>

#include <cstring>

namespace {

// Borrows the bytes and the reason from readFbx. `at` must never exceed bytes.size(), since every
// bounds check subtracts the one from the other.
struct Cursor {
    const std::vector<uint8_t>& bytes;
    size_t at;
    std::string& reason;

    bool take(void* out, size_t size)
    {
        // Compares with what is left, because at + size could overflow. With 100 bytes and at =
        // 98, a request for 4 finds 2 and fails without moving the cursor.
        if (bytes.size() - at < size) {
            reason = "short at byte " + std::to_string(at);
            return false;
        }
        std::memcpy(out, bytes.data() + at, size);
        at += size;
        return true;
    }
    // Copies the bytes as they lie, so the numbers come out right on a little-endian machine, FBX
    // being little-endian.
    template <typename T> bool take(T& v) { return take(&v, sizeof v); }
};

// Needs raw to hold count items of T, which readValue ensures by sizing it from the same count.
template <typename T> void unpack(const std::vector<uint8_t>& raw, uint32_t count, FbxValue& v)
{
    for (uint32_t i = 0; i < count; ++i) {
        T item;
        std::memcpy(&item, raw.data() + size_t(i) * sizeof(T), sizeof(T));
        if (v.type == 'f' || v.type == 'd')
            v.numbers.push_back(double(item));
        else
            v.integers.push_back(int64_t(item));
    }
}

bool readValue(Cursor& in, FbxValue& v)
{
    uint8_t type;
    if (!in.take(type))
        return false;
    v.type = char(type);
    switch (v.type) {
    case 'C': { uint8_t x; if (!in.take(x)) return false; v.integer = x; return true; }
    case 'Y': { int16_t x; if (!in.take(x)) return false; v.integer = x; return true; }
    case 'I': { int32_t x; if (!in.take(x)) return false; v.integer = x; return true; }
    case 'L': { int64_t x; if (!in.take(x)) return false; v.integer = x; return true; }
    case 'F': { float x; if (!in.take(x)) return false; v.number = x; return true; }
    case 'D': { double x; if (!in.take(x)) return false; v.number = x; return true; }
    case 'S':
    case 'R': {
        uint32_t length;
        // The comma expression sets the reason and returns false; its text replaces the one take()
        // left.
        if (!in.take(length) || in.bytes.size() - in.at < length)
            return in.reason = "string past the end", false;
        // The explicit length keeps zero bytes inside the text, which object names contain.
        v.text.assign(reinterpret_cast<const char*>(in.bytes.data() + in.at), length);
        in.at += length;
        return true;
    }
    case 'f': case 'd': case 'i': case 'l': case 'b': {
        uint32_t count, encoding, length;
        if (!in.take(count) || !in.take(encoding) || !in.take(length) || in.bytes.size() - in.at < length)
            return in.reason = "array header past the end", false;
        const size_t element = v.type == 'b' ? 1 : (v.type == 'd' || v.type == 'l') ? 8 : 4;
        // Widened before multiplying so that the product is not cut to 32 bits; a 'd' array of 3
        // needs 24 bytes.
        std::vector<uint8_t> raw(size_t(count) * element);
        if (encoding == 0) {
            if (length != raw.size())
                return in.reason = "raw array of the wrong length", false;
            std::memcpy(raw.data(), in.bytes.data() + in.at, length);
        } else if (encoding == 1) {
            v.deflated = true;
            // Holds the room available on the way in and the bytes produced on the way out. A
            // stream that is too short still returns Z_OK, so only the comparison of sizes catches
            // it: 16 bytes for three doubles is refused.
            uLongf size = uLongf(raw.size());
            if (uncompress(raw.data(), &size, in.bytes.data() + in.at, length) != Z_OK || size != raw.size())
                return in.reason = "deflated array does not inflate to its count", false;
        } else {
            return in.reason = "unknown array encoding", false;
        }
        // Moves on by the stored length, which for a deflated array differs from raw.size().
        in.at += length;
        switch (v.type) {
        case 'f': unpack<float>(raw, count, v); break;
        case 'd': unpack<double>(raw, count, v); break;
        case 'i': unpack<int32_t>(raw, count, v); break;
        case 'l': unpack<int64_t>(raw, count, v); break;
        default: unpack<uint8_t>(raw, count, v); break;
        }
        return true;
    }
    default:
        in.reason = "unknown property type " + std::to_string(type);
        return false;
    }
}

// One record at the cursor; `end` false when it is the null record closing a list.
bool readRecord(Cursor& in, FbxRecord& out, bool& end)
{
    uint32_t endOffset, count, propertyBytes;
    uint8_t nameLength;
    const size_t start = in.at;
    if (!in.take(endOffset) || !in.take(count) || !in.take(propertyBytes) || !in.take(nameLength))
        return false;
    // The null record is a header of 13 zero bytes: three 32-bit numbers and the name length.
    end = endOffset == 0 && count == 0 && propertyBytes == 0 && nameLength == 0;
    if (end)
        return true;
    // End offsets count from the start of the file, not of the record.
    if (endOffset > in.bytes.size() || endOffset <= start)
        return in.reason = "end offset out of range", false;
    out.name.resize(nameLength);
    if (!in.take(&out.name[0], nameLength))
        return false;
    const size_t properties = in.at;
    for (uint32_t i = 0; i < count; ++i) {
        out.values.emplace_back();
        if (!readValue(in, out.values.back()))
            return false;
    }
    // Each value finds its own end, so the total is checked against the header to catch a value
    // read with the wrong size.
    if (in.at - properties != propertyBytes)
        return in.reason = out.name + ": property bytes differ from the count given", false;
    // Bytes left after the properties mean a nested list. A record that ends here has none, and
    // nullRecordAtEnd stays false.
    if (in.at < endOffset) {
        for (;;) {
            FbxRecord child;
            bool last = false;
            if (!readRecord(in, child, last))
                return false;
            if (last)
                break;
            out.children.push_back(std::move(child));
            // Another record, at least the null one, must still fit after a child, so reaching the
            // end here means the list was never closed.
            if (in.at >= endOffset)
                return in.reason = out.name + ": nested list without its null record", false;
        }
        out.nullRecordAtEnd = true;
    }
    // Catches both bytes left over after the null record and children that ran past their parent's
    // end.
    if (in.at != endOffset)
        return in.reason = out.name + ": end offset is not where the record ends", false;
    return true;
}

} // namespace

const FbxRecord* FbxRecord::child(const std::string& wanted) const
{
    for (const FbxRecord& c : children)
        if (c.name == wanted)
            return &c;
    return nullptr;
}

std::vector<const FbxRecord*> FbxRecord::all(const std::string& wanted) const
{
    std::vector<const FbxRecord*> out;
    for (const FbxRecord& c : children)
        if (c.name == wanted)
            out.push_back(&c);
    return out;
}

bool readFbx(const std::vector<uint8_t>& bytes, FbxFile& out, std::string& reason)
{
    static const char magic[] = "Kaydara FBX Binary  ";
    // sizeof magic counts the terminating zero, so 21 bytes are compared and bytes[21] is the next
    // one. The version fills bytes 23 to 26 and the records begin at 27. The size test must come
    // first.
    if (bytes.size() < 27 || std::memcmp(bytes.data(), magic, sizeof magic) != 0 || bytes[21] != 0x1a || bytes[22])
        return reason = "no binary FBX header", false;
    std::memcpy(&out.version, bytes.data() + 23, 4);
    Cursor in{bytes, 27, reason};
    for (;;) {
        FbxRecord record;
        bool last = false;
        if (!readRecord(in, record, last))
            return false;
        if (last)
            break;
        out.root.children.push_back(std::move(record));
    }
    // Footer: a 16-byte code, 4 zeros, padding to 16, the version, 120 zeros, 16 bytes.
    size_t at = in.at + 20;
    // Adds 1 to 16 bytes, never 0: 100 becomes 112, and so does 96, which is already a multiple of
    // 16.
    at += 16 - at % 16;
    uint32_t version = 0;
    // The size must match exactly, which also keeps the version read below within the bytes.
    if (bytes.size() != at + 4 + 120 + 16)
        return reason = "footer of " + std::to_string(bytes.size() - in.at) + " bytes", false;
    std::memcpy(&version, bytes.data() + at, 4);
    if (version != out.version)
        return reason = "footer version differs", false;
    return true;
}

const FbxRecord* fbxProperty(const FbxRecord& owner, const std::string& name)
{
    const FbxRecord* properties = owner.child("Properties70");
    if (properties)
        for (const FbxRecord& p : properties->children)
            if (!p.values.empty() && p.values[0].text == name)
                return &p;
    return nullptr;
}

std::string fbxObjectName(const FbxRecord& object)
{
    // The result keeps the zero byte between name and class, so compare it with a string built
    // with an explicit length; a plain literal would end at that zero.
    return object.values.size() > 1 ? object.values[1].text : std::string();
}
