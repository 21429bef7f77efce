// Keys of the simulator in place for the link layer: two cards in the "KV QUORIN ZEL" readers
// of the test pcscd, one card in a reader of another name, one in-process HID key, and an
// echo command on every key. Holds the pcscd lock for its lifetime.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/link/device_record.h"
#include "echo_exchange.h"
#include "keysim/hid_device.h"
#include "keysim/simulated_key.h"
#include "pcsc_support.h"
#include "temp_root.h"

namespace devlib::linktest {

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

// PEM of a 1024-bit RSA private key that is not the handshake key (made once per process).
const std::string& StrangerKeyPem();

}  // namespace devlib::linktest
