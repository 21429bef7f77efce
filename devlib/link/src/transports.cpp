// Which transport carries a record's exchanges, and the transmit entries over the choke point.
#include "devlib/link/failure_log.h"
#include "devlib/link/handshake.h"
#include "devlib/link/secure_exchange.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "devlib/link/wire_transport.h"

namespace devlib {

namespace {
// While set, every transport kind resolves to this one, HID and card alike.
WireTransport* g_transportForTesting = nullptr;
}  // namespace

// The transport is not owned, and passing null restores the real transports.
void Link_SetTransportForTesting(WireTransport* transport) { g_transportForTesting = transport; }

WireTransport* Link_TransportOf(std::uint16_t kind) {
  // The override comes before the kind check, so even an unknown kind gets the test transport.
  if (g_transportForTesting != nullptr) return g_transportForTesting;
  switch (kind) {
    case kTransportHid:
      return &Link_HidTransport();
    case kTransportCard:
      return &Link_CardTransport();
    default:
      // The transmit entries below ask only for the two kinds that never give null.
      return nullptr;
  }
}

std::uint32_t Link_TransmitCcid(DeviceRecord* record, CommandBlock& block) {
  // Every card command is sealed whatever its instruction, so its channel key must already be in
  // the card session table.
  return Link_SecureExchange(record, block, *Link_TransportOf(kTransportCard),
                             ChannelMode::kSealed);
}

std::uint32_t Link_TransmitHid(DeviceRecord* record, CommandBlock& block) {
  // The HID handshake travels through the transmit path in the clear.
  const ChannelMode mode = block.ins == kHandshakeIns ? ChannelMode::kPlain : ChannelMode::kSealed;
  // Any command other than the handshake needs a HID session key for the record's handle.
  return Link_SecureExchange(record, block, *Link_TransportOf(kTransportHid), mode);
}

std::uint32_t Link_Transmit(DeviceRecord* record, CommandBlock& block) {
  // The record must be non-null, because its transport is read before anything else.
  switch (record->transport) {
    case kTransportHid:
      return Link_TransmitHid(record, block);
    case kTransportCard:
      return Link_TransmitCcid(record, block);
    default:
      // An unknown transport is logged and refused, and nothing is sent.
      return Link_Fail(__func__, DEV_ERR_INVALID_PARAM, "record with transport %u",
                       static_cast<unsigned>(record->transport));
  }
}

}  // namespace devlib
