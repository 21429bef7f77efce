// A packet clock for tests: time stands still until a sleep moves it on by the time slept, so
// packets come out one second apart without the test waiting. Installed for its lifetime.
#pragma once

#include <cstdint>
#include <vector>

#include "devlib/pkt/packet_clock.h"

namespace pkttest {

class FakePacketClock final : public devlib::PacketClock {
 public:
  explicit FakePacketClock(std::uint32_t start = 1700000000u) : start_(start) {
    previous_ = devlib::Pkt_SetClockForTesting(this);
  }
  ~FakePacketClock() override { devlib::Pkt_SetClockForTesting(previous_); }
  FakePacketClock(const FakePacketClock&) = delete;
  FakePacketClock& operator=(const FakePacketClock&) = delete;

  std::uint32_t UtcNow() override { return start_ + static_cast<std::uint32_t>(sleptMs_ / 1000); }
  void Sleep(std::uint32_t milliseconds) override {
    sleeps_.push_back(milliseconds);
    sleptMs_ += milliseconds;
  }

  std::uint32_t start() const { return start_; }
  const std::vector<std::uint32_t>& sleeps() const { return sleeps_; }

 private:
  std::uint32_t start_;
  std::uint64_t sleptMs_ = 0;
  std::vector<std::uint32_t> sleeps_;
  devlib::PacketClock* previous_ = nullptr;
};

}  // namespace pkttest
