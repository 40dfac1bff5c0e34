// placeholder: filled in with its feature
#include <benchmark/benchmark.h>
BENCHMARK_MAIN();
