// One open-addressing hash table for the readers' lookups (material and surface names, the 4A
// material pairs, object vertex de-duplication), so a hostile file of many distinct names
// stays linear. Linear probing over a power-of-two array kept at most half full. The table
// stores Slot values and knows nothing of their keys: callers hand it the hash and say which
// filled slot is theirs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

// Slot: default-constructed is empty; `bool used() const` tells a filled one.
template <typename Slot>
struct HashTable {
    Slot* slots = nullptr;
    size_t capacity = 0;
    size_t count = 0;

    HashTable() = default;
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
    ~HashTable() { delete[] slots; }

    // The filled slot `same` accepts among those probed from `hash`, or the empty slot where
    // such an entry would go. Needs capacity > 0.
    template <typename Same>
    Slot& probe(uint64_t hash, Same&& same) const
    {
        size_t i = size_t(hash) & (capacity - 1);
        while (slots[i].used() && !same(slots[i]))
            i = (i + 1) & (capacity - 1);
        return slots[i];
    }

    // Room for `entries` entries at most half full; `hashOf(slot)` re-hashes filled slots when
    // the array grows. False when memory is short (the table is then as it was).
    template <typename HashOf>
    bool reserve(size_t entries, HashOf&& hashOf, size_t smallest = 16)
    {
        if (entries <= capacity / 2)
            return true;
        size_t grown = capacity ? capacity : smallest;
        while (grown / 2 < entries)
            grown *= 2;
        Slot* fresh = new (std::nothrow) Slot[grown]();
        if (!fresh)
            return false;
        for (size_t i = 0; i < capacity; ++i) {
            if (!slots[i].used())
                continue;
            size_t s = size_t(hashOf(slots[i])) & (grown - 1);
            while (fresh[s].used())
                s = (s + 1) & (grown - 1);
            fresh[s] = slots[i];
        }
        delete[] slots;
        slots = fresh;
        capacity = grown;
        return true;
    }
};
