// Fuzz target: whatever reaches a key. The first byte picks the path: raw request bytes on
// either transport, a plaintext command sent on an open channel (reaching the command
// handlers), output reports for the HID reassembly, or a series of plaintext commands run
// on the key model with the administrator PIN verified (so that files, executables and
// keys made by one command are used by the next).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "keysim/reply_layout.h"
#include "keysim/simulated_key.h"

namespace {

struct Harness {
  Harness() {
    keysim::KeyConfig config;
    config.randomSeed = 1;
    config.fixedClock = 1'700'000'000;
    key = std::make_unique<keysim::SimulatedKey>(config);
  }
  std::unique_ptr<keysim::SimulatedKey> key;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Harness h;
  const std::uint8_t mode = data[0] % 5;
  ++data;
  --size;
  using keysim::Transport;
  switch (mode) {
    case 0:
      h.key->Exchange(Transport::kCard, data, size);
      break;
    case 1:
      h.key->Exchange(Transport::kHid, data, size);
      break;
    case 2: {
      // Open a channel the way a host does, then send the input as a command on it.
      static const keysim::HandshakeKey rsa = keysim::HandshakeKey::BuiltIn();
      std::uint8_t challenge[keysim::kRsaBlockSize] = {};
      for (std::size_t i = 4; i < 68; ++i) challenge[i] = 0x55;
      keysim::Bytes request = {0x00, 0x10, 0, 0, 0, 0, 0x80, 0x00};
      request.resize(136);
      rsa.PublicBlock(challenge, request.data() + 8);
      h.key->Exchange(Transport::kCard, request.data(), request.size());
      auto channel = h.key->CurrentChannelKey();
      if (!channel) __builtin_trap();
      keysim::Bytes wire = keysim::ChainEncryptRequest(*channel, data, size);
      h.key->Exchange(Transport::kCard, wire.data(), wire.size());
      break;
    }
    case 4:
      h.key->WithModel([&](keysim::KeyModel& model) {
        keysim::Command login;
        login.ins = 0x20;
        login.p1p2 = 1;
        const std::string& pin = model.config().adminPin;
        login.data.assign(pin.begin(), pin.end());
        model.Execute(login);
        while (size >= keysim::kHeaderSize) {
          std::size_t length = keysim::RoundUp8(keysim::kHeaderSize + keysim::LoadLe16(data + 6));
          if (length > size) break;
          auto command = keysim::ParseCommand(data, length);
          if (!command) break;
          model.Execute(*command);
          data += length;
          size -= length;
        }
      });
      break;
    default: {
      keysim::hid::Reassembler assembler(keysim::hid::kOutputReportId);
      for (std::size_t at = 0; at + keysim::hid::kReportSize <= size;
           at += keysim::hid::kReportSize)
        if (assembler.Add(data + at, keysim::hid::kReportSize) ==
            keysim::hid::Reassembler::Status::kComplete)
          assembler.Take();
      break;
    }
  }
  return 0;
}
