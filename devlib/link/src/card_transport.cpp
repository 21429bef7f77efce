// Smart-card transport: the whole wire form of a block in one T=1 exchange. The reply ends in
// the status word, SW1 then SW2.
#include "card_io.h"
#include "devlib/link/failure_log.h"
#include "devlib/link/handshake.h"
#include "devlib/link/status.h"
#include "devlib/link/wire_transport.h"

namespace devlib {
namespace {

constexpr TransportRules kCardRules = {
    "smart card",
    kTransportCard,
    kCardChallengeFill,
    DEV_ERR_COMM,  // no channel key for the link
    true,          // a failed transfer is tried once more after a reconnect
    true,          // an error status carries no reply data
    0,             // every sealed reply body has the length field
    0x6C00,        // a bare 0x6C00 closes the link
};

class CardTransport final : public WireTransport {
 public:
  const TransportRules& rules() const override { return kCardRules; }

  WireResult Exchange(DeviceRecord& record, const std::uint8_t* wire, std::size_t wireLength,
                      std::uint8_t* reply) override {
    WireResult result;
    std::size_t received = kWireReplySize;
    const card_io::CardStatus status =
        card_io::Transmit(record.cardHandle, wire, wireLength, reply, &received);
    if (status != card_io::kCardSuccess) {
      result.status = DEV_ERR_COMM;
      result.linkLost = true;
      result.failedCall = "SCardTransmit";
      result.callStatus = status;
      return result;
    }
    result.replyLength = received;
    if (received >= 2) {
      result.statusWord =
          static_cast<std::uint16_t>(reply[received - 2] << 8 | reply[received - 1]);
    }
    return result;
  }

  bool Reconnect(DeviceRecord& record) override {
    const card_io::CardStatus status = card_io::Reconnect(record.cardHandle);
    if (status == card_io::kCardSuccess) return true;
    Link_Note("SCardReconnect", "card 0x%lX: 0x%lX", static_cast<long>(record.cardHandle), status);
    return false;
  }
};

}  // namespace

WireTransport& Link_CardTransport() {
  static CardTransport transport;
  return transport;
}

}  // namespace devlib
