#include "host_packets.h"

#include <cstring>

#include "devlib/pkt/update_packet.h"
#include "fake_packet_clock.h"

namespace keysim::testkit {
namespace {

constexpr std::uint32_t kRoom = 80 * devlib::kPacketSize;

template <typename Make>
HostPackets Run(const HostPacketRequest& r, Make make) {
  // Stamps go on rising from call to call, as on a real clock.
  static std::uint32_t start = 1700000000u;
  pkttest::FakePacketClock clock(start);
  std::vector<devlib::ResolvedExeFile> exes;
  for (const HostExe& e : r.executables) {
    devlib::ResolvedExeFile f{};
    f.info.wFileSize = static_cast<std::uint16_t>(e.image.size());
    f.info.wFileID = e.fileId;
    f.info.bCallLimit = e.callLimit;
    f.image = e.image.data();
    f.imageLength = static_cast<std::uint32_t>(e.image.size());
    exes.push_back(f);
  }
  const std::int32_t length = r.executables.empty() ? static_cast<std::int32_t>(r.data.size())
                                                    : static_cast<std::int32_t>(12 * exes.size());
  HostPackets out;
  out.packets.resize(kRoom);
  std::uint32_t outLength = kRoom;
  out.status = make(r, length, exes.empty() ? nullptr : exes.data(), out.packets.data(), outLength);
  out.packets.resize(out.status == 0 ? outLength : 0);
  start = clock.UtcNow() + 1;
  return out;
}

}  // namespace

HostPackets MakeHostPackets(const HostPacketRequest& request, const std::uint8_t* publicKey) {
  devlib::RsaPublicKey key;
  std::memcpy(&key, publicKey, sizeof key);
  return Run(request, [&](const HostPacketRequest& r, std::int32_t length,
                          const devlib::ResolvedExeFile* exes, std::uint8_t* out,
                          std::uint32_t& outLength) {
    return devlib::Pkt_MakeUpdatePacket(1, r.hardwareId.data(), r.function, r.kind, r.fileId,
                                        r.offset, r.data.data(), length, exes, key, out, outLength);
  });
}

HostPackets MakeMotherPackets(const HostPacketRequest& request, std::uint32_t handle) {
  return Run(request, [&](const HostPacketRequest& r, std::int32_t length,
                          const devlib::ResolvedExeFile* exes, std::uint8_t* out,
                          std::uint32_t& outLength) {
    return devlib::Pkt_MakeUpdatePacketFromMother(handle, r.hardwareId.data(), r.function, r.kind,
                                                  r.fileId, r.offset, r.data.data(), length, exes,
                                                  out, outLength);
  });
}

}  // namespace keysim::testkit
