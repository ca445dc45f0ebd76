// libFuzzer entry point, built once per target (harness/fuzz_targets.h); TRELVIK_FUZZ_TARGET
// names it. The target's header is written in front of the input, so a per-reader target
// spends no mutations on leaving its reader. A model target's input goes through the whole
// load (dispatch, reader, validation, finishing pass) and must give either a Model that keeps
// the model invariants or a failure with a one-line reason, within the memory bound; anything
// else aborts, which libFuzzer records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness/alloc_counter.h"
#include "harness/fuzz_bundle.h"
#include "harness/fuzz_targets.h"
#include "harness/load_check.h"
#include "harness/memory_bound.h"
#include "loaders/loaders.h"

#ifndef TRELVIK_FUZZ_TARGET
#define TRELVIK_FUZZ_TARGET "load"
#endif

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "fuzz check failed: %s: %s\n", what, detail.c_str());
    std::abort();
}

const FuzzTarget& thisTarget()
{
    static const FuzzTarget* target = findFuzzTarget(TRELVIK_FUZZ_TARGET);
    if (!target)
        fail("target", "no fuzz target is called " TRELVIK_FUZZ_TARGET);
    return *target;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzTarget& target = thisTarget();
    std::vector<uint8_t> input(target.header);
    input.insert(input.end(), data, data + size);
    if (target.run) {
        startAllocCounting();
        const std::string fault = target.run(input.data(), input.size());
        const AllocFigures figures = stopAllocCounting();
        if (!fault.empty())
            fail(target.name.c_str(), fault);
        if (target.memoryBound && figures.peakBytes > target.memoryBound(input.size()))
            fail("memory bound", std::to_string(figures.peakBytes) + " bytes for an input of " +
                                     std::to_string(input.size()));
        return 0;
    }

    const std::vector<FuzzPiece> pieces = splitFuzzInput(input.data(), input.size());
    // The model file in a block of its own exact size, so any read past its end is caught.
    std::vector<uint8_t> file(pieces[0].data, pieces[0].data + pieces[0].size);
    const FileSource files = fuzzCompanionFiles(pieces);

    // With the detail record, so the readers' detail paths are inside the bound and the check.
    std::string reason;
    ModelDetail detail;
    LoadOptions options = filesFrom(files);
    options.detail = &detail;
    startAllocCounting();
    Model* model = loadModelFromMemory(file.data(), file.size(), fuzzModelPath, reason, options);
    const AllocFigures figures = stopAllocCounting();

    if (figures.peakBytes > allocBound(input.size()))
        fail("memory bound", std::to_string(figures.peakBytes) + " bytes for an input of " +
                                 std::to_string(input.size()));
    const std::string fault = loadOutcomeFault(model, reason, &detail);
    if (!fault.empty())
        fail("load outcome", fault);
    // Asking for the record must not change the Model the viewer draws.
    std::string plainReason;
    Model* plain = loadModelFromMemory(file.data(), file.size(), fuzzModelPath, plainReason, filesFrom(files));
    if ((!model) != (!plain))
        fail("detail", "the load with the detail record went otherwise than without it");
    if (model && plain && !modelDifference(*model, *plain).empty())
        fail("detail", modelDifference(*model, *plain));
    destroyModel(plain);
    destroyModel(model);
    return 0;
}
