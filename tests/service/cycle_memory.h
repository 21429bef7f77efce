// What a repeated client cycle (connect, load, call, close) leaves behind in this process.
// The relay runs in the test's own process, so the process's memory is the relay's plus the
// test client's; both must come back after each cycle. The AxCall tests point the same
// measure at the plug-in and the COM objects it makes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "reply_json.h"
#include "server_fixture.h"
#include "ws_test_client.h"

namespace servicetest {

// The process's resident memory in bytes (0 under AddressSanitizer, whose quarantine makes it
// meaningless, or when it cannot be read).
std::size_t ResidentBytes();

struct CycleGrowth {
  // Growth per cycle that still counts as flat: a few bytes of noise (the resolver's, the
  // allocator's bookkeeping) stay well under it, a leak of a small object per cycle does not.
  static constexpr double kFlatHeapBytes = 64;
  static constexpr double kFlatResidentBytes = 1024;

  int cycles = 0;
  double heapPerCycle = 0;      // bytes
  double residentPerCycle = 0;  // bytes; not measured under ASan
  bool flat() const;
  std::string describe() const;
};

// Runs cycle warmUp times unmeasured (caches, first-use allocations, the allocator's own
// arenas), then cycles times between two measurements. cycle returns false to stop early
// (the growth is then over the cycles run).
CycleGrowth MeasureCycleGrowth(const std::function<bool()>& cycle, int warmUp, int cycles);

// One visit of a page: client connects to server, sends each request and checks its reply,
// closes, and waits until the server hosts no connection. False on any difference.
bool VisitOnce(RunningServer& server, WsTestClient& client,
               const std::vector<std::pair<std::string, Reply>>& steps);

}  // namespace servicetest
