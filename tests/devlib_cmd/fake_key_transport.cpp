/*
 * Stands in for a key at the far end of the link. The constructor registers a session with a fixed
 * channel key and a device record, then installs a wire transport whose exchange hook is
 * OnExchange. OnExchange decrypts each sent command with that key, records it as a SentCommand,
 * and queues as the reply the next scripted answer, or else the AnswerWith callback's data, or
 * else an empty success, sealed with the same key. Only one instance may exist at a time because
 * the transport setting is process-wide; the destructor removes it and closes the record.
 * WireBytes and BlockFault inspect the recorded commands.
 */
#include "fake_key_transport.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "devlib/link/wire_transport.h"
#include "key_side_cipher.h"

namespace devlib::testkit {

namespace {

bool g_installed = false;

// A status word the channel maps to code: the first of all words that does.
std::uint16_t StatusWordFor(std::uint32_t code) {
  static const std::map<std::uint32_t, std::uint16_t> words = [] {
    std::map<std::uint32_t, std::uint16_t> m;
    // The loop runs from 0xFFFF down to 0 and ends when sw wraps to 0xFFFFFFFF. Lower words
    // overwrite higher ones, so each code keeps the smallest status word that maps to it.
    for (std::uint32_t sw = 0xFFFF; sw != 0xFFFFFFFF; --sw) {
      m[Link_StatusToError(static_cast<std::uint16_t>(sw))] = static_cast<std::uint16_t>(sw);
    }
    return m;
  }();
  const auto it = words.find(code);
  // Success is refused even when some word maps to it, so Fail and FailWithData always script a
  // failing status.
  if (it == words.end() || code == DEV_OK) throw std::logic_error("no status word gives this code");
  return it->second;
}

// Distinct fake OS handles, so that a closed link's session never answers for a new one.
std::intptr_t NextOsHandle() {
  // The counter is shared by all instances and only counts up, so every fake key gets a new OS
  // handle.
  static std::intptr_t next = 0x7E570000;
  return ++next;
}

}  // namespace

FakeKeyTransport::FakeKeyTransport(std::uint16_t kind)
    : wire_(kind == kTransportCard ? Link_CardTransport().rules() : Link_HidTransport().rules()) {
  if (g_installed) throw std::logic_error("one FakeKeyTransport at a time");
  // The channel key bytes are 0x31, 0x38, 0x3F and so on, each 7 more than the last.
  for (std::size_t i = 0; i < sizeof channelKey_; ++i) {
    channelKey_[i] = static_cast<std::uint8_t>(0x31 + 7 * i);
  }
  DeviceRecord entry{};
  entry.transport = kind;
  const std::intptr_t os = NextOsHandle();
  bool added = false;
  if (kind == kTransportCard) {
    entry.cardHandle = os;
    added = Link_AddCcidSession(os, channelKey_);
  } else {
    entry.hidHandle = reinterpret_cast<HANDLE>(os);
    added = Link_AddHidSession(os, channelKey_);
  }
  std::strcpy(entry.path, "fake key");
  // A failure here throws before the transport is installed and before g_installed is set, so
  // another instance can still be made.
  if (!added || Link_NewRecord(entry, &handle_) == nullptr) {
    throw std::runtime_error("cannot open the fake key's record");
  }
  wire_.set_on_exchange([this] { OnExchange(); });
  Link_SetTransportForTesting(&wire_);
  g_installed = true;
}

FakeKeyTransport::~FakeKeyTransport() {
  Link_SetTransportForTesting(nullptr);
  g_installed = false;
  // The record is looked up by handle, so a record that a test has already closed is not closed a
  // second time.
  if (DeviceRecord* record = Record()) Link_Close(record);
}

DeviceRecord* FakeKeyTransport::Record() const { return Link_FindRecord(handle_); }

void FakeKeyTransport::Reply(std::vector<std::uint8_t> data) {
  // An empty reply scripts no body and success; any other reply is sealed with the channel key.
  if (data.size() > kCommandDataSize) throw std::logic_error("reply beyond the data area");
  Answer answer{{}, 0x9000};
  if (!data.empty()) answer.body = keyside::SealedBody(data, data.size(), channelKey_);
  script_.push_back(std::move(answer));
}

void FakeKeyTransport::AnswerWith(
    std::function<std::vector<std::uint8_t>(const SentCommand&)> answer) {
  answer_ = std::move(answer);
}

void FakeKeyTransport::Fail(std::uint32_t status) {
  script_.push_back({{}, StatusWordFor(status)});
}

void FakeKeyTransport::FailWithData(std::vector<std::uint8_t> data, std::uint32_t status) {
  script_.push_back({keyside::SealedBody(data, data.size(), channelKey_), StatusWordFor(status)});
}

// The status word is queued exactly as given, without the mapping from an error code that Fail
// uses.
void FakeKeyTransport::BareStatus(std::uint16_t statusWord) { script_.push_back({{}, statusWord}); }

// Runs inside each exchange, after the wire transport recorded the bytes and before it answers.
void FakeKeyTransport::OnExchange() {
  const std::vector<std::uint8_t>& wire = wire_.sent().back();
  const std::vector<std::uint8_t> plain = keyside::OpenCommand(wire, channelKey_);
  SentCommand sent{};
  sent.wireLength = wire.size();
  // The header copy is clipped to the decrypted size, and the data copy stops at the declared Lc
  // or the end of the plain text, whichever comes first.
  const std::size_t header = std::min(plain.size(), kCommandHeaderSize);
  std::memcpy(&sent.block, plain.data(), header);
  const std::size_t used = std::min<std::size_t>(kCommandHeaderSize + sent.block.lc, plain.size());
  if (used > header) std::memcpy(sent.block.data, plain.data() + header, used - header);
  // sendLength comes from the declared Lc even when the plain text is shorter, so WireBytes always
  // covers the header plus Lc bytes.
  sent.block.sendLength = static_cast<std::uint16_t>(kCommandHeaderSize + sent.block.lc);
  sent.padding.assign(plain.begin() + static_cast<std::ptrdiff_t>(used), plain.end());
  sent_.push_back(sent);

  Answer answer{{}, 0x9000};
  // A scripted answer is used first, then the callback, and with neither the reply is an empty
  // body with status 0x9000.
  if (!script_.empty()) {
    answer = std::move(script_.front());
    script_.pop_front();
  } else if (answer_) {
    const std::vector<std::uint8_t> data = answer_(sent);
    if (!data.empty()) answer.body = keyside::SealedBody(data, data.size(), channelKey_);
  }
  wire_.QueueReply(answer.body, answer.statusWord);
}

std::vector<std::uint8_t> WireBytes(const SentCommand& sent) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&sent.block);
  return std::vector<std::uint8_t>(bytes, bytes + sent.block.sendLength);
}

std::string BlockFault(const SentCommand& sent) {
  const CommandBlock& block = sent.block;
  if (block.cla != 0) return "CLA not 0";
  if (block.lc > kCommandMaxLc) return "Lc above 1024";
  // The header plus Lc, rounded up to a multiple of 8: Lc 3 gives 11, rounded to 16; Lc 1024 gives
  // 1032.
  const std::size_t expected = (kCommandHeaderSize + block.lc + 7) / 8 * 8;
  if (sent.wireLength != expected) {
    return "wire length " + std::to_string(sent.wireLength) + ", not 8 + Lc rounded up to 8";
  }
  for (const std::uint8_t b : sent.padding) {
    if (b != 0) return "padding past the command data is not 0";
  }
  // An empty string means the block broke none of the rules checked above.
  return {};
}

}  // namespace devlib::testkit
