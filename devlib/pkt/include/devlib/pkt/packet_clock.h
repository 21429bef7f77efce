// The clock and the sleep of update-packet making. Packets of one call are made at least one
// second apart, each with its own time stamp, since a key may rely on strictly increasing
// stamps. The clock is a deliberate seam: tests install a fake so that they do not wait.
#pragma once

#include <cstdint>

namespace devlib {

class PacketClock {
 public:
  virtual ~PacketClock() = default;
  // Seconds since 1970-01-01 00:00:00 UTC.
  virtual std::uint32_t UtcNow() = 0;
  // Blocks the calling thread for about `milliseconds`.
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// The system's UTC time as seconds since 1970 (wraps in 2106).
std::uint32_t Pkt_UtcNow();

// The system clock (Pkt_UtcNow) with a real sleep.
PacketClock& Pkt_SystemClock();

// The clock packet making uses: the system clock unless a test installed another.
PacketClock& Pkt_Clock();

// Installs `clock` (not owned; null: the system clock again) for every later packet call of the
// process and returns the clock installed before (null for the system clock). Must not be
// called while another thread makes packets.
PacketClock* Pkt_SetClockForTesting(PacketClock* clock);

}  // namespace devlib
