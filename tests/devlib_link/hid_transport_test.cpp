// The HID transport over a platform HID device that fails in a chosen way: a failed write, a
// device that is gone and a wait that ends without a report give three different codes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devlib/link/device_record.h"
#include "devlib/link/status.h"
#include "devlib/link/wire_transport.h"
#include "winlayer/hid.h"
#include "winlayer/hid_backend.h"
#include "winlayer/last_error.h"
#include "winlayer/winerror.h"

namespace devlib {
namespace {

using winlayer::hid::ReadResult;

struct Behaviour {
  bool writeSucceeds = true;
  ReadResult read = ReadResult::kReport;
};

class FailingDevice : public winlayer::hid::Device {
 public:
  explicit FailingDevice(std::shared_ptr<Behaviour> behaviour) : behaviour_(std::move(behaviour)) {}
  bool Write(const std::uint8_t*, std::size_t) override { return behaviour_->writeSucceeds; }
  ReadResult Read(std::uint8_t* report, std::size_t length) override {
    if (behaviour_->read != ReadResult::kReport) return behaviour_->read;
    // One report carrying a bare 0x9000, low byte first.
    std::fill(report, report + length, 0);
    report[0] = 1;
    report[2] = 2;
    report[6] = 2;
    report[7] = 0x00;
    report[8] = 0x90;
    return ReadResult::kReport;
  }
  bool Flush() override { return true; }

 private:
  std::shared_ptr<Behaviour> behaviour_;
};

class FailingBackend : public winlayer::hid::Backend {
 public:
  std::shared_ptr<Behaviour> behaviour = std::make_shared<Behaviour>();
  std::optional<std::vector<winlayer::hid::DeviceInterface>> Enumerate() override {
    return std::vector<winlayer::hid::DeviceInterface>{{"/dev/failing", 0x3A5C, 0x0209}};
  }
  std::unique_ptr<winlayer::hid::Device> Open(const std::string&) override {
    return std::make_unique<FailingDevice>(behaviour);
  }
};

TEST(HidTransport, EachFailureOfTheDeviceHasItsCode) {
  struct Case {
    const char* what;
    Behaviour behaviour;
    std::uint32_t status;
    std::size_t replyLength;
  };
  const Case cases[] = {
      {"reply", {true, ReadResult::kReport}, DEV_OK, 2},
      {"write fails", {false, ReadResult::kReport}, DEV_ERR_UNKNOWN, 0},
      {"device gone", {true, ReadResult::kDeviceGone}, DEV_ERR_COMM, 0},
      {"wait ends without a report", {true, ReadResult::kWaitFailed}, DEV_ERR_UNKNOWN, 0},
  };
  auto backend = std::make_shared<FailingBackend>();
  winlayer::hid::SetHidBackendForTesting(backend);
  for (const Case& c : cases) {
    *backend->behaviour = c.behaviour;
    DeviceRecord record{};
    record.transport = kTransportHid;
    record.hidHandle = HidOpenDevice("/dev/failing");
    ASSERT_NE(record.hidHandle, INVALID_HANDLE_VALUE);
    const std::uint8_t wire[8] = {0, 0x7E};
    std::uint8_t reply[kWireReplySize] = {};
    const WireResult result = Link_HidTransport().Exchange(record, wire, sizeof wire, reply);
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(result.replyLength, c.replyLength) << c.what;
    EXPECT_FALSE(result.linkLost) << c.what;
    if (c.status == DEV_OK) {
      EXPECT_EQ(result.statusWord, 0x9000) << c.what;
    } else {
      EXPECT_NE(result.failedCall, nullptr) << c.what;
    }
    HidCloseDevice(record.hidHandle);
  }
  winlayer::hid::SetHidBackendForTesting(nullptr);
}

}  // namespace
}  // namespace devlib
