// Round trips per second of a 1032-byte command (1024 data bytes, echoed back) over each
// transport with the key simulator, and the share of that time spent in the channel cipher.
// The reference is the cipher work of one round trip, measured alone in the same run.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "devlib/link/channel_cipher.h"
#include "devlib/link/command_block.h"
#include "devlib/link/discovery.h"
#include "devlib/link/locks.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "keysim/hid_device.h"
#include "keysim/simulated_key.h"
#include "pcsc_support.h"
#include "winlayer/hid_backend.h"

namespace devlib {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint8_t kEchoIns = 0x7E;
constexpr std::size_t kDataBytes = 1024;

void InstallEcho(keysim::SimulatedKey& key) {
  key.WithModel([](keysim::KeyModel& model) {
    model.SetHandler(kEchoIns, [](keysim::KeyModel&, const keysim::Command& c) {
      return keysim::Reply::Ok(c.data);
    });
  });
}

// Seconds per round trip over the first listed key of the transport; nullopt on failure.
std::optional<double> RoundTrip(std::uint16_t transport, int rounds) {
  std::uint32_t count = 0;
  if (Link_Enum(nullptr, &count) != DEV_OK) return std::nullopt;
  const DeviceList& list = Link_DeviceList();
  std::int32_t index = -1;
  for (std::uint32_t i = 0; i < list.count; ++i) {
    if (list.entries[i].transport == transport) index = static_cast<std::int32_t>(i);
  }
  std::uint32_t handle = 0;
  if (index < 0 || Link_Open(&handle, index) != DEV_OK) return std::nullopt;
  std::vector<std::uint8_t> data(kDataBytes, 0x5A);
  CommandBlock block;
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    CommandBlock_Fill(block, kEchoIns, 0, 0, data.data(), data.size());
    if (Link_Transmit(Link_FindRecord(handle), block) != DEV_OK ||
        block.replyLength != kDataBytes) {
      return std::nullopt;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Link_Close(Link_FindRecord(handle));
  return seconds / rounds;
}

// Seconds of channel cipher work per round trip: the 1032-byte command enciphered and the
// reply ciphertext (1024 data bytes, whole blocks) deciphered.
double CipherPerRoundTrip(int rounds) {
  const std::uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::uint8_t> command(1032, 0x5A), reply(1024, 0xA5);
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    Link_EncryptChain(command.data(), command.data(), key, 1032);
    Link_DecryptChain(reply.data(), reply.data(), key, 1024);
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

void Report(const char* name, std::optional<double> perRoundTrip, double cipher) {
  if (!perRoundTrip) {
    std::printf("%-10s  not measured (simulated key not reachable)\n", name);
    return;
  }
  std::printf("%-10s  %9.0f round trips/s  %8.1f us each  channel cipher %5.1f%% of it\n", name,
              1.0 / *perRoundTrip, *perRoundTrip * 1e6, 100.0 * cipher / *perRoundTrip);
}

}  // namespace

}  // namespace devlib

int main() {
  // Enumeration also asks the readers of the shared test pcscd: keep other runs' cards out.
  std::unique_ptr<keysim::testkit::PcscdLock> lock;
  try {
    lock = std::make_unique<keysim::testkit::PcscdLock>();
  } catch (const std::exception& e) {
    std::printf("pcscd: %s\n", e.what());
  }
  auto hidKey = std::make_shared<keysim::SimulatedKey>();
  devlib::InstallEcho(*hidKey);
  auto backend = std::make_shared<keysim::SimHidBackend>();
  backend->AddKey(hidKey);
  winlayer::hid::SetHidBackendForTesting(backend);

  const double cipher = devlib::CipherPerRoundTrip(2000);
  std::printf(
      "1032-byte command, 1024 bytes echoed; channel cipher alone: %.1f us per round trip\n",
      cipher * 1e6);

  const auto hid = devlib::RoundTrip(devlib::kTransportHid, 2000);
  devlib::Report("HID", hid, cipher);

  std::optional<double> card;
  try {
    if (!lock) throw std::runtime_error("pcscd lock not available");
    auto cardKey = std::make_shared<keysim::SimulatedKey>();
    devlib::InstallEcho(*cardKey);
    keysim::testkit::ScopedCard scoped(cardKey, keysim::testkit::kZelReader0);
    card = devlib::RoundTrip(devlib::kTransportCard, 100);
  } catch (const std::exception& e) {
    std::printf("smart card: %s\n", e.what());
  }
  devlib::Report("smart card", card, cipher);
  if (hid && card) std::printf("ratio smart card / HID time per round trip: %.2f\n", *card / *hid);
  winlayer::hid::SetHidBackendForTesting(nullptr);
  return hid ? 0 : 1;
}
