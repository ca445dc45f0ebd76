/*
 * Measures heap use between a start and a stop call: the peak of live bytes above the starting
 * level, the largest single request and the number of requests. Allocations and frees reach two
 * note functions, through sanitizer hooks in an AddressSanitizer build and otherwise through
 * replacements of malloc, calloc, realloc and free that pass the work to glibc. The totals are
 * process-wide atomics, so allocations by other threads count too.
 */
#include "harness/alloc_counter.h"

#include <atomic>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define TRELVIK_COUNT_WITH_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELVIK_COUNT_WITH_SANITIZER 1
#endif
#endif

namespace {

// Constant-initialized, so an allocation made before dynamic initialization already finds valid
// values and counting off.
std::atomic<bool> counting{false};
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};
std::atomic<uint64_t> largestRequest{0};
std::atomic<uint64_t> requests{0};

// `size` is what the block counts for (what free will subtract), `requested` what was asked.
void noteAllocation(size_t size, size_t requested)
{
    if (!counting.load(std::memory_order_relaxed))
        return;
    const int64_t live = liveBytes.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size);
    int64_t peak = peakBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak: with live 300 and peak 200, another thread storing 350 ends
    // the loop and its higher value stays.
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    uint64_t largest = largestRequest.load(std::memory_order_relaxed);
    while (requested > largest && !largestRequest.compare_exchange_weak(largest, requested, std::memory_order_relaxed)) {
    }
    requests.fetch_add(1, std::memory_order_relaxed);
}

// A block freed while counting lowers the live total even when it was allocated before the
// start: the figure is the heap in use above the level at start.
void noteRelease(size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        liveBytes.fetch_sub(int64_t(size), std::memory_order_relaxed);
}

} // namespace

#ifdef TRELVIK_COUNT_WITH_SANITIZER

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                              void (*freeHook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace {
void mallocHook(const volatile void*, size_t size) { noteAllocation(size, size); }
void freeHook(const volatile void* p)
{
    if (p)
        noteRelease(__sanitizer_get_allocated_size(p));
}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
} // namespace

#else

// glibc's own entry points, so the replacements below can hand the work on.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
size_t malloc_usable_size(void*);

void* malloc(size_t size)
{
    void* p = __libc_malloc(size);
    if (p)
        noteAllocation(malloc_usable_size(p), size);
    return p;
}

void* calloc(size_t count, size_t size)
{
    void* p = __libc_calloc(count, size);
    // A non-null result means count * size did not overflow, so the product is the true request.
    if (p)
        noteAllocation(malloc_usable_size(p), count * size);
    return p;
}

void* realloc(void* old, size_t size)
{
    // Read before the call, since old may no longer be a valid block after it.
    const size_t oldSize = old ? malloc_usable_size(old) : 0;
    void* p = __libc_realloc(old, size);
    // A null result for a non-zero size leaves the old block allocated, so the totals stay as they
    // are. Releasing before adding makes growth from 100 to 150 usable bytes raise live by 50, not
    // 150.
    if (p || size == 0) {
        if (old)
            noteRelease(oldSize);
        if (p)
            noteAllocation(malloc_usable_size(p), size);
    }
    return p;
}

void free(void* p)
{
    if (p)
        noteRelease(malloc_usable_size(p));
    __libc_free(p);
}
}

#endif

void startAllocCounting()
{
    liveBytes = 0;
    peakBytes = 0;
    largestRequest = 0;
    requests = 0;
    // Raised last, so nothing is counted into totals about to be zeroed.
    counting = true;
}

AllocFigures stopAllocCounting()
{
    counting = false;
    AllocFigures figures;
    figures.peakBytes = uint64_t(peakBytes.load() < 0 ? 0 : peakBytes.load());
    figures.largestRequest = largestRequest.load();
    figures.requests = requests.load();
    return figures;
}
