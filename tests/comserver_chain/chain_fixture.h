// The whole chain for scenario tests of ZelCtl: a WebSocket client, the relay, AxCall, ZelCtl
// registered in a private registry root, the device library and a simulated key.
//
// Two transports:
// - kCard: the wsrelay program itself on 127.0.0.1:7321 (it has no port option), the key as a
//   card in the "KV QUORIN ZEL 00 00" reader of the machine's test pcscd. Holds the pcscd lock
//   (CTest RESOURCE_LOCK pcscd and /tmp/zel-lock-pcscd) and then the port lock
//   (/tmp/zel-lock-port7321) for its lifetime. The relay's debugger output goes to a file.
// - kHid: the relay's own server class on an ephemeral loopback port inside the test process,
//   the key as the simulated HID device behind the platform layer's replaceable HID backend. A
//   separate relay process could not see an in-process HID backend; serving in-process keeps
//   every hop of the chain (WebSocket, relay, AxCall, IDispatch, ZelCtl) but the process
//   boundary. No PC/SC service is reachable from the process, so no card of another test is
//   touched. The debugger output is captured through the layer's sink.
//
// Test binaries: zelctl_add_chain_test() in CMakeLists.txt builds each scenario file twice,
// once per transport (ZEL_CHAIN_TRANSPORT_CARD / _HID); ChainTest starts the chain of the
// binary's transport for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "keysim/simulated_key.h"
#include "reply_json.h"

namespace zelchain {

enum class Transport { kCard, kHid };

// One argument of a call, written into the JSON parameter array as a number or a string.
class Arg {
 public:
  Arg(int value) : number_(value) {}
  Arg(unsigned value) : number_(value) {}
  Arg(long value) : number_(value) {}
  Arg(unsigned long value) : number_(static_cast<long long>(value)) {}
  Arg(long long value) : number_(value) {}
  Arg(const char* text) : text_(text), isText_(true) {}
  Arg(std::string text) : text_(std::move(text)), isText_(true) {}

  bool isText() const { return isText_; }
  long long number() const { return number_; }
  const std::string& text() const { return text_; }

 private:
  long long number_ = 0;
  std::string text_;
  bool isText_ = false;
};

// The JSON array text of the arguments, as a client writes it.
std::string ParamText(std::initializer_list<Arg> args);

// A started chain with its simulated key. Calls block until the reply is in (20 s at most).
class Chain {
 public:
  virtual ~Chain() = default;

  Transport transport() const { return transport_; }
  keysim::SimulatedKey& key() { return *key_; }

  // One method of ZelCtl through the chain; the reply's MsgId is the call's number.
  servicetest::Reply Call(const std::string& method, std::initializer_list<Arg> args = {});
  // The reply text of a call that must succeed at the relay (Result true).
  std::string Text(const std::string& method, std::initializer_list<Arg> args = {});
  // An integer result (AxCall writes unsigned values as signed decimal) as its 32 bits.
  std::uint32_t Value(const std::string& method, std::initializer_list<Arg> args = {});

  // Enumerates and opens the key (entry 0); the handle, or 0 (with a test failure).
  std::uint32_t OpenKey();
  // OpenKey, then the administrator PIN of a fresh simulated key; 0 (with a test failure)
  // when either fails.
  std::uint32_t OpenKeyAsAdmin();
  // A 1024-bit RSA pair generated on the key in a new private-key file (the object's caches
  // then hold it); false (with a test failure) when that fails.
  bool GenerateRsaPair(std::uint32_t handle, std::uint16_t fileId);

  // Everything written to the debugger output since the chain started, as bytes.
  virtual std::string DebugOutput() = 0;

 protected:
  Chain(Transport transport, std::shared_ptr<keysim::SimulatedKey> key)
      : transport_(transport), key_(std::move(key)) {}
  // Sends one request and returns the reply text; empty when none came.
  virtual std::string Request(const std::string& request) = 0;
  // Loads AxCall into the connection; false when the relay refused.
  bool LoadAxCall();
  const std::shared_ptr<keysim::SimulatedKey>& sharedKey() const { return key_; }

 private:
  Transport transport_;
  std::shared_ptr<keysim::SimulatedKey> key_;
  unsigned calls_ = 0;
};

// Starts a chain with a fresh simulated key (config as given). Throws std::runtime_error
// when a part of it cannot be started.
std::unique_ptr<Chain> StartChain(Transport transport, const keysim::KeyConfig& config = {});

#if defined(ZEL_CHAIN_TRANSPORT_CARD)
inline constexpr Transport kBinaryTransport = Transport::kCard;
#elif defined(ZEL_CHAIN_TRANSPORT_HID)
inline constexpr Transport kBinaryTransport = Transport::kHid;
#endif

#if defined(ZEL_CHAIN_TRANSPORT_CARD) || defined(ZEL_CHAIN_TRANSPORT_HID)
// A chain of the binary's transport per test; KeyConfig() may be overridden.
class ChainTest : public ::testing::Test {
 protected:
  virtual keysim::KeyConfig KeyConfig() const { return {}; }
  void SetUp() override {
    try {
      chain_ = StartChain(kBinaryTransport, KeyConfig());
    } catch (const std::exception& e) {
      FAIL() << "chain not started: " << e.what();
    }
  }
  void TearDown() override { chain_.reset(); }

  Chain& chain() { return *chain_; }
  keysim::SimulatedKey& key() { return chain_->key(); }

 private:
  std::unique_ptr<Chain> chain_;
};

// A chain whose key is open (handle_) with the administrator PIN verified.
class AdminChainTest : public ChainTest {
 protected:
  void SetUp() override {
    ChainTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    handle_ = chain().OpenKeyAsAdmin();
    ASSERT_NE(handle_, 0u);
  }

  std::uint32_t handle_ = 0;
};
#endif

}  // namespace zelchain
