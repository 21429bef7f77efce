// Keys of the simulator in place for the link layer: two cards in the "KV QUORIN ZEL" readers
// of the test pcscd, one card in a reader of another name, one in-process HID key, and an
// echo command on every key. Holds the pcscd lock for its lifetime.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/link/command_block.h"
#include "devlib/link/device_record.h"
#include "keysim/hid_device.h"
#include "keysim/simulated_key.h"
#include "pcsc_support.h"
#include "temp_root.h"

namespace devlib::linktest {

// An instruction the simulated keys answer with the command data unchanged.
constexpr std::uint8_t kEchoIns = 0x7E;

void InstallEcho(keysim::SimulatedKey& key);

class SimulatedKeys {
 public:
  SimulatedKeys();
  ~SimulatedKeys();

  std::shared_ptr<keysim::SimulatedKey> card0 = std::make_shared<keysim::SimulatedKey>();
  std::shared_ptr<keysim::SimulatedKey> card1 = std::make_shared<keysim::SimulatedKey>();
  std::shared_ptr<keysim::SimulatedKey> otherCard = std::make_shared<keysim::SimulatedKey>();
  std::shared_ptr<keysim::SimulatedKey> hidKey = std::make_shared<keysim::SimulatedKey>();
  std::shared_ptr<keysim::SimHidBackend> hid = std::make_shared<keysim::SimHidBackend>();
  std::string hidPath;

 private:
  testsupport::ScopedPlatformRoot root_;
  keysim::testkit::PcscdLock lock_;
  std::unique_ptr<keysim::testkit::ScopedCard> scoped0_, scoped1_, scopedOther_;
};

// Fills block with an echo command of lc data bytes (a pattern that depends on seed).
void FillEcho(CommandBlock& block, std::size_t lc, unsigned seed);
// The pattern FillEcho puts in the data.
std::vector<std::uint8_t> EchoPattern(std::size_t lc, unsigned seed);

// PEM of a 1024-bit RSA private key that is not the handshake key (made once per process).
const std::string& StrangerKeyPem();

// Opens the first list entry of a transport (enumerating first when the list has none); the
// handle, or 0 on failure.
std::uint32_t OpenFirst(std::uint16_t transport);
// Closes by handle value as the library entry does: DEV_ERR_INVALID_HANDLE for a value that
// names no open record.
std::uint32_t CloseHandleValue(std::uint32_t handle);

}  // namespace devlib::linktest
