// trelvik_bench_floor FILE MODEL_BYTES: the load floor as a process of its own, for the
// whole-process comparison with trelvik-info.
#include <cstdlib>

#include "bench/floor_work.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    return floorWork(argv[1], std::strtoull(argv[2], nullptr, 10)) ? 0 : 1;
}
