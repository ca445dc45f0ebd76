// The writer now lives with the sample generator, which the tests share; the benchmarks
// still include it by this name.
#pragma once
#include "tools/samples/byte_writer.h"
