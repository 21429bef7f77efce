// The channel's one choke point against a scripted transport: what reaches the wire, how each
// reply is read under each transport's rules, when the link is closed, and that the locks are
// released at the one exit.
#include "devlib/link/secure_exchange.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devlib/link/command_block.h"
#include "devlib/link/failure_log.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "fake_wire_transport.h"
#include "key_side_cipher.h"
#include "temp_root.h"
#include "winlayer/debug_output.h"
#include "winlayer/sync.h"

namespace devlib {
namespace {

using linktest::FakeWireTransport;

// Registered as the channel key of every record opened with a session, and passed to the key-side
// cipher that seals replies and opens commands, so both ends of each exchange share it.
const std::uint8_t kChannelKey[8] = {0x3B, 0x81, 0x07, 0xC4, 0x5E, 0x92, 0x6D, 0x10};
// Instruction of the ordinary cases; the reset and protocol-switch cases use kResetIns instead.
constexpr std::uint8_t kEchoIns = 0x7E;

// True when another thread can take the global mutex at once.
bool GlobalMutexFree() {
  // Written only by the helper thread and read only after join(), so the join is the only
  // synchronisation needed.
  bool free = false;
  // The probe runs on a separate thread because a Windows mutex is recursive for its owner: if the
  // calling thread held it, its own wait would succeed and the check would wrongly report it free.
  std::thread([&] {
    // Opens by name with SYNCHRONIZE only; if no mutex of that name exists, the probe reports not
    // free.
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kGlobalMutexName);
    if (mutex == nullptr) return;
    // Zero timeout polls without blocking; only WAIT_OBJECT_0 counts as free, so a timeout or an
    // abandoned mutex reports held.
    if (WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0) {
      free = true;
      // Released at once so the probe never leaves the mutex held for the code under test.
      ReleaseMutex(mutex);
    }
    CloseHandle(mutex);
  }).join();
  return free;
}

// An open record of one transport kind with a fake OS handle and its channel key registered.
class SecureExchangeTest : public ::testing::Test {
 protected:
  // The OS value goes into hidHandle for HID records and into cardHandle otherwise, and the
  // channel key is registered under that same value. The returned handle is 0 when Link_NewRecord
  // fails.
  std::uint32_t OpenRecord(std::uint16_t kind, bool withSession = true) {
    DeviceRecord entry{};
    entry.transport = kind;
    // Distinct per call within a test (0x5000, 0x5001, ...), so a record opened later never picks
    // up an earlier record's session entry.
    const std::intptr_t os = 0x5000 + nextOs_++;
    if (kind == kTransportHid) {
      entry.hidHandle = reinterpret_cast<HANDLE>(os);
      if (withSession) {
        EXPECT_TRUE(Link_AddHidSession(os, kChannelKey));
      }
    } else {
      entry.cardHandle = os;
      if (withSession) {
        EXPECT_TRUE(Link_AddCcidSession(os, kChannelKey));
      }
    }
    std::uint32_t handle = 0;
    // Only the handle is kept: the record can be closed by the exchange, so tests look it up again
    // with Link_FindRecord each time.
    EXPECT_NE(Link_NewRecord(entry, &handle), nullptr);
    return handle;
  }

  // Records already closed by the exchange under test are no longer found and are skipped, so
  // nothing is closed twice.
  void TearDown() override {
    for (std::uint32_t handle : handles_) {
      if (DeviceRecord* record = Link_FindRecord(handle)) Link_Close(record);
    }
  }

  // One private root for the process: the library keeps its global mutex open once opened.
  static void SetUpTestSuite() { static testsupport::ScopedPlatformRoot root; }

  // Filled by the test bodies, not by OpenRecord, so a test must push every handle it opens for
  // TearDown to close it.
  std::vector<std::uint32_t> handles_;
  std::intptr_t nextOs_ = 0;
};

// Deterministic bytes i * 7 + seed, kept to 8 bits; seed 0x40 gives 0x40, 0x47, 0x4E, ..., and
// different seeds keep command and reply data apart.
std::vector<std::uint8_t> Pattern(std::size_t length, unsigned seed) {
  std::vector<std::uint8_t> data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return data;
}

// `claimed` is the length announced inside the sealed body and may differ from plain.size(); the
// outcomes test claims 2000 for 9 bytes to provoke a length error.
std::vector<std::uint8_t> SealedBody(const std::vector<std::uint8_t>& plain, std::size_t claimed) {
  return keyside::SealedBody(plain, claimed, kChannelKey);
}

TEST_F(SecureExchangeTest, TheWireCarriesTheBlockEncipheredAndTheReplyComesBackOpened) {
  for (std::uint16_t kind : {kTransportCard, kTransportHid}) {
    // Covers no data, less than one 8-byte block, a little under two blocks, and a large body.
    for (std::size_t lc : {0u, 1u, 6u, 1024u}) {
      const std::uint32_t handle = OpenRecord(kind);
      handles_.push_back(handle);
      // The fake takes the real transport's rules, so reply handling follows the kind under test.
      FakeWireTransport transport(Link_TransportOf(kind)->rules());
      // Three bytes longer than the command data, so an echo of the command could not pass for the
      // reply.
      const auto reply = Pattern(lc + 3, 0x40);
      transport.QueueReply(SealedBody(reply, reply.size()), 0x9000);
      CommandBlock block;
      const auto data = Pattern(lc, 0x11);
      ASSERT_TRUE(CommandBlock_Fill(block, kEchoIns, 0x0102, 0x0304, data.data(), lc));
      // Copied before the exchange because the exchange writes the reply back into `block`.
      const CommandBlock plain = block;
      ASSERT_EQ(
          Link_SecureExchange(Link_FindRecord(handle), block, transport, ChannelMode::kSealed),
          DEV_OK)
          << kind << "/" << lc;
      // One exchange of 8 + lc bytes rounded up to 8, which the key deciphers to the block.
      ASSERT_EQ(transport.sent().size(), 1u);
      const auto& wire = transport.sent()[0];
      // The header plus data, rounded up to the 8-byte cipher block: lc 0 gives 8 bytes, lc 1 and
      // 6 give 16, lc 1024 gives 1032.
      EXPECT_EQ(wire.size(), (8 + lc + 7) / 8 * 8);
      const auto opened = keyside::OpenCommand(wire, kChannelKey);
      // Compares from &plain.cla onward, relying on the header bytes and the data lying
      // contiguously in the block from cla.
      EXPECT_TRUE(std::equal(opened.begin(), opened.end(), &plain.cla)) << kind << "/" << lc;
      EXPECT_EQ(block.replyLength, reply.size());
      EXPECT_TRUE(std::equal(reply.begin(), reply.end(), block.data));
      // A successful exchange leaves the record open.
      EXPECT_NE(Link_FindRecord(handle), nullptr);
      // The global mutex taken for the exchange is released before it returns.
      EXPECT_TRUE(GlobalMutexFree());
    }
  }
}

// What each transport's rules make of one scripted outcome.
TEST_F(SecureExchangeTest, OutcomesUnderEachTransportsRules) {
  using Script = std::function<void(FakeWireTransport&)>;
  // Each row is one transport kind, one scripted transport behaviour and the expected result,
  // closure, number of sends and reconnects.
  struct Case {
    const char* what;
    std::uint16_t kind;
    std::uint16_t p1p2;  // with kResetIns: a reset (1) or protocol switch (2)
    bool reset;
    Script script;
    std::uint32_t code;
    bool closed;
    std::size_t exchanges;
    int reconnects;
  };
  // A reply with no body, only the status word.
  const auto bare = [](std::uint16_t sw) {
    return [sw](FakeWireTransport& t) { t.QueueReply({}, sw); };
  };
  // A scripted transfer failure with `status`; `lost` is handed to the fake as given.
  const auto fails = [](std::uint32_t status, bool lost) {
    return [status, lost](FakeWireTransport& t) { t.QueueFailure(status, lost); };
  };
  const Case cases[] = {
      {"card: bare 0x9000", kTransportCard, 0, false, bare(0x9000), DEV_OK, false, 1, 0},
      {"card: bare 0x6A82", kTransportCard, 0, false, bare(0x6A82), DEV_ERR_FILE_NOT_FOUND, false,
       1, 0},
      {"card: bare 0x6C00 closes", kTransportCard, 0, false, bare(0x6C00), DEV_ERR_COMM, true, 1,
       0},
      {"HID: bare 0x6C00 keeps the link", kTransportHid, 0, false, bare(0x6C00), DEV_ERR_COMM,
       false, 1, 0},
      {"card: error status with data is not opened", kTransportCard, 0, false,
       [](FakeWireTransport& t) { t.QueueReply(SealedBody(Pattern(9, 1), 2000), 0x6A82); },
       DEV_ERR_FILE_NOT_FOUND, false, 1, 0},
      {"HID: error status with data is opened first", kTransportHid, 0, false,
       [](FakeWireTransport& t) { t.QueueReply(SealedBody(Pattern(9, 1), 2000), 0x6A82); },
       DEV_ERR_LENGTH, false, 1, 0},
      {"card: three-byte success", kTransportCard, 0, false,
       [](FakeWireTransport& t) { t.QueueReply({0x00}, 0x9000); }, DEV_ERR_COMM, false, 1, 0},
      {"card: failed transfer works after reconnect", kTransportCard, 0, false,
       [](FakeWireTransport& t) {
         // On a card a failed transfer leads to one reconnect and a resend; here the resend
         // succeeds, so two sends, one reconnect and DEV_OK.
         t.QueueFailure(DEV_ERR_COMM, true);
         t.QueueReply({}, 0x9000);
       },
       DEV_OK, false, 2, 1},
      {"card: failed transfer and retry", kTransportCard, 0, false,
       [](FakeWireTransport& t) {
         // Both attempts fail: there is only one retry, after which the exchange fails and the
         // record is closed.
         t.QueueFailure(DEV_ERR_COMM, true);
         t.QueueFailure(DEV_ERR_COMM, true);
       },
       DEV_ERR_COMM, true, 2, 1},
      {"HID: write failure, no retry", kTransportHid, 0, false, fails(DEV_ERR_UNKNOWN, false),
       DEV_ERR_UNKNOWN, false, 1, 0},
      {"HID: read failure", kTransportHid, 0, false, fails(DEV_ERR_COMM, false), DEV_ERR_COMM,
       false, 1, 0},
      {"card: reply under two bytes closes", kTransportCard, 0, false,
       [](FakeWireTransport& t) { t.QueueRawReply({0x90}, 0); }, DEV_ERR_COMM, true, 1, 0},
      {"card reset: 0x9000 closes, done", kTransportCard, 1, true, bare(0x9000), DEV_OK, true, 1,
       0},
      {"card switch: 0x6982 keeps the link", kTransportCard, 2, true, bare(0x6982),
       DEV_ERR_SECURITY_STATUS, false, 1, 0},
      {"card reset: transfer lost for good, done", kTransportCard, 1, true,
       [](FakeWireTransport& t) {
         // For a reset, losing the transfer twice still counts as done: DEV_OK, and the record is
         // closed.
         t.QueueFailure(DEV_ERR_COMM, true);
         t.QueueFailure(DEV_ERR_COMM, true);
       },
       DEV_OK, true, 2, 1},
      {"card reset: reply under two bytes fails", kTransportCard, 1, true,
       [](FakeWireTransport& t) { t.QueueRawReply({}, 0); }, DEV_ERR_COMM, true, 1, 0},
      {"HID reset: write failure, done", kTransportHid, 1, true, fails(DEV_ERR_UNKNOWN, false),
       DEV_OK, true, 1, 0},
      {"HID switch: 0x6982 keeps the link", kTransportHid, 2, true, bare(0x6982),
       DEV_ERR_SECURITY_STATUS, false, 1, 0},
  };
  for (const Case& c : cases) {
    const std::uint32_t handle = OpenRecord(c.kind);
    handles_.push_back(handle);
    FakeWireTransport transport(Link_TransportOf(c.kind)->rules());
    c.script(transport);
    bool heldDuringExchange = false;
    // Runs inside each transport exchange, so it shows whether the global mutex is held while the
    // wire is in use.
    transport.set_on_exchange([&] { heldDuringExchange = !GlobalMutexFree(); });
    std::vector<std::string> lines;
    std::vector<std::string> debuggerTexts;
    // Both sinks capture this iteration's vectors by reference; they are cleared again before any
    // assertion that could leave the iteration, so they never point at destroyed vectors.
    Link_SetFailureLogSinkForTesting([&](const std::string& text) { lines.push_back(text); });
    winlayer::SetDebugOutputSinkForTesting(
        [&](const std::string& text) { debuggerTexts.push_back(text); });
    CommandBlock block;
    // No command data; with kResetIns, p1p2 chooses a reset (1) or a protocol switch (2).
    CommandBlock_Fill(block, c.reset ? kResetIns : kEchoIns, c.p1p2, 0, nullptr, 0);
    block.replyLength = 0xBEEF;  // a sender that did not zero the block
    EXPECT_EQ(Link_SecureExchange(Link_FindRecord(handle), block, transport, ChannelMode::kSealed),
              c.code)
        << c.what;
    // The record is gone exactly in the cases expected to close the link.
    EXPECT_EQ(Link_FindRecord(handle) == nullptr, c.closed) << c.what;
    EXPECT_EQ(transport.sent().size(), c.exchanges) << c.what;
    EXPECT_EQ(transport.reconnects(), c.reconnects) << c.what;
    if (c.exchanges == 2) {
      // A retry resends the identical wire bytes.
      EXPECT_EQ(transport.sent()[0], transport.sent()[1]) << c.what;
    }
    winlayer::SetDebugOutputSinkForTesting(nullptr);
    Link_SetFailureLogSinkForTesting(nullptr);
    // No reply data in any of these: the length says so on every path.
    EXPECT_EQ(block.replyLength, 0) << c.what;
    // Failures are reported only through the failure log; nothing goes to the debugger output.
    EXPECT_EQ(debuggerTexts, std::vector<std::string>{}) << c.what;
    EXPECT_TRUE(heldDuringExchange) << c.what;
    EXPECT_TRUE(GlobalMutexFree()) << c.what;
    // A failure says why in one line; a success says nothing.
    if (c.code == DEV_OK) {
      EXPECT_TRUE(lines.empty()) << c.what;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      char code[16];
      // The expected code as eight upper-case hex digits plus a newline; a code of 0x1F gives
      // "0x0000001F\n".
      std::snprintf(code, sizeof code, "0x%08X\n", static_cast<unsigned>(c.code));
      const std::string prefix = std::string("devlib: Link_SecureExchange: ") +
                                 Link_TransportOf(c.kind)->rules().name + ": ";
      // rfind(prefix, 0) == 0 tests that the line starts with the prefix.
      EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(code), std::string::npos) << lines[0];
      // The line mentions "link closed" exactly when the record was closed.
      EXPECT_EQ(lines[0].find("link closed") != std::string::npos, c.closed) << lines[0];
    }
  }
}

TEST_F(SecureExchangeTest, RefusalsBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    std::uint16_t kind;
    bool withSession;
    std::uint16_t sendLength;
    std::uint32_t code;
    bool closed;
  };
  // A missing channel key closes the record, with a different code per transport; an oversized
  // send length is refused and the record stays open.
  const Case cases[] = {
      {"card: no channel key", kTransportCard, false, 8, DEV_ERR_COMM, true},
      {"HID: no channel key", kTransportHid, false, 8, DEV_ERR_UNKNOWN, true},
      {"card: would reach the length fields", kTransportCard, true, 1049, DEV_ERR_INVALID_PARAM,
       false},
      {"HID: would reach the length fields", kTransportHid, true, 1049, DEV_ERR_INVALID_PARAM,
       false},
  };
  for (const Case& c : cases) {
    const std::uint32_t handle = OpenRecord(c.kind, c.withSession);
    handles_.push_back(handle);
    FakeWireTransport transport(Link_TransportOf(c.kind)->rules());
    // A reply is queued, so an empty sent() shows the refusal came before the wire, not from a
    // missing reply.
    transport.QueueReply({}, 0x9000);
    CommandBlock block;
    CommandBlock_Fill(block, kEchoIns, 0, 0, nullptr, 0);
    // Set after CommandBlock_Fill, so the exchange's own length check is what is tested.
    block.sendLength = c.sendLength;
    EXPECT_EQ(Link_SecureExchange(Link_FindRecord(handle), block, transport, ChannelMode::kSealed),
              c.code)
        << c.what;
    EXPECT_TRUE(transport.sent().empty()) << c.what;
    EXPECT_EQ(Link_FindRecord(handle) == nullptr, c.closed) << c.what;
    EXPECT_TRUE(GlobalMutexFree()) << c.what;
  }
}

TEST_F(SecureExchangeTest, InTheClearNeitherCommandNorReplyIsEnciphered) {
  // No session key: plain mode must work without one.
  const std::uint32_t handle = OpenRecord(kTransportHid, false);
  handles_.push_back(handle);
  FakeWireTransport transport(Link_TransportOf(kTransportHid)->rules());
  const auto answer = Pattern(128, 0x77);
  transport.QueueReply(answer, 0x9000);
  CommandBlock block;
  const auto challenge = Pattern(128, 0x21);
  CommandBlock_Fill(block, 0x10, 0, 0, challenge.data(), challenge.size());
  const CommandBlock sentBlock = block;
  ASSERT_EQ(Link_SecureExchange(Link_FindRecord(handle), block, transport, ChannelMode::kPlain),
            DEV_OK);
  ASSERT_EQ(transport.sent().size(), 1u);
  // 8 bytes ahead of the data plus 128 data bytes, byte for byte as the block from cla.
  EXPECT_EQ(transport.sent()[0].size(), 136u);
  EXPECT_TRUE(std::equal(transport.sent()[0].begin(), transport.sent()[0].end(), &sentBlock.cla));
  EXPECT_EQ(block.replyLength, 128u);
  EXPECT_TRUE(std::equal(answer.begin(), answer.end(), block.data));
}

}  // namespace
}  // namespace devlib
