// Cost of a command builder per call, against bare link round trips of the same sizes, in the
// same run:
// - "builder+channel": the builder over the real channel (locks, cipher, reply opening) with a
//   transport that answers at once with replies sealed in advance: what building and the
//   channel cost without any I/O;
// - "over HID": the builder over the simulated HID key, each command answered with a reply of
//   fixed length;
// - "link": blocks of the same Lc sent with Link_Transmit to the same key, with replies of the
//   same lengths (the reference).
// "ratio" is over HID / link: near 1 means the builder adds nothing worth noticing to the
// exchanges it makes; "share" is builder+channel / link.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "devlib/cmd/commands.h"
#include "devlib/link/command_block.h"
#include "devlib/link/device_record.h"
#include "devlib/link/discovery.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "devlib/link/wire_transport.h"
#include "key_side_cipher.h"
#include "keysim/hid_device.h"
#include "keysim/simulated_key.h"
#include "pcsc_support.h"
#include "winlayer/hid_backend.h"

namespace devlib {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kSizedIns = 0x7E;  // reference: replies with P3 bytes

struct ExchangeSize {
  std::size_t lc;
  std::size_t reply;
};

struct Case {
  const char* name;
  std::uint8_t ins;                     // the command the key answers ...
  std::size_t reply;                    // ... with this many bytes
  std::vector<ExchangeSize> exchanges;  // what one builder call puts on the link
  std::function<std::uint32_t(DeviceRecord*)> call;
};

constexpr std::size_t kAsAsked = static_cast<std::size_t>(-1);  // the read header's length

void Answer(keysim::SimulatedKey& key, std::uint8_t ins, std::size_t reply) {
  key.WithModel([ins, reply](keysim::KeyModel& model) {
    model.SetHandler(ins, [reply](keysim::KeyModel&, const keysim::Command& c) {
      std::size_t n = reply;
      if (n == kAsAsked) n = c.data.size() >= 6 ? (c.data[4] | c.data[5] << 8) : 0;
      return keysim::Reply::Ok(Bytes(n, 0x5A));
    });
  });
}

// Answers every exchange at once, in turn, with replies sealed in advance for an open record of
// its own, so that a call costs only the builder's and the channel's work.
class CannedKey final : public WireTransport {
 public:
  CannedKey() {
    DeviceRecord entry{};
    entry.transport = kTransportHid;
    entry.hidHandle = reinterpret_cast<HANDLE>(kOsHandle);
    if (Link_NewRecord(entry, &handle_) == nullptr || !Link_AddHidSession(kOsHandle, kKey)) {
      throw std::runtime_error("cannot open the canned key's record");
    }
  }
  ~CannedKey() override { Link_Close(Link_FindRecord(handle_)); }

  void Load(const std::vector<ExchangeSize>& exchanges) {
    replies_.clear();
    next_ = 0;
    for (const ExchangeSize& e : exchanges) {
      Bytes reply;
      if (e.reply > 0) reply = keyside::SealedBody(Bytes(e.reply, 0x5A), e.reply, kKey);
      reply.push_back(0x00);  // status word 0x9000, low byte first
      reply.push_back(0x90);
      replies_.push_back(reply);
    }
  }
  DeviceRecord* Record() const { return Link_FindRecord(handle_); }

  const TransportRules& rules() const override { return Link_HidTransport().rules(); }
  WireResult Exchange(DeviceRecord&, const std::uint8_t*, std::size_t,
                      std::uint8_t* reply) override {
    const Bytes& canned = replies_[next_++ % replies_.size()];
    std::memcpy(reply, canned.data(), canned.size());
    WireResult result;
    result.replyLength = canned.size();
    result.statusWord = 0x9000;
    return result;
  }

 private:
  static constexpr std::intptr_t kOsHandle = 0x7E570001;
  static constexpr std::uint8_t kKey[8] = {0x31, 0x38, 0x3F, 0x46, 0x4D, 0x54, 0x5B, 0x62};
  std::vector<Bytes> replies_;
  std::size_t next_ = 0;
  std::uint32_t handle_ = 0;
};

template <typename F>
double SecondsPerCall(int rounds, F&& f) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    if (!f()) throw std::runtime_error("exchange failed");
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

std::vector<Case> Cases(Bytes& buffer, Bytes& area, RsaPrivateKey& rsa,
                        std::vector<ResolvedExeFile>& exe) {
  return {
      {"GenRandom 128",
       0x12,
       128,
       {{0, 128}},
       [&](DeviceRecord* r) { return Cmd_GenRandom(r, 128, buffer.data()); }},
      {"ReadFile 1018",
       0x31,
       kAsAsked,
       {{6, 1018}},
       [&](DeviceRecord* r) { return Cmd_ReadFile(r, 0x1001, 0, buffer.data(), 1018); }},
      {"ReadData 8192",
       0x31,
       kAsAsked,
       {{6, 1018},
        {6, 1018},
        {6, 1018},
        {6, 1018},
        {6, 1018},
        {6, 1018},
        {6, 1018},
        {6, 1018},
        {6, 48}},
       [&](DeviceRecord* r) { return Cmd_ReadData(r, 0, area.data(), 8192); }},
      {"WriteFile 1018",
       0x32,
       0,
       {{1024, 0}},
       [&](DeviceRecord* r) { return Cmd_WriteFile(r, 1, 0x1001, 0, buffer.data(), 1018); }},
      {"HASH on key 1024",
       0x86,
       32,
       {{1024, 32}},
       [&](DeviceRecord* r) {
         return Cmd_HASH(r, kHashOnKey, buffer.data(), 1024, buffer.data() + 1024);
       }},
      {"RsaPri 128",
       0x41,
       128,
       {{128, 128}},
       [&](DeviceRecord* r) {
         std::uint32_t length = 256;
         return Cmd_RsaPri(r, 0x4001, 1, buffer.data(), 128, buffer.data() + 1024, &length);
       }},
      {"RsaGenPubPriKey",
       0x40,
       520,
       {{0, 520}},
       [&](DeviceRecord* r) {
         RsaPublicKey pub;
         // The simulated reply is not a key of a known length: the builder still does all
         // its work and reports DEV_ERR_LENGTH.
         return Cmd_RsaGenPubPriKey(r, 0x4001, &pub, &rsa) == DEV_ERR_LENGTH ? DEV_OK
                                                                             : DEV_ERR_UNKNOWN;
       }},
      {"DownloadExeFile 1 KiB",
       0x49,
       0,
       {{0, 0}, {1024, 0}, {512, 0}},
       [&](DeviceRecord* r) { return Cmd_DownloadExeFile(r, exe.data(), 1); }},
  };
}

}  // namespace
}  // namespace devlib

int main() {
  using namespace devlib;
  std::unique_ptr<keysim::testkit::PcscdLock> lock;
  try {
    lock = std::make_unique<keysim::testkit::PcscdLock>();
  } catch (const std::exception& e) {
    std::printf("pcscd: %s\n", e.what());
  }
  auto key = std::make_shared<keysim::SimulatedKey>();
  key->WithModel([](keysim::KeyModel& model) {
    model.SetHandler(kSizedIns, [](keysim::KeyModel&, const keysim::Command& c) {
      return keysim::Reply::Ok(Bytes(c.p3, 0xA5));
    });
  });
  auto backend = std::make_shared<keysim::SimHidBackend>();
  backend->AddKey(key);
  winlayer::hid::SetHidBackendForTesting(backend);

  std::uint32_t count = 0, handle = 0;
  std::int32_t index = -1;
  if (Link_Enum(nullptr, &count) == DEV_OK) {
    const DeviceList& list = Link_DeviceList();
    for (std::uint32_t i = 0; i < list.count; ++i) {
      if (list.entries[i].transport == kTransportHid) index = static_cast<std::int32_t>(i);
    }
  }
  if (index < 0 || Link_Open(&handle, index) != DEV_OK) {
    std::printf("simulated HID key not reachable\n");
    return 1;
  }

  Bytes buffer(2048, 0x33), area(8192), image(1024, 0x44);
  RsaPrivateKey rsa{};
  std::vector<ResolvedExeFile> exe(1);
  exe[0].info.wFileSize = 1024;
  exe[0].info.wFileID = 1;
  exe[0].image = image.data();
  exe[0].imageLength = 1024;
  constexpr int kRuns = 7, kRounds = 200;
  CannedKey canned;
  std::printf("%-22s %16s %10s %8s %6s %6s\n", "builder", "builder+channel", "over HID", "link",
              "ratio", "share");
  std::printf("%-22s %16s %10s %8s\n", "", "us/call", "us/call", "us");
  int failures = 0;
  for (const auto& c : Cases(buffer, area, rsa, exe)) {
    Answer(*key, c.ins, c.reply);
    try {
      const Bytes data(1024, 0x5A);
      const auto viaBuilder = [&] { return c.call(Link_FindRecord(handle)) == DEV_OK; };
      const auto viaLink = [&] {
        for (const ExchangeSize& e : c.exchanges) {
          CommandBlock block;
          CommandBlock_Fill(block, kSizedIns, 0, static_cast<std::uint16_t>(e.reply), data.data(),
                            e.lc);
          if (Link_Transmit(Link_FindRecord(handle), block) != DEV_OK ||
              block.replyLength != e.reply) {
            return false;
          }
        }
        return true;
      };
      // Alternating runs, the best of each: the machine is shared, so the least disturbed run
      // is the fairest figure.
      canned.Load(c.exchanges);
      const auto viaCanned = [&] {
        Link_SetTransportForTesting(&canned);
        const bool ok = c.call(canned.Record()) == DEV_OK;
        Link_SetTransportForTesting(nullptr);
        return ok;
      };
      double alone = 1e9, builder = 1e9, link = 1e9;
      for (int run = 0; run < kRuns; ++run) {
        alone = std::min(alone, SecondsPerCall(kRounds, viaCanned));
        builder = std::min(builder, SecondsPerCall(kRounds, viaBuilder));
        link = std::min(link, SecondsPerCall(kRounds, viaLink));
      }
      std::printf("%-22s %16.2f %10.1f %8.1f %6.2f %5.1f%%\n", c.name, alone * 1e6, builder * 1e6,
                  link * 1e6, builder / link, 100.0 * alone / link);
    } catch (const std::exception& e) {
      std::printf("%-22s %s\n", c.name, e.what());
      ++failures;
    }
  }
  Link_Close(Link_FindRecord(handle));
  winlayer::hid::SetHidBackendForTesting(nullptr);
  return failures == 0 ? 0 : 1;
}
