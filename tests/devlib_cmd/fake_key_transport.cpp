#include "fake_key_transport.h"

#include <cstring>
#include <stdexcept>

#include "devlib/link/status.h"
#include "devlib/link/transport.h"

namespace devlib::testing {

namespace {
FakeKeyTransport* g_active = nullptr;
}  // namespace

FakeKeyTransport::FakeKeyTransport() {
  if (g_active != nullptr) throw std::logic_error("one FakeKeyTransport at a time");
  g_active = this;
}

FakeKeyTransport::~FakeKeyTransport() { g_active = nullptr; }

std::uint32_t FakeKeyTransport::Exchange(CommandBlock& block) {
  sent_.push_back(block);
  if (script_.empty()) {
    block.replyLength = 0;
    return DEV_OK;
  }
  ScriptedAnswer answer = std::move(script_.front());
  script_.pop_front();
  if (answer.status != DEV_OK) return answer.status;
  if (answer.data.size() > kCommandDataSize) throw std::logic_error("reply beyond the data area");
  if (!answer.data.empty()) std::memcpy(block.data, answer.data.data(), answer.data.size());
  block.replyLength = static_cast<std::uint16_t>(answer.data.size());
  return DEV_OK;
}

std::vector<std::uint8_t> WireBytes(const CommandBlock& block) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
  return std::vector<std::uint8_t>(bytes, bytes + block.sendLength);
}

std::string BlockFault(const CommandBlock& block) {
  if (block.sendLength != kCommandHeaderSize + block.lc) return "send length is not 8 + Lc";
  if (block.lc > kCommandMaxLc) return "Lc above 1024";
  if (block.cla != 0) return "CLA not 0";
  if (block.replyLength != 0) return "reply length not 0";
  for (std::size_t i = block.lc; i < kCommandDataSize; ++i) {
    if (block.data[i] != 0) return "data byte " + std::to_string(i) + " past Lc is not 0";
  }
  return {};
}

}  // namespace devlib::testing

// Until the link layer offers a seam for a substitute transport, the test binary supplies the
// transmit point itself; the builders' library references nothing else of the transports.
namespace devlib {
std::uint32_t Link_Transmit(DeviceRecord*, CommandBlock& block) {
  if (testing::g_active == nullptr) throw std::logic_error("no FakeKeyTransport installed");
  return testing::g_active->Exchange(block);
}
}  // namespace devlib
