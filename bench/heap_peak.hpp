// Reports the peak heap bytes of a benchmark's measured calls.
#ifndef TRENDSPLIT_BENCH_HEAP_PEAK_HPP
#define TRENDSPLIT_BENCH_HEAP_PEAK_HPP

#include <benchmark/benchmark.h>

class HeapPeak : public benchmark::MemoryManager {
public:
    void Start() override;
    void Stop(Result* result) override;
};

#endif
