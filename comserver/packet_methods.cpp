// The update-packet methods: packets made on the host (sealed by an update key or by an open
// mother key) and packets applied to the key. Each adapts its texts to one or two device
// library entries and holds nothing between calls.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "devlib/device_api.h"
#include "exe_list.h"
#include "image_store.h"
#include "method_support.h"
#include "text_forms.h"
#include "winlayer/debug_output.h"
#include "zelctl_object.h"

using namespace zelctl;

namespace {

// No packet call makes more packets than the library's bounds allow (a 64 KiB write or 64 KiB
// of executables), so a caller's larger output length never needs more memory than this.
constexpr std::uint32_t kPacketOutputMax =
    devlib::kPacketSize *
    ((std::max(devlib::kFileSpan, devlib::kPacketImagesMax) + devlib::kPacketPayloadSize - 1) /
         devlib::kPacketPayloadSize +
     2);

// The 4-byte value record of packet functions 5 and 8: the first data byte as a u32.
std::array<std::uint8_t, 4> ValueRecord(const EntryBytes& data) {
  return {data.size() > 0 ? data.data()[0] : std::uint8_t(0), 0, 0, 0};
}

// What both packet makers share; `make` calls the entry point once with the given function
// arguments and the output.
struct PacketRequest {
  std::string hardwareId;
  UINT uiFunc;
  UINT uiFileType;
  USHORT wFileID;
  UINT uiOffset;
  BSTR bsBuffer;
  UINT DataLen;
};

using PacketCall = std::function<std::uint32_t(
    const char* hardwareId, std::uint32_t function, std::uint32_t kind, std::uint16_t fileId,
    std::int32_t offset, const std::uint8_t* data, std::int32_t len,
    const devlib::ResolvedExeFile* executables, std::uint8_t* output, std::uint32_t* capacity)>;

// What MakePackets did. Refused: no call was made, status says why. Else status is that of
// the last call and length the caller's output length as the calls left it: the builders
// write it only for packets made, so it stays the caller's DataLen (not the bounded
// allocation) when none were.
struct Packets {
  bool refused = false;
  std::uint32_t status = kStatusOk;
  std::unique_ptr<EntryBytes> output;
  std::uint32_t length = 0;
};

Packets Refused(std::uint32_t status) {
  Packets packets;
  packets.refused = true;
  packets.status = status;
  return packets;
}

Packets MakePackets(const PacketRequest& request, const PacketCall& call) {
  const EntryBytes data = DecodedArgument(request.bsBuffer);
  const char* hardwareId = request.hardwareId.empty() ? nullptr : request.hardwareId.c_str();
  if (request.uiFunc == devlib::kPktValueAndTime && data.size() < 4) {
    return Refused(kStatusInvalidParam);
  }
  ResolvedExeList executables;
  if (request.uiFunc == devlib::kPktExecutables) {
    // Image references become image locations; an unknown or edited entry goes no further.
    const std::size_t count = data.size() / kExeListEntrySize;
    if (count > 0 && !ResolveExeList(data.vector(), count, ImageStore::Process(), executables)) {
      return Refused(kStatusInvalidParam);
    }
  }
  Packets packets;
  // The caller's length, bounded by what any call can fill.
  std::uint32_t capacity = std::min(request.DataLen, kPacketOutputMax);
  packets.output = std::make_unique<EntryBytes>(capacity);
  packets.length = request.DataLen;
  const auto make = [&](std::uint32_t function, std::uint32_t kind, std::uint16_t fileId,
                        std::int32_t offset, const std::uint8_t* bytes, std::int32_t count,
                        const devlib::ResolvedExeFile* files) {
    const std::uint32_t given = capacity;
    packets.status = call(hardwareId, function, kind, fileId, offset, bytes, count, files,
                          packets.output->data(), &capacity);
    if (packets.status == kStatusOk || capacity != given) packets.length = capacity;
  };

  switch (request.uiFunc) {
    case devlib::kPktValueAndTime: {
      auto value = ValueRecord(data);
      make(devlib::kPktValueAndTime, 0, 0, 0, value.data(), 4, nullptr);
      // The second call's packets replace the first's, within the capacity the first left.
      make(devlib::kPktValueAndTime, request.uiFileType, request.wFileID,
           std::int32_t(request.uiOffset), data.data(), 4, nullptr);
      break;
    }
    case devlib::kPktValue: {
      auto value = ValueRecord(data);
      make(devlib::kPktValue, 0, 0, 0, value.data(), 4, nullptr);
      break;
    }
    default:
      make(request.uiFunc, request.uiFileType, request.wFileID, std::int32_t(request.uiOffset),
           data.data(), data.length(),
           executables.files.empty() ? nullptr : executables.files.data());
      break;
  }
  return packets;
}

// Makes the packets and answers them as text; with writeLength, the output length as the last
// call left it also goes to the debug output, whatever the status.
HRESULT AnswerPackets(const PacketRequest& request, const PacketCall& call, bool writeLength,
                      BSTR* bsOutData) {
  const Packets packets = MakePackets(request, call);
  if (packets.refused) return ReturnText(StatusText(packets.status), bsOutData);
  if (writeLength) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", std::int32_t(packets.length));
    OutputDebugStringA(text);
  }
  return ReturnBase64OrStatus(packets.status, packets.output->data(),
                              std::min<std::size_t>(packets.length, packets.output->size()),
                              bsOutData);
}

}  // namespace

HRESULT CQuorinZelInterface::Zel_MakeUpdatePacket(UINT handle, BSTR bsHID, UINT uiFunc,
                                                  UINT uiFileType, USHORT wFileID, UINT uiOffset,
                                                  BSTR bsBuffer, BSTR bsUpRSAPubKey, UINT DataLen,
                                                  BSTR* bsOutData) {
  return Guarded([&] {
    const EntryBytes keyBytes = DecodedArgument(bsUpRSAPubKey);
    devlib::RsaPublicKey key{};
    if (keyBytes.size() < sizeof key) return ReturnText(StatusText(kStatusInvalidParam), bsOutData);
    std::memcpy(&key, keyBytes.data(), sizeof key);

    const PacketRequest request{NarrowText(bsHID), uiFunc,   uiFileType, wFileID,
                                uiOffset,          bsBuffer, DataLen};
    return AnswerPackets(
        request,
        [&](const char* hid, std::uint32_t function, std::uint32_t kind, std::uint16_t fileId,
            std::int32_t offset, const std::uint8_t* data, std::int32_t len,
            const devlib::ResolvedExeFile* executables, std::uint8_t* out,
            std::uint32_t* outLength) {
          return devlib::Dev_MakeUpdatePacket(handle, hid, function, kind, fileId, offset, data,
                                              len, executables, &key, out, outLength);
        },
        true, bsOutData);
  });
}

HRESULT CQuorinZelInterface::Zel_MakeUpdatePacketFromMother(UINT handle, BSTR bsHID, UINT uiFunc,
                                                            UINT uiFileType, USHORT wFileID,
                                                            UINT uiOffset, BSTR bsBuffer,
                                                            UINT DataLen, BSTR* bsOutData) {
  return Guarded([&] {
    const PacketRequest request{NarrowText(bsHID), uiFunc,   uiFileType, wFileID,
                                uiOffset,          bsBuffer, DataLen};
    // The mother key seals the headers; no length goes to the debug output.
    return AnswerPackets(
        request,
        [&](const char* hid, std::uint32_t function, std::uint32_t kind, std::uint16_t fileId,
            std::int32_t offset, const std::uint8_t* data, std::int32_t len,
            const devlib::ResolvedExeFile* executables, std::uint8_t* out,
            std::uint32_t* outLength) {
          return devlib::Dev_MakeUpdatePacketFromMother(handle, hid, function, kind, fileId, offset,
                                                        data, len, executables, out, outLength);
        },
        false, bsOutData);
  });
}

HRESULT CQuorinZelInterface::Zel_Update(UINT handle, BSTR bsUpdateData, UINT* pRetVal) {
  return Guarded([&] {
    const EntryBytes packets = DecodedArgument(bsUpdateData);
    return ReturnStatus(devlib::Dev_Update(handle, packets.data(), packets.length()), pRetVal);
  });
}
