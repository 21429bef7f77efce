// HID transport: the wire bytes go out as 65-byte output reports and the reply comes back as
// input reports, reassembled; its status word ends it low byte first.
#include <cstring>

#include "devlib/link/command_block.h"
#include "devlib/link/handshake.h"
#include "devlib/link/hid_framing.h"
#include "devlib/link/status.h"
#include "devlib/link/wire_transport.h"
#include "winlayer/hid.h"
#include "winlayer/last_error.h"
#include "winlayer/winerror.h"

namespace devlib {
namespace {

constexpr TransportRules kHidRules = {
    "HID",
    kTransportHid,
    kHidChallengeFill,
    DEV_ERR_UNKNOWN,  // no channel key for the link
    false,            // no retry
    false,            // the reply is opened whatever its status
    2,                // a sealed reply body of two bytes or fewer is plain data
    0,                // no bare status closes the link
};

class HidTransport final : public WireTransport {
 public:
  const TransportRules& rules() const override { return kHidRules; }

  WireResult Exchange(DeviceRecord& record, const std::uint8_t* wire, std::size_t wireLength,
                      std::uint8_t* reply) override {
    WireResult result;
    HANDLE device = record.hidHandle;
    const auto total = static_cast<std::uint16_t>(wireLength);
    std::uint8_t report[kHidReportSize] = {};
    HidD_FlushQueue(device);
    for (std::uint16_t offset = 0; offset < total; offset += kHidChunkMax) {
      Hid_BuildOutputReport(wire, total, offset, report);
      if (!HidWriteReport(device, report, kHidReportSize)) {
        result.status = DEV_ERR_UNKNOWN;
        result.failedCall = "HidWriteReport";
        result.callStatus = GetLastError();
        return result;
      }
    }
    // The reply is reassembled as it would be in the block's data area, and no larger.
    HidReplyAssembler assembler(reply, kCommandDataSize);
    HidReplyAssembler::Step step = HidReplyAssembler::Step::kMore;
    while (step == HidReplyAssembler::Step::kMore) {
      std::memset(report, 0, sizeof report);
      report[0] = kHidInputReportId;
      if (!HidReadReport(device, report, kHidReportSize)) {
        // A wait that ended without a report is not a lost device.
        const DWORD error = GetLastError();
        result.status = error == ERROR_OPERATION_ABORTED ? DEV_ERR_UNKNOWN : DEV_ERR_COMM;
        result.failedCall = "HidReadReport";
        result.callStatus = error;
        return result;
      }
      step = assembler.Add(report);
    }
    if (step == HidReplyAssembler::Step::kFailed) {
      result.status = assembler.failure();
      result.failedCall = "input report framing";
      return result;
    }
    result.replyLength = assembler.received();
    result.statusWord = assembler.statusWord();
    return result;
  }
};

}  // namespace

WireTransport& Link_HidTransport() {
  static HidTransport transport;
  return transport;
}

}  // namespace devlib
