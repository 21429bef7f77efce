#include "packet_maker.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "devlib/crypto/rc4.h"
#include "devlib/crypto/secret.h"
#include "devlib/link/failure_log.h"
#include "devlib/link/status.h"

namespace devlib {
namespace {

constexpr std::uint32_t kExeEntrySize = sizeof(ExeFileInfo);

void PutU32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

// Exact data length of function 2 for a key kind; 0 for kinds that take any length.
std::uint32_t KeyFileSize(std::uint32_t kind) {
  switch (kind) {
    case kFileTypeRsaPrivateKey:
      return sizeof(RsaPrivateKey);
    case kFileTypeEccPrivateKey:
      return sizeof(EccPrivateKey);
    case kFileTypeKey:
      return kSymmetricKeySize;
    default:
      return 0;
  }
}

bool HasData(const PacketRequest& r, std::uint32_t need) {
  return r.data != nullptr && r.length >= 0 && static_cast<std::uint32_t>(r.length) >= need;
}

std::uint32_t CheckExecutables(const PacketRequest& r) {
  const std::uint32_t count =
      r.length > 0 ? static_cast<std::uint32_t>(r.length) / kExeEntrySize : 0;
  if (count == 0 || count > kExeListMax || r.executables == nullptr) return DEV_ERR_INVALID_PARAM;
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const ResolvedExeFile& entry = r.executables[i];
    const std::uint32_t size = entry.info.wFileSize;
    if (total > 0xFFFF) return DEV_ERR_BUFFER;  // this image's offset would not fit 16 bits
    if (size > entry.imageLength || (size > 0 && entry.image == nullptr)) {
      return DEV_ERR_INVALID_PARAM;
    }
    total += size;  // at most 64 x 0xFFFF: no overflow
  }
  if (total == 0) return DEV_ERR_INVALID_PARAM;
  if (total > kPacketImagesMax) return DEV_ERR_BUFFER;
  return DEV_OK;
}

// Wipes the plaintext header (which holds the packet key) and payload when the call ends.
class PacketWriter {
 public:
  PacketWriter(const PacketRequest& r, HeaderSealer& sealer, PacketClock& clock,
               std::uint8_t* output, std::uint32_t capacity)
      : sealer_(sealer), clock_(clock), output_(output), capacity_(capacity) {
    std::memset(&header_, 0, sizeof header_);
    std::memset(payload_, 0, sizeof payload_);
    if (r.hardwareId != nullptr) {
      std::memcpy(header_.hardwareId, r.hardwareId, kHardwareIdSize);
    } else {
      std::memset(header_.hardwareId, 0xFF, kHardwareIdSize);
    }
    header_.function = static_cast<std::uint16_t>(r.function);
    header_.kind = static_cast<std::uint16_t>(r.kind);
    header_.fileId = r.fileId;
  }
  ~PacketWriter() {
    WipeSecret(&header_, sizeof header_);
    WipeSecret(payload_, sizeof payload_);
  }
  PacketWriter(const PacketWriter&) = delete;
  PacketWriter& operator=(const PacketWriter&) = delete;

  UpdatePacketHeader& Header() { return header_; }
  std::uint32_t Now() { return clock_.UtcNow(); }
  std::uint32_t Written() const { return written_; }
  bool HasRoom() const { return output_ != nullptr && capacity_ / kPacketSize > written_; }

  // Time stamp for the next packet, then the interval that keeps stamps apart.
  void NewStamp() {
    header_.timeStamp = clock_.UtcNow();
    clock_.Sleep(kPacketIntervalMs);
  }

  // Seals the header with `length` payload bytes (0: a packet without payload) and writes the
  // packet behind those already written. The caller has set the offset field.
  std::uint32_t Seal(const std::uint8_t* payload, std::uint32_t length) {
    if (!HasRoom()) return DEV_ERR_BUFFER;
    std::memset(payload_, 0, sizeof payload_);
    std::memset(header_.packetKey, 0, sizeof header_.packetKey);
    header_.byteSum = 0;
    header_.payloadLength = static_cast<std::uint16_t>(length);
    if (length > 0) {
      std::memcpy(payload_, payload, length);
      if (!Pkt_RandomKey(header_.packetKey)) {
        return Link_Fail(__func__, DEV_ERR_UNKNOWN, "no random packet key");
      }
      std::uint32_t sum = 0;
      for (std::uint32_t k = 0; k < length; ++k) sum += payload_[k];
      header_.byteSum = sum;
      Secret<Rc4State> state;
      Rc4_Init(state.get(), kPacketKeySize, header_.packetKey);
      Rc4_Crypt(state.get(), static_cast<std::int32_t>(length), payload_, payload_);
    }
    std::uint8_t sealed[kPacketHeaderSize];
    const std::uint32_t status =
        sealer_.Seal(reinterpret_cast<const std::uint8_t*>(&header_), sealed);
    if (status != DEV_OK) return status;
    std::uint8_t* slot = output_ + static_cast<std::size_t>(written_) * kPacketSize;
    std::memcpy(slot, sealed, kPacketHeaderSize);
    std::memcpy(slot + kPacketHeaderSize, payload_, kPacketPayloadSize);
    ++written_;
    return DEV_OK;
  }

 private:
  HeaderSealer& sealer_;
  PacketClock& clock_;
  std::uint8_t* output_;
  std::uint32_t capacity_;
  std::uint32_t written_ = 0;
  UpdatePacketHeader header_;
  std::uint8_t payload_[kPacketPayloadSize];
};

// Functions 1, 3, 4, 5, 7 and 8: one packet without payload.
std::uint32_t MakeSinglePacket(const PacketRequest& r, PacketWriter& writer) {
  std::uint8_t* op = writer.Header().operationData;
  switch (r.function) {
    case kPktCreateFile:
      std::memcpy(op, r.data, Pkt_AttributeSize(r.kind));
      break;
    case kPktSetRights:
      std::memcpy(op, r.data, Pkt_LicenceSize(r.kind));
      if (r.kind == 2 || r.kind == 3) {
        if (op[4] != 1) op[6] = 0;  // the reset flag holds only for bPriv 1
        PutU32(op + 8, writer.Now());
      }
      break;
    case kPktValueAndTime:
      std::memcpy(op, r.data, 4);
      PutU32(op + 4, writer.Now());
      break;
    case kPktTime:
      PutU32(op, writer.Now());
      break;
    case kPktValue:
      std::memcpy(op, r.data, 4);
      break;
    default:  // function 3: no operation data
      break;
  }
  return writer.Seal(nullptr, 0);
}

std::uint32_t MakeFilePackets(const PacketRequest& r, PacketWriter& writer) {
  const std::uint32_t length = static_cast<std::uint32_t>(r.length);
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t chunk = std::min(length - done, kPacketPayloadSize);
    writer.Header().offset =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(r.offset) + done);
    const std::uint32_t status = writer.Seal(r.data + done, chunk);
    if (status != DEV_OK) return status;
    done += chunk;
    writer.NewStamp();
  }
  return DEV_OK;
}

std::uint32_t MakeExecutablePackets(const PacketRequest& r, PacketWriter& writer) {
  const std::uint32_t count = static_cast<std::uint32_t>(r.length) / kExeEntrySize;
  ExeDirectory directory;
  std::memset(&directory, 0xFF, sizeof directory);
  std::vector<std::uint8_t> images;
  try {
    images.reserve(kPacketImagesMax);
  } catch (const std::bad_alloc&) {
    return DEV_ERR_BUFFER;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const ResolvedExeFile& entry = r.executables[i];
    directory.entries[i].fileId = entry.info.wFileID;
    directory.entries[i].callLimit = entry.info.bCallLimit;
    directory.entries[i].offset = static_cast<std::uint16_t>(images.size());
    directory.entries[i].storedSize = entry.info.wFileSize;  // sizes travel unrounded here
    images.insert(images.end(), entry.image, entry.image + entry.info.wFileSize);
  }

  UpdatePacketHeader& header = writer.Header();
  header.sequence = kPktSequenceFirst;
  std::uint32_t status = writer.Seal(nullptr, 0);
  if (status != DEV_OK) return status;

  header.sequence = kPktSequenceNext;
  const std::uint32_t total = static_cast<std::uint32_t>(images.size());
  for (std::uint32_t done = 0; done < total;) {
    const std::uint32_t chunk = std::min(total - done, kPacketPayloadSize);
    if (!writer.HasRoom()) return DEV_ERR_BUFFER;
    writer.NewStamp();
    header.offset = static_cast<std::uint16_t>(done);
    status = writer.Seal(images.data() + done, chunk);
    if (status != DEV_OK) return status;
    done += chunk;
  }
  std::vector<std::uint8_t>().swap(images);

  // The offset field keeps the last data packet's value.
  header.sequence = kPktSequenceLast;
  if (!writer.HasRoom()) return DEV_ERR_BUFFER;
  writer.NewStamp();
  return writer.Seal(reinterpret_cast<const std::uint8_t*>(&directory), sizeof directory);
}

}  // namespace

std::uint32_t Pkt_AttributeSize(std::uint32_t kind) {
  // A created file's attribute record is the one the file-creation command sends.
  return static_cast<std::uint32_t>(FileAttributeSize(kind));
}

std::uint32_t Pkt_LicenceSize(std::uint32_t kind) {
  switch (kind) {
    case kFileTypeData:
      return sizeof(DataLic);
    case kFileTypeRsaPrivateKey:
    case kFileTypeEccPrivateKey:
      return sizeof(PriKeyLic);
    case kFileTypeKey:
      return sizeof(KeyLic);
    case kFileTypeExecutable:
      return sizeof(ExeLic);
    default:
      return 0;
  }
}

std::uint32_t Pkt_CheckRequest(const PacketRequest& r) {
  switch (r.function) {
    case kPktCreateFile: {
      const std::uint32_t size = Pkt_AttributeSize(r.kind);
      return size != 0 && HasData(r, size) ? DEV_OK : DEV_ERR_INVALID_PARAM;
    }
    case kPktWriteFile: {
      if (r.length <= 0) return DEV_OK;  // no packet
      const std::uint32_t exact = KeyFileSize(r.kind);
      if (exact != 0 && static_cast<std::uint32_t>(r.length) != exact) return DEV_ERR_INVALID_PARAM;
      if (r.data == nullptr || r.offset < 0) return DEV_ERR_INVALID_PARAM;
      // Offsets travel in 16 bits: a write past them would wrap onto the file's start.
      if (static_cast<std::uint64_t>(r.offset) + static_cast<std::uint64_t>(r.length) > kFileSpan) {
        return DEV_ERR_INVALID_PARAM;
      }
      return DEV_OK;
    }
    case kPktFunction3:
    case kPktTime:
      return DEV_OK;
    case kPktSetRights: {
      const std::uint32_t size = Pkt_LicenceSize(r.kind);
      return size != 0 && HasData(r, size) ? DEV_OK : DEV_ERR_INVALID_PARAM;
    }
    case kPktValueAndTime:
    case kPktValue:
      return HasData(r, 4) ? DEV_OK : DEV_ERR_INVALID_PARAM;
    case kPktExecutables:
      return CheckExecutables(r);
    default:
      return DEV_ERR_INVALID_PARAM;
  }
}

std::uint32_t Pkt_MakePackets(const PacketRequest& r, HeaderSealer& sealer, PacketClock& clock,
                              std::uint8_t* output, std::uint32_t& outputLength) {
  std::uint32_t status = Pkt_CheckRequest(r);
  if (status != DEV_OK) return status;
  if (r.function == kPktWriteFile && r.length <= 0) {
    outputLength = 0;
    return DEV_OK;
  }
  PacketWriter writer(r, sealer, clock, output, outputLength);
  writer.NewStamp();
  switch (r.function) {
    case kPktWriteFile:
      status = MakeFilePackets(r, writer);
      break;
    case kPktExecutables:
      status = MakeExecutablePackets(r, writer);
      break;
    default:
      status = MakeSinglePacket(r, writer);
      break;
  }
  if (status == DEV_OK) outputLength = writer.Written() * kPacketSize;
  return status;
}

}  // namespace devlib
