#include "hidapi_backend.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <mutex>

namespace winlayer::hid {
namespace {

std::once_flag g_init;

bool g_initialised = false;

bool InitOnce() {
  std::call_once(g_init, [] { g_initialised = hid_init() == 0; });
  return g_initialised;
}

class HidapiDevice : public Device {
 public:
  explicit HidapiDevice(hid_device* device) : device_(device) {}
  ~HidapiDevice() override { hid_close(device_); }

  bool Write(const std::uint8_t* report, std::size_t length) override {
    return hid_write(device_, report, length) == static_cast<int>(length);
  }

  // hidraw hands numbered reports back with their id in byte 0.
  // hid_read fails when the device is gone; a blocking read that ends with no report is a
  // wait that failed.
  ReadResult Read(std::uint8_t* report, std::size_t length) override {
    if (hid_set_nonblocking(device_, 0) != 0) return ReadResult::kDeviceGone;
    const int got = hid_read(device_, report, length);
    if (got < 0) return ReadResult::kDeviceGone;
    return got > 0 ? ReadResult::kReport : ReadResult::kWaitFailed;
  }

  bool Flush() override {
    if (hid_set_nonblocking(device_, 1) != 0) return false;
    std::uint8_t scratch[kReportSize];
    int got = 0;
    while ((got = hid_read(device_, scratch, sizeof scratch)) > 0) {
    }
    const bool ok = hid_set_nonblocking(device_, 0) == 0;
    return ok && got == 0;
  }

 private:
  hid_device* device_;
};

class HidapiBackend : public Backend {
 public:
  // hid_enumerate cannot tell "none" from a failure; a library that cannot start lists nothing.
  std::optional<std::vector<DeviceInterface>> Enumerate() override {
    if (!InitOnce()) return std::nullopt;
    std::vector<DeviceInterface> found;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* at = list; at != nullptr; at = at->next) {
      if (at->path == nullptr) continue;
      found.push_back({at->path, at->vendor_id, at->product_id});
    }
    hid_free_enumeration(list);
    std::sort(found.begin(), found.end(),
              [](const DeviceInterface& a, const DeviceInterface& b) { return a.path < b.path; });
    return found;
  }

  std::unique_ptr<Device> Open(const std::string& path) override {
    InitOnce();
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) return nullptr;
    return std::make_unique<HidapiDevice>(device);
  }
};

}  // namespace

std::shared_ptr<Backend> MakeHidapiBackend() { return std::make_shared<HidapiBackend>(); }

}  // namespace winlayer::hid
