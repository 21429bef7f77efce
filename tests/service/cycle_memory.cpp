/*
 * Measures how much heap and resident memory a repeated cycle leaves behind, averaged per cycle.
 * MeasureCycleGrowth runs unmeasured warm-up cycles, trims the allocator, samples both measures,
 * runs the measured cycles, trims and samples again. VisitOnce is one such cycle: it returns false
 * on any failed step, which stops a measurement early.
 */
#include "cycle_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>

#include "heap_in_use.h"

namespace servicetest {

std::size_t ResidentBytes() {
  if (testsupport::UnderAddressSanitizer()) return 0;
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  // The second field of statm counts resident pages, so 2000 pages of 4096 bytes give 8192000.
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

bool CycleGrowth::flat() const {
  return heapPerCycle < kFlatHeapBytes && residentPerCycle < kFlatResidentBytes;
}

std::string CycleGrowth::describe() const {
  char text[160];
  std::snprintf(text, sizeof text, "%d cycles: heap %+.0f bytes per cycle, resident %+.0f", cycles,
                heapPerCycle, residentPerCycle);
  return text;
}

CycleGrowth MeasureCycleGrowth(const std::function<bool()>& cycle, int warmUp, int cycles) {
  for (int i = 0; i < warmUp; ++i) {
    if (!cycle()) break;
  }
  // Returns freed pages to the system first, so memory the allocator merely holds is not counted
  // as growth.
  malloc_trim(0);
  const std::size_t heapBefore = testsupport::HeapBytesInUse();
  const std::size_t residentBefore = ResidentBytes();
  CycleGrowth growth;
  for (; growth.cycles < cycles; ++growth.cycles) {
    if (!cycle()) break;
  }
  malloc_trim(0);
  // When the first cycle already fails, the raw difference is kept rather than dividing by zero.
  const double n = growth.cycles > 0 ? growth.cycles : 1;
  growth.heapPerCycle = (static_cast<double>(testsupport::HeapBytesInUse()) - heapBefore) / n;
  growth.residentPerCycle = (static_cast<double>(ResidentBytes()) - residentBefore) / n;
  return growth;
}

bool VisitOnce(RunningServer& server, WsTestClient& client,
               const std::vector<std::pair<std::string, Reply>>& steps) {
  if (!client.connect(server.uri())) return false;
  bool served = true;
  for (const auto& [request, reply] : steps) {
    // After a mismatch the short-circuit sends none of the remaining requests.
    served = served && ParseReply(client.request(request).value_or("")) == reply;
  }
  return client.close() && server.waitForHosted(0) && served;
}

}  // namespace servicetest
