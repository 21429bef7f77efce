#include <cstring>

#include "devlib/link/command_block.h"
#include "devlib/link/device_record.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "packet_maker.h"

namespace devlib {
namespace {

constexpr std::uint8_t kUpdateIns = 0x61;
constexpr std::uint16_t kSealHeaderP1P2 = 0;

// Has the open mother key seal each header in one exchange. The handle is looked up again
// for every exchange: the key may have been closed while the call slept.
class MotherHeaderSealer final : public HeaderSealer {
 public:
  explicit MotherHeaderSealer(std::uint32_t handle) : handle_(handle) {}
  std::uint32_t Seal(const std::uint8_t* plain, std::uint8_t* sealed) override {
    DeviceRecord* record = Link_FindRecord(handle_);
    if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
    CommandBlock block;
    CommandBlock_Fill(block, kUpdateIns, kSealHeaderP1P2, 0, plain, kPacketHeaderSize);
    std::uint32_t status = Link_Transmit(record, block);
    // Fewer bytes would leave part of the header unsealed; more are not a sealed header.
    if (status == DEV_OK && block.replyLength != kPacketHeaderSize) status = DEV_ERR_LENGTH;
    if (status == DEV_OK) std::memcpy(sealed, block.data, kPacketHeaderSize);
    explicit_bzero(&block, sizeof block);
    return status;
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
