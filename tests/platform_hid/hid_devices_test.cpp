#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winlayer/hid.h"
#include "winlayer/hid_backend.h"
#include "winlayer/last_error.h"

namespace {

using winlayer::hid::DeviceInterface;

// An in-memory device that echoes every output report back as an input report.
class FakeEchoDevice : public winlayer::hid::Device {
 public:
  FakeEchoDevice(std::shared_ptr<std::deque<std::vector<std::uint8_t>>> queue,
                 std::shared_ptr<winlayer::hid::ReadResult> whenDry)
      : queue_(std::move(queue)), whenDry_(std::move(whenDry)) {}
  bool Write(const std::uint8_t* report, std::size_t length) override {
    if (length != winlayer::hid::kReportSize) return false;
    std::vector<std::uint8_t> copy(report, report + length);
    copy[0] = 1;
    queue_->push_back(copy);
    return true;
  }
  winlayer::hid::ReadResult Read(std::uint8_t* report, std::size_t length) override {
    if (queue_->empty()) return *whenDry_;  // a real device would block
    std::copy(queue_->front().begin(), queue_->front().begin() + length, report);
    queue_->pop_front();
    return winlayer::hid::ReadResult::kReport;
  }
  bool Flush() override {
    queue_->clear();
    return true;
  }

 private:
  std::shared_ptr<std::deque<std::vector<std::uint8_t>>> queue_;
  std::shared_ptr<winlayer::hid::ReadResult> whenDry_;
};

class FakeBackend : public winlayer::hid::Backend {
 public:
  std::vector<DeviceInterface> interfaces;
  std::shared_ptr<std::deque<std::vector<std::uint8_t>>> queue =
      std::make_shared<std::deque<std::vector<std::uint8_t>>>();
  // How a read on an empty queue ends.
  std::shared_ptr<winlayer::hid::ReadResult> whenDry =
      std::make_shared<winlayer::hid::ReadResult>(winlayer::hid::ReadResult::kDeviceGone);
  bool listFails = false;
  std::optional<std::vector<DeviceInterface>> Enumerate() override {
    if (listFails) return std::nullopt;
    return interfaces;
  }
  std::unique_ptr<winlayer::hid::Device> Open(const std::string& path) override {
    for (const auto& at : interfaces) {
      if (at.path == path) return std::make_unique<FakeEchoDevice>(queue, whenDry);
    }
    return nullptr;
  }
};

class HidDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = std::make_shared<FakeBackend>();
    backend_->interfaces = {{"/dev/fake-a", 0x1111, 0x0001}, {"/dev/fake-b", 0x3A5C, 0x0209}};
    winlayer::hid::SetHidBackendForTesting(backend_);
  }
  void TearDown() override { winlayer::hid::SetHidBackendForTesting(nullptr); }
  std::shared_ptr<FakeBackend> backend_;
};

TEST_F(HidDevicesTest, ListsInterfacePathsByIndex) {
  HDEVINFO list = HidGetDeviceInterfaces();
  ASSERT_NE(list, nullptr);
  char path[64];
  DWORD required = 0;
  ASSERT_TRUE(HidGetDeviceInterfacePath(list, 1, path, sizeof path, &required));
  EXPECT_STREQ(path, "/dev/fake-b");
  EXPECT_EQ(required, 12u);
  EXPECT_FALSE(HidGetDeviceInterfacePath(list, 0, path, 5, &required));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(required, 12u);
  EXPECT_FALSE(HidGetDeviceInterfacePath(list, 2, path, sizeof path, &required));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_TRUE(HidDestroyDeviceInterfaces(list));

  // A backend that cannot list its devices gives no list at all.
  backend_->listFails = true;
  EXPECT_EQ(HidGetDeviceInterfaces(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
}

TEST_F(HidDevicesTest, OpenAttributesReportsAndClose) {
  HANDLE device = HidOpenDevice("/dev/fake-b");
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  ASSERT_NE(device, nullptr);
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  ASSERT_TRUE(HidD_GetAttributes(device, &attributes));
  EXPECT_EQ(attributes.VendorID, 0x3A5C);
  EXPECT_EQ(attributes.ProductID, 0x0209);

  std::uint8_t out[65] = {2, 0, 8, 0, 0, 0, 8, 0xAB};
  ASSERT_TRUE(HidWriteReport(device, out, sizeof out));
  ASSERT_TRUE(HidD_FlushQueue(device));  // drops the queued echo
  ASSERT_TRUE(HidWriteReport(device, out, sizeof out));
  std::uint8_t in[65] = {};
  ASSERT_TRUE(HidReadReport(device, in, sizeof in));
  EXPECT_EQ(in[0], 1);
  EXPECT_EQ(in[7], 0xAB);
  // Which failure the read met: a device that is gone, or a wait that ended with no report.
  EXPECT_FALSE(HidReadReport(device, in, sizeof in));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  *backend_->whenDry = winlayer::hid::ReadResult::kWaitFailed;
  EXPECT_FALSE(HidReadReport(device, in, sizeof in));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

  ASSERT_TRUE(HidCloseDevice(device));
  EXPECT_FALSE(HidCloseDevice(device));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(HidWriteReport(device, out, sizeof out));
  EXPECT_FALSE(HidD_GetAttributes(device, &attributes));
}

TEST_F(HidDevicesTest, UnknownPathsAreNotOpened) {
  EXPECT_EQ(HidOpenDevice("/dev/none"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(HidOpenDevice(nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(HidDevicesTest, EachOpenIsItsOwnHandle) {
  HANDLE a = HidOpenDevice("/dev/fake-a");
  HANDLE b = HidOpenDevice("/dev/fake-a");
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  EXPECT_NE(a, b);
  EXPECT_TRUE(HidCloseDevice(a));
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  EXPECT_TRUE(HidD_GetAttributes(b, &attributes));
  EXPECT_EQ(attributes.VendorID, 0x1111);
  EXPECT_TRUE(HidCloseDevice(b));
}

TEST(HidDevicesDefault, HidapiBackendListsWithoutFailing) {
  // The machine may have no HID devices; the list must still be obtainable.
  HDEVINFO list = HidGetDeviceInterfaces();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(HidDestroyDeviceInterfaces(list));
}

}  // namespace
