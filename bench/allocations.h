// Heap allocations in the benchmark binary: every global operator new of the process is counted
// (allocations.cpp replaces them), so a benchmark can report how many its loop made.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

// The number of global operator new calls so far, from any thread.
std::uint64_t AllocationCount();

// Counts from its construction; Report stores the allocations per iteration of state's loop in
// the counter "allocs". Construct it just before the loop and report just after.
class AllocationMeter {
  public:
    AllocationMeter() : start_(AllocationCount()) {}
    void Report(benchmark::State& state) const
    {
        state.counters["allocs"] = benchmark::Counter(
            static_cast<double>(AllocationCount() - start_), benchmark::Counter::kAvgIterations);
    }

  private:
    std::uint64_t start_;
};
