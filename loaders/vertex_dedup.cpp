// Vertex de-duplication for object meshes. Vertices are equal when their 20 bytes are equal,
// so a hash of those bytes finds the one earlier copy (the kept list never holds two equal
// vertices) and gives exactly what scanning the kept list from its start gives.
#include <cstring>
#include <new>

#include "loaders/hash_table.h"
#include "loaders/xray.h"

int verticesDiffer(const MeshVertex& a, const MeshVertex& b)
{
    uint32_t x[5], y[5];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    for (int k = 0; k < 5; ++k)
        if (x[k] != y[k])
            return 1;
    return 0;
}

uint32_t dedupVerticesLinear(const MeshVertex* corners, const uint32_t* refs, uint32_t count, MeshVertex* kept,
                             uint32_t& keptCount, uint16_t* indices, uint32_t limit)
{
    keptCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const MeshVertex& candidate = corners[refs[i]];
        uint32_t t = 0;
        while (t < keptCount && verticesDiffer(kept[t], candidate))
            ++t;
        if (t == keptCount) {
            kept[keptCount++] = candidate;
            if (keptCount == limit)
                return i;
        }
        indices[i] = uint16_t(t);
    }
    return count;
}

namespace {

uint32_t hashVertex(const MeshVertex& v)
{
    uint32_t w[5];
    std::memcpy(w, &v, sizeof w);
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint32_t word : w) {
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    return uint32_t(h ^ (h >> 32));
}

struct KeptSlot {
    uint32_t index = 0; // kept index + 1; 0 is empty
    bool used() const { return index != 0; }
};

} // namespace

bool dedupVertices(const MeshVertex* corners, const uint32_t* refs, uint32_t count, MeshVertex* kept,
                   uint32_t& keptCount, uint16_t* indices, uint32_t& counted, uint32_t limit)
{
    keptCount = 0;
    counted = count;
    const uint32_t most = count < limit ? count : limit;
    // Sized once for every vertex that can be kept, so it never grows.
    HashTable<KeptSlot> table;
    if (!table.reserve(most, [&](const KeptSlot& slot) { return hashVertex(kept[slot.index - 1]); }))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const MeshVertex& candidate = corners[refs[i]];
        KeptSlot& slot = table.probe(hashVertex(candidate), [&](const KeptSlot& s) {
            return !verticesDiffer(kept[s.index - 1], candidate);
        });
        uint32_t t;
        if (slot.used()) {
            t = slot.index - 1;
        } else {
            t = keptCount;
            kept[keptCount++] = candidate;
            slot.index = keptCount;
            if (keptCount == limit) {
                counted = i;
                break;
            }
        }
        indices[i] = uint16_t(t);
    }
    return true;
}
