// The in-process HID device: enumeration, report traffic and HID faults.
#include "keysim/hid_device.h"

#include <gtest/gtest.h>

#include <thread>

#include "in_process_host.h"

namespace keysim::testkit {
namespace {

class HidDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend->SetReadTimeout(std::chrono::milliseconds(200));
    backend->AddOtherDevice(0x046D, 0xC31C);
    path = backend->AddKey(key);
    device = backend->Open(path);
    ASSERT_TRUE(device);
    auto result = host.HidHandshake(*device);
    ASSERT_TRUE(result);
    channel = result->channelKey;
  }
  // Sends a command and returns the raw input reports of the reply.
  std::vector<hid::Report> RawReply(const Command& command) {
    Bytes wire = FakeHost::EncryptCommand(channel, command);
    for (const hid::Report& r : hid::Frame(hid::kOutputReportId, wire))
      EXPECT_TRUE(device->Write(r.data(), r.size()));
    std::vector<hid::Report> reports;
    hid::Report r;
    // Until the queue is dry (the read's wait ends without a report).
    while (device->Read(r.data(), r.size()) == winlayer::hid::ReadResult::kReport) {
      reports.push_back(r);
    }
    return reports;
  }

  std::shared_ptr<SimulatedKey> key = std::make_shared<SimulatedKey>();
  std::shared_ptr<SimHidBackend> backend = std::make_shared<SimHidBackend>();
  std::string path;
  std::unique_ptr<winlayer::hid::Device> device;
  FakeHost host;
  ChannelKey channel{};
};

TEST_F(HidDeviceTest, EnumeratesKeysAndOtherDevices) {
  auto second = std::make_shared<SimulatedKey>();
  backend->AddKey(second);
  auto list = backend->Enumerate().value();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].vendorId, 0x046D);
  EXPECT_EQ(list[1].vendorId, 0x3A5C);
  EXPECT_EQ(list[1].productId, 0x0209);
  EXPECT_EQ(list[1].path, path);
  EXPECT_EQ(backend->Open("/no/such/device"), nullptr);
  backend->Unplug(list[2].path);
  EXPECT_EQ(backend->Enumerate()->size(), 2u);
  EXPECT_EQ(backend->Open(list[2].path), nullptr);
}

TEST_F(HidDeviceTest, LargestCommandAndReply) {
  Bytes payload(1018);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  Bytes data = {0, 0, 0, 0, 0xFA, 0x03};
  data.insert(data.end(), payload.begin(), payload.end());
  auto write = FakeHost::HidCommand(*device, channel, MakeCommand(0x32, 1, 0xFFFF, data));
  ASSERT_TRUE(write);
  EXPECT_EQ(write->status, 0x9000);
  EXPECT_EQ(key->History().back().wire.size(), 1032u);
  auto read = FakeHost::HidCommand(*device, channel,
                                   MakeCommand(0x31, 1, 0xFFFF, {0, 0, 0, 0, 0xFA, 0x03}));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->data, payload);
  // Flush drops what is queued.
  Bytes wire = FakeHost::EncryptCommand(channel, MakeCommand(0x87, 0));
  for (const hid::Report& r : hid::Frame(hid::kOutputReportId, wire)) device->Write(r.data(), 65);
  EXPECT_TRUE(device->Flush());
  hid::Report r;
  EXPECT_EQ(device->Read(r.data(), r.size()), winlayer::hid::ReadResult::kWaitFailed);
}

TEST_F(HidDeviceTest, BrokenOutputFramingIsRefused) {
  hid::Report r = hid::Frame(hid::kOutputReportId, Bytes(16))[0];
  r[hid::kLengthAt] = 59;
  ASSERT_TRUE(device->Write(r.data(), r.size()));
  ASSERT_EQ(device->Read(r.data(), r.size()), winlayer::hid::ReadResult::kReport);
  EXPECT_EQ(LoadBe16(&r[hid::kTotalAt]), 2);
  EXPECT_EQ(Bytes(r.begin() + hid::kChunkAt, r.begin() + hid::kChunkAt + 2), Bytes({0x87, 0x6A}));
}

TEST_F(HidDeviceTest, UnplugFailsAPendingRead) {
  backend->SetReadTimeout(std::chrono::hours(1));  // beyond the test time-out
  auto waiting = backend->Open(path);
  ASSERT_TRUE(waiting);
  std::thread unplug([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    backend->Unplug(path);
  });
  hid::Report r;
  EXPECT_EQ(waiting->Read(r.data(), r.size()), winlayer::hid::ReadResult::kDeviceGone);  // at once
  unplug.join();
  EXPECT_FALSE(device->Write(r.data(), r.size()));
}

TEST_F(HidDeviceTest, ChunkFaultsShowInTheFirstInputReport) {
  key->AddFault(Fault::HidChunkOffset(1040));
  auto reports = RawReply(MakeCommand(0x87, 0));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(LoadBe16(&reports[0][hid::kOffsetAt]), 1040);
  EXPECT_EQ(reports[0][hid::kLengthAt], 36);

  key->AddFault(Fault::HidChunkLength(59));
  Bytes data = {0, 0, 0, 0, 100, 0};
  reports = RawReply(MakeCommand(0x31, 1, 0xFFFF, data));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0][hid::kLengthAt], 59);
  EXPECT_EQ(LoadBe16(&reports[1][hid::kOffsetAt]), 58);
}

TEST_F(HidDeviceTest, TruncatedAndBareReplies) {
  key->AddFault(Fault::TruncateReply(3));
  auto reports = RawReply(MakeCommand(0x87, 0));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(LoadBe16(&reports[0][hid::kTotalAt]), 3);
  key->AddFault(Fault::TruncateReply(0));
  reports = RawReply(MakeCommand(0x87, 0));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(LoadBe16(&reports[0][hid::kTotalAt]), 0);
  key->AddFault(Fault::BareStatus(0x9001));
  auto reply = FakeHost::HidCommand(*device, channel, MakeCommand(0x87, 0));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 0x9001);
}

TEST_F(HidDeviceTest, FailedWriteReadAndRemoval) {
  key->AddFault(Fault::FailWrite());
  EXPECT_FALSE(FakeHost::HidCommand(*device, channel, MakeCommand(0x11)));
  EXPECT_FALSE(key->History().back().executed);
  EXPECT_TRUE(FakeHost::HidCommand(*device, channel, MakeCommand(0x11)));

  key->AddFault(Fault::FailTransfer());
  Bytes wire = FakeHost::EncryptCommand(channel, MakeCommand(0x11));
  for (const hid::Report& r : hid::Frame(hid::kOutputReportId, wire))
    EXPECT_TRUE(device->Write(r.data(), r.size()));
  hid::Report r;
  EXPECT_EQ(device->Read(r.data(), r.size()), winlayer::hid::ReadResult::kDeviceGone);
  EXPECT_EQ(FakeHost::HidCommand(*device, channel, MakeCommand(0x11))->status, 0x9000);

  key->AddFault(Fault::Remove());
  EXPECT_FALSE(FakeHost::HidCommand(*device, channel, MakeCommand(0x11)));
  EXPECT_EQ(backend->Enumerate()->size(), 1u);  // only the other device is left
  EXPECT_EQ(backend->Open(path), nullptr);
  EXPECT_FALSE(device->Flush());
  key->Reinsert();
  device = backend->Open(path);
  ASSERT_TRUE(device);
  EXPECT_TRUE(host.HidHandshake(*device));
}

}  // namespace
}  // namespace keysim::testkit
