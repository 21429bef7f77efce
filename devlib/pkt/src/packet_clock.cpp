#include "devlib/pkt/packet_clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace devlib {
namespace {

class SystemPacketClock final : public PacketClock {
 public:
  std::uint32_t UtcNow() override { return Pkt_UtcNow(); }
  void Sleep(std::uint32_t milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

std::atomic<PacketClock*> g_installed{nullptr};

}  // namespace

std::uint32_t Pkt_UtcNow() { return static_cast<std::uint32_t>(std::time(nullptr)); }

PacketClock& Pkt_SystemClock() {
  static SystemPacketClock clock;
  return clock;
}

PacketClock& Pkt_Clock() {
  PacketClock* installed = g_installed.load();
  return installed != nullptr ? *installed : Pkt_SystemClock();
}

PacketClock* Pkt_SetClockForTesting(PacketClock* clock) { return g_installed.exchange(clock); }

}  // namespace devlib
