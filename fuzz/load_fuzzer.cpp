// libFuzzer entry point: one input through the whole load (dispatch, reader, validation,
// finishing pass). Built once per target; TRELVIK_FUZZ_READER picks the header written in
// front of the input, so a per-reader target spends no mutations on leaving its reader.
// Every input must give either a Model that keeps the model invariants or a failure with a
// one-line reason, within the memory bound; anything else aborts, which libFuzzer records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/alloc_counter.h"
#include "fuzz/fuzz_bundle.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/load_check.h"
#include "fuzz/memory_bound.h"
#include "loaders/loaders.h"

#ifndef TRELVIK_FUZZ_READER
#define TRELVIK_FUZZ_READER 0
#endif

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "fuzz check failed: %s: %s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzTarget& target = fuzzTargets[TRELVIK_FUZZ_READER];
    std::vector<uint8_t> input(target.prefix, target.prefix + target.prefixSize);
    input.insert(input.end(), data, data + size);

    const std::vector<FuzzPiece> pieces = splitFuzzInput(input.data(), input.size());
    // The model file in a block of its own exact size, so any read past its end is caught.
    std::vector<uint8_t> file(pieces[0].data, pieces[0].data + pieces[0].size);
    const FileSource files = fuzzCompanionFiles(pieces);

    std::string reason;
    startAllocCounting();
    Model* model = loadModelFromMemory(file.data(), file.size(), fuzzModelPath, files, reason);
    const AllocFigures figures = stopAllocCounting();

    if (figures.peakBytes > allocBound(input.size()))
        fail("memory bound", std::to_string(figures.peakBytes) + " bytes for an input of " +
                                 std::to_string(input.size()));
    const std::string fault = loadOutcomeFault(model, reason);
    if (!fault.empty())
        fail("load outcome", fault);
    destroyModel(model);
    return 0;
}
