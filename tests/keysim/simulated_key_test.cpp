// Channels, history and the fault switches of a simulated key, without a transport.
#include <gtest/gtest.h>

#include "in_process_host.h"

namespace keysim::testkit {
namespace {

// Writes 1018 bytes to the data area over an open card channel, then checks that the key's history
// holds the handshake and the write, both as wire bytes and as the decrypted command, and that a
// read returns the same bytes.
TEST(Channel, HistoryShowsDecryptedCommands) {
  InProcessHost host(Transport::kCard);
  ASSERT_TRUE(host.Handshake());
  // 1018 payload bytes make a write command whose data is 1024 bytes, as checked below; with the 8
  // further bytes on the wire that gives 1032, which is already a multiple of 8.
  Bytes payload(1018, 0x5A);
  auto reply = host.Run(DataAreaWrite(100, payload));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 0x9000);
  // The history is kept by the key, so exactly two entries means that Handshake and Run sent
  // nothing else.
  auto history = host.key->History();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_TRUE(history[0].handshake);
  EXPECT_EQ(history[1].wire.size(), 1032u);  // Lc 1024, already a multiple of 8
  ASSERT_TRUE(history[1].command);
  EXPECT_EQ(history[1].command->ins, 0x32);
  EXPECT_EQ(history[1].command->data.size(), 1024u);
  EXPECT_TRUE(history[1].executed);
  // Reading the 1018 bytes back from offset 100 shows that the recorded command really ran.
  EXPECT_EQ(host.Run(DataAreaRead(100, 1018))->data, payload);
}

// Two hosts share one simulated key over different transports. Each handshake yields its own
// channel, and opening the second channel does not end the first: both still get 9000.
TEST(Channel, SeveralHostConnectionsKeepTheirChannels) {
  auto key = std::make_shared<SimulatedKey>();
  InProcessHost first(Transport::kCard, key), second(Transport::kHid, key);
  ASSERT_TRUE(first.Handshake());
  ASSERT_TRUE(second.Handshake());
  EXPECT_NE(first.channel, second.channel);
  EXPECT_EQ(first.Run(MakeCommand(0x11))->status, 0x9000);
  EXPECT_EQ(second.Run(MakeCommand(0x11))->status, 0x9000);
}

TEST(Channel, UnknownChannelKeyAndRestart) {
  InProcessHost host(Transport::kCard);
  // Send returns the raw outcome. Without a channel the key answers with the two status bytes
  // alone, and they are not encrypted.
  EXPECT_EQ(host.Send(MakeCommand(0x11)).reply, Bytes({0x69, 0x82}));  // no handshake yet
  ASSERT_TRUE(host.Handshake());
  // The restart command still answers 9000. The check below shows that it ends every channel
  // afterwards, so the next Send is back to the bare 6982.
  EXPECT_EQ(host.Run(MakeCommand(0x15, 1))->status, 0x9000);
  EXPECT_FALSE(host.key->CurrentChannelKey());  // the key restarted: every channel ended
  EXPECT_EQ(host.Send(MakeCommand(0x11)).reply, Bytes({0x69, 0x82}));
}

// Each case adds one reply fault to a write of three bytes at offset 0 and checks the reply's
// length and content, whether the write ran, and that the following read is normal.
TEST(Faults, ReplyFaultsOnTheCard) {
  struct Case {
    const char* what;
    Fault fault;
    Bytes reply;  // exact reply; empty: check size only
    std::size_t size;
    bool executed;
  } cases[] = {
      {"truncated to 0", Fault::TruncateReply(0), {}, 0, true},
      {"truncated to 1", Fault::TruncateReply(1), {}, 1, true},
      {"truncated to 3", Fault::TruncateReply(3), {}, 3, true},
      {"bare 6C00", Fault::BareStatus(0x6C00), {0x6C, 0x00}, 2, false},
      {"bare 6982", Fault::BareStatus(0x6982), {0x69, 0x82}, 2, false},
      {"bare 9001", Fault::BareStatus(0x9001), {0x90, 0x01}, 2, false},
  };
  // Each case gets a new host, so neither the data area nor the faults of one case carry over into
  // the next.
  for (const Case& c : cases) {
    InProcessHost host(Transport::kCard);
    ASSERT_TRUE(host.Handshake());
    // The fault is added after the handshake, so it hits the write and not the handshake.
    host.key->AddFault(c.fault);
    Outcome out = host.Send(DataAreaWrite(0, {1, 2, 3}));
    // Even a reply cut to zero bytes counts as a reply, not as a failed transfer.
    ASSERT_EQ(out.kind, Outcome::Kind::kReply) << c.what;
    EXPECT_EQ(out.reply.size(), c.size) << c.what;
    if (!c.reply.empty()) {
      EXPECT_EQ(out.reply, c.reply) << c.what;
    }
    // A truncation lets the write run and only cuts its reply. A bare status answers in place of
    // running it, which is why the read-back below finds zeros.
    EXPECT_EQ(host.key->History().back().executed, c.executed) << c.what;
    // The fault is spent: the next exchange is normal.
    EXPECT_EQ(host.Run(DataAreaRead(0, 3))->data, c.executed ? Bytes({1, 2, 3}) : Bytes(3, 0))
        << c.what;
  }
}

// On both transports, the length field at offset 32 of the 36-byte reply carries the value the
// fault chose, 1041, and not the real length.
TEST(Faults, PlaintextLengthFieldOnBothTransports) {
  for (Transport t : {Transport::kCard, Transport::kHid}) {
    InProcessHost host(t);
    ASSERT_TRUE(host.Handshake());
    host.key->AddFault(Fault::PlaintextLength(1041));
    Outcome out = host.Send(MakeCommand(0x87, 0));
    ASSERT_EQ(out.reply.size(), 36u);
    EXPECT_EQ(LoadLe16(&out.reply[32]), 1041);
  }
}

TEST(Faults, FailedTransfersAndRemoval) {
  InProcessHost host(Transport::kCard);
  ASSERT_TRUE(host.Handshake());
  host.key->AddFault(Fault::FailTransfer());
  // A failed transfer is recorded in the history without executing the command.
  EXPECT_EQ(host.Send(MakeCommand(0x11)).kind, Outcome::Kind::kFailTransfer);
  EXPECT_FALSE(host.key->History().back().executed);
  // The one-shot fault is spent and the channel survives, so the same command goes through on the
  // retry.
  EXPECT_EQ(host.Run(MakeCommand(0x11))->status, 0x9000);  // the retry works

  // With kForever the fault stays active until ClearFaults below. Without that call, every later
  // step of this test would fail too.
  host.key->AddFault(Fault::FailTransfer().Times(Fault::kForever));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(host.Send(MakeCommand(0x11)).kind, Outcome::Kind::kFailTransfer);
  host.key->ClearFaults();

  // Remove marks the key absent. Every send then reports kRemoved, not just the first one, until
  // Reinsert.
  host.key->AddFault(Fault::Remove());
  EXPECT_EQ(host.Send(MakeCommand(0x11)).kind, Outcome::Kind::kRemoved);
  EXPECT_FALSE(host.key->present());
  EXPECT_EQ(host.Send(MakeCommand(0x11)).kind, Outcome::Kind::kRemoved);
  // Reinsert brings the key back without its channels, so a new handshake is needed.
  host.key->Reinsert();
  EXPECT_EQ(host.Send(MakeCommand(0x11)).reply, Bytes({0x69, 0x82}));  // channel gone
  ASSERT_TRUE(host.Handshake());
  EXPECT_EQ(host.Run(MakeCommand(0x11))->status, 0x9000);
}

TEST(Faults, CountingSkipsTimesAndInstructionFilter) {
  InProcessHost host(Transport::kCard);
  ASSERT_TRUE(host.Handshake());
  // Fail the second and third read; other commands do not count.
  host.key->AddFault(Fault::BareStatus(0x6982).OnIns(0x31).After(1).Times(2));
  std::vector<std::uint16_t> statuses;
  // Reads are the 1st, 3rd, 5th and 6th commands, so they are reads 1 to 4. After(1) skips read 1,
  // Times(2) fails reads 2 and 3 (commands 3 and 5), and read 4 passes. The 0x11 commands are not
  // counted.
  for (const Command& c : {DataAreaRead(0, 1), MakeCommand(0x11), DataAreaRead(0, 1),
                           MakeCommand(0x11), DataAreaRead(0, 1), DataAreaRead(0, 1)})
    statuses.push_back(host.Run(c)->status);
  EXPECT_EQ(statuses, (std::vector<std::uint16_t>{0x9000, 0x9000, 0x6982, 0x9000, 0x6982, 0x9000}));
  // A handshake fault by its INS.
  host.key->AddFault(Fault::TruncateReply(129).OnIns(0x10));
  // The handshake request goes straight through Exchange, so the reply cut to 129 bytes is seen as
  // it is, without the host trying to use it.
  Bytes request = host.host.HandshakeRequest(Transport::kCard);
  EXPECT_EQ(host.key->Exchange(Transport::kCard, request.data(), request.size()).reply.size(),
            129u);
}

}  // namespace
}  // namespace keysim::testkit
