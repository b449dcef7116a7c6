#include "SavingThreads.h"

#include <algorithm>
#include <cmath>

namespace balmot_programs {

namespace {
constexpr double kMostThreadsConsidered = 1 << 16;
}  // namespace

int savingThreadsWanted(const ThreadDemand& demand) {
  if (demand.running >= demand.threadLimit) return demand.running;
  int wanted = std::max(demand.running, 1);
  if (demand.workSeconds > 0 && demand.frameSeconds > 0) {
    // Bounded first only so that a gap of next to nothing still fits an int.
    const double need = std::ceil(kThreadHeadroom * demand.workSeconds / demand.frameSeconds);
    wanted = std::max(wanted, static_cast<int>(std::min(need, kMostThreadsConsidered)));
  }
  if (demand.frameUntaken) wanted = std::max(wanted, demand.running + 1);
  wanted = std::min(wanted, demand.threadLimit);
  return wanted;
}

}  // namespace balmot_programs
