// The HID module's backend: the one narrow interface between the HID module and a device.
//
// The default backend is hidapi (hidraw). Tests replace it at run time with an in-process
// device (the key simulator) through SetHidBackendForTesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winlayer/export.h"

namespace winlayer::hid {

constexpr std::size_t kReportSize = 65;  // report id + 64 bytes

struct DeviceInterface {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

// How a read ended: with a report, on a device that is gone (or could not be read at all), or
// with a wait that ended without a report.
enum class ReadResult { kReport, kDeviceGone, kWaitFailed };

// One open device. Calls block; there is no time-out.
class Device {
 public:
  virtual ~Device() = default;
  // Writes one 65-byte output report (byte 0 is the report id). False on failure.
  virtual bool Write(const std::uint8_t* report, std::size_t length) = 0;
  // Reads one 65-byte input report into report (byte 0 receives the report id).
  // Blocks until a report arrives or the read fails, and says which.
  virtual ReadResult Read(std::uint8_t* report, std::size_t length) = 0;
  // Drops input reports already queued. False on failure.
  virtual bool Flush() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Device interfaces present, in a stable order; nullopt when the list cannot be obtained.
  virtual std::optional<std::vector<DeviceInterface>> Enumerate() = 0;
  // nullptr when the path cannot be opened.
  virtual std::unique_ptr<Device> Open(const std::string& path) = 0;
};

// Replaces the process's backend; nullptr restores the hidapi backend.
WINLAYER_API void SetHidBackendForTesting(std::shared_ptr<Backend> backend);

}  // namespace winlayer::hid
