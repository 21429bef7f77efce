// Whatever a key answers, no builder writes outside the caller's buffers. Input: a builder
// selector, a status selector, then the reply data given to every command of the builder.
// Every output is a heap block of exactly its documented size, so the sanitizers see any write
// beyond it.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "devlib/cmd/commands.h"
#include "devlib/link/status.h"
#include "fake_key_transport.h"

namespace {

using devlib::DeviceRecord;
using Bytes = std::vector<std::uint8_t>;

// Allocates exactly N bytes on the heap. A temporary made inside a builder call is freed only
// after that call returns, so any write past N reaches the sanitizer.
template <std::size_t N>
std::unique_ptr<std::uint8_t[]> Out() {
  return std::make_unique<std::uint8_t[]>(N);
}

const std::vector<std::function<void(DeviceRecord*)>>& Builders() {
  using namespace devlib;
  // 2048 bytes of 0x5A used as the input of every builder; static, so it outlives each call.
  static const Bytes input(2048, 0x5A);
  static const std::vector<std::function<void(DeviceRecord*)>> builders = {
      [](DeviceRecord* r) { Cmd_GenRandom(r, 128, Out<128>().get()); },
      [](DeviceRecord* r) { Cmd_ReadFile(r, 0x1001, 0, Out<2036>().get(), 2036); },
      [](DeviceRecord* r) { Cmd_ReadData(r, 8000, Out<192>().get(), 192); },
      [](DeviceRecord* r) { Cmd_ReadShareMemory(r, Out<32>().get()); },
      [](DeviceRecord* r) {
        // Scalar outputs are also heap objects of exact size, so an oversized store is caught too.
        auto value = std::make_unique<std::uint32_t>();
        Cmd_GetDeadline(r, value.get());
        Cmd_GetUTCTime(r, value.get());
      },
      [](DeviceRecord* r) {
        // An 8-character id plus terminator and a 16-character PIN plus terminator.
        auto pid = std::make_unique<char[]>(9), pin = std::make_unique<char[]>(17);
        Cmd_GenUniqueKey(r, 4, input.data(), pid.get(), pin.get());
      },
      [](DeviceRecord* r) {
        auto tries = std::make_unique<std::uint32_t>();
        Cmd_VerifyPIN(r, 0, "1234", tries.get());
      },
      [](DeviceRecord* r) {
        auto pub = std::make_unique<RsaPublicKey>();
        auto pri = std::make_unique<RsaPrivateKey>();
        Cmd_RsaGenPubPriKey(r, 0x4001, pub.get(), pri.get());
      },
      [](DeviceRecord* r) {
        auto out = Out<100>();
        std::uint32_t length = 100;
        Cmd_RsaPri(r, 0x4001, 1, input.data(), 128, out.get(), &length);
        // Reset because the previous call may have changed the length.
        length = 100;
        Cmd_GetInitDataFromMother(r, input.data(), out.get(), &length);
      },
      [](DeviceRecord* r) {
        auto pub = std::make_unique<EccPublicKey>();
        auto pri = std::make_unique<EccPrivateKey>();
        Cmd_EccGenPubPriKey(r, 0x5001, pub.get(), pri.get());
        Cmd_Sm2GenPubPriKey(r, 0x5001, pub.get(), pri.get());
      },
      [](DeviceRecord* r) {
        Cmd_EccSign(r, 0x5001, input.data(), 32, Out<64>().get());
        Cmd_Sm2Sign(r, 0x5001, input.data(), 32, Out<64>().get());
      },
      [](DeviceRecord* r) {
        auto buffer = Out<32>();
        Cmd_SM4(r, 1, 0, buffer.get(), 32);
        Cmd_TDES(r, 1, 1, buffer.get(), 32);
      },
      [](DeviceRecord* r) { Cmd_HASH(r, kHashOnKey, input.data(), 100, Out<32>().get()); },
      [](DeviceRecord* r) { Cmd_Seed(r, input.data(), 10, Out<16>().get(), 0); },
      [](DeviceRecord* r) {
        auto buffer = Out<10>();
        auto mainResult = std::make_unique<std::uint32_t>();
        Cmd_RunExeFile(r, 0x7001, buffer.get(), 10, mainResult.get());
        // The same call again with no main result, to cover the path where that output is absent.
        Cmd_RunExeFile(r, 0x7001, buffer.get(), 10, nullptr);
      },
      [](DeviceRecord* r) { Cmd_RequestInit(r, Out<16>().get()); },
  };
  return builders;
}

// Success, a PIN status carrying 3 in its low bits, and two plain failures.
const std::uint32_t kStatuses[] = {devlib::DEV_OK, devlib::DEV_ERR_PIN | 3,
                                   devlib::DEV_ERR_FILE_NOT_FOUND, devlib::DEV_ERR_UNKNOWN};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes are the selectors; with fewer there is nothing to run.
  if (size < 2) return 0;
  const auto& builders = Builders();
  const auto& build = builders[data[0] % builders.size()];
  const std::uint32_t status = kStatuses[data[1] % (sizeof kStatuses / sizeof kStatuses[0])];
  // Reply data is capped at kCommandDataSize bytes after the selectors.
  const Bytes reply(data + 2, data + std::min<std::size_t>(size, 2 + devlib::kCommandDataSize));
  devlib::testkit::FakeKeyTransport key;
  // Eight identical answers are queued, one per command; any later command gets the fake's default
  // of success with no data.
  for (int i = 0; i < 8; ++i) {
    if (status == devlib::DEV_OK) {
      key.Reply(reply);
    } else {
      key.Fail(status);
    }
  }
  // The status is ignored; only writes outside the buffers matter here.
  build(key.Record());
  return 0;
}
