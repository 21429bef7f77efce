#include "devlib/cmd/provision_commands.h"
#include "devlib/link/device_record.h"
#include "devlib/link/status.h"
#include "packet_maker.h"

namespace devlib {
namespace {

// Has the open mother key seal each header in one exchange. The handle is looked up again
// for every exchange: the key may have been closed while the call slept.
class MotherHeaderSealer final : public HeaderSealer {
 public:
  explicit MotherHeaderSealer(std::uint32_t handle) : handle_(handle) {}
  std::uint32_t Seal(const std::uint8_t* plain, std::uint8_t* sealed) override {
    const RecordRef record = Link_UseRecord(handle_);
    if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
    return Cmd_SealUpdateHeader(record, plain, sealed);
  }

 private:
  std::uint32_t handle_;
};

}  // namespace

std::uint32_t Pkt_MakeUpdatePacketFromMother(std::uint32_t handle, const std::uint8_t* hardwareId,
                                             std::uint32_t function, std::uint32_t kind,
                                             std::uint16_t fileId, std::int32_t offset,
                                             const std::uint8_t* data, std::int32_t length,
                                             const ResolvedExeFile* executables,
                                             std::uint8_t* output, std::uint32_t& outputLength) {
  const PacketRequest request{hardwareId, function, kind,   fileId,
                              offset,     data,     length, executables};
  MotherHeaderSealer sealer(handle);
  return Pkt_MakePackets(request, sealer, Pkt_Clock(), output, outputLength);
}

}  // namespace devlib
