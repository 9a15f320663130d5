// The fault hook of the file services: one pending errno per step, set by tests and taken by
// the file code. Atomics, because a test may arm a fault while another thread runs file calls.
#include "dosfaults.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>

namespace pm::dos {

namespace {

constexpr std::size_t kSteps = static_cast<std::size_t>(FileStep::DirFsync) + 1;
// The pending value that kills the process instead of faking an errno.
constexpr int kKill = -1;

std::array<std::atomic<int>, kSteps> aPendingFaults{};

std::atomic<int>& PendingFault(FileStep step)
{
    return aPendingFaults[static_cast<std::size_t>(step)];
}

} // namespace

void FailNext(FileStep step, int error)
{
    PendingFault(step).store(error);
}

void KillAt(FileStep step)
{
    PendingFault(step).store(kKill);
}

void ClearFaults()
{
    for (std::atomic<int>& fault : aPendingFaults) {
        fault.store(0);
    }
}

int TakeFault(FileStep step)
{
    const int fault = PendingFault(step).exchange(0);
    if (fault == kKill) {
        std::raise(SIGKILL);
    }
    return fault;
}

} // namespace pm::dos
