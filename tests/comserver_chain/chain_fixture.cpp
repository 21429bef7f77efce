/*
 * Implements the Chain call helpers and the two ways of starting a chain. Call numbers each
 * request, joins the method with the class ID text, writes the arguments as JSON, sends them
 * through the subclass's Request and checks that the reply carries the same MsgId. Text and Value
 * build on Call, and OpenKey, OpenKeyAsAdmin and GenerateRsaPair build on Value. CardChain starts
 * the wsrelay program as a child process, while HidChain serves in this process with the simulated
 * HID backend installed. Either constructor throws std::runtime_error at the first step that
 * fails, so StartChain returns only a connected chain with AxCall loaded.
 */
#include "chain_fixture.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "axcall_plugin.h"
#include "keysim/hid_device.h"
#include "pcsc_support.h"
#include "port_lock.h"
#include "relay_request.h"
#include "server_fixture.h"
#include "subprocess.h"
#include "temp_root.h"
#include "winlayer/debug_output.h"
#include "winlayer/hid_backend.h"
#include "ws_test_client.h"
#include "zelctl_library.h"

namespace zelchain {

using namespace std::chrono_literals;

// Numbers go out through Int64 and strings with their explicit length, so a NUL inside a text
// survives; for example {1, "ab"} becomes [1,"ab"].
std::string ParamText(std::initializer_list<Arg> args) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartArray();
  for (const Arg& arg : args) {
    if (arg.isText())
      writer.String(arg.text().c_str(), static_cast<rapidjson::SizeType>(arg.text().size()));
    else
      writer.Int64(arg.number());
  }
  writer.EndArray();
  return buffer.GetString();
}

servicetest::Reply Chain::Call(const std::string& method, std::initializer_list<Arg> args) {
  // The counter is bumped before use, so the first call of each chain sends MsgId "1" and every
  // later call sends the next number.
  const std::string msgId = std::to_string(++calls_);
  const std::string call = method + "|" + zelctltest::kClsidText;
  const std::string reply = Request(axcall::testkit::InvokeRequest(msgId, call, ParamText(args)));
  // Request gives an empty text when no reply came; the placeholder reply has result false, so any
  // comparison the caller makes fails.
  if (reply.empty()) {
    ADD_FAILURE() << "no reply to " << method << ParamText(args);
    return {"<none>", false, ""};
  }
  servicetest::Reply parsed = servicetest::ParseReply(reply);
  EXPECT_EQ(parsed.msgId, msgId) << method;
  return parsed;
}

std::string Chain::Text(const std::string& method, std::initializer_list<Arg> args) {
  const servicetest::Reply reply = Call(method, args);
  EXPECT_TRUE(reply.result) << method << ParamText(args) << " answered " << reply.response;
  return reply.response;
}

// The whole text must be a base-10 integer, so an empty text or trailing characters fail the
// check. The cast keeps the low 32 bits, so "-268435453" comes back as 0xF0000003.
std::uint32_t Chain::Value(const std::string& method, std::initializer_list<Arg> args) {
  const std::string text = Text(method, args);
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  EXPECT_TRUE(!text.empty() && end && *end == '\0') << method << " answered " << text;
  return static_cast<std::uint32_t>(value);
}

// Exactly one key must be enumerated. Handles at or above 0xF0000000 are status codes, printed
// signed in the failure message, and are turned into 0.
std::uint32_t Chain::OpenKey() {
  EXPECT_EQ(Value("Zel_Enum"), 1u);
  const std::uint32_t handle = Value("Zel_Open", {0});
  EXPECT_NE(handle, 0u);
  EXPECT_LT(handle, 0xF0000000u) << "status " << std::int32_t(handle);
  return handle < 0xF0000000u ? handle : 0;
}

std::uint32_t Chain::OpenKeyAsAdmin() {
  const std::uint32_t handle = OpenKey();
  if (handle == 0) return 0;
  // The arguments are the handle, PIN type 1 and the administrator PIN of a fresh simulated key;
  // any nonzero status makes the result 0.
  const std::uint32_t status = Value("Zel_VerifyPIN", {handle, 1, "0123456789ABCDEF"});
  EXPECT_EQ(status, 0u);
  return status == 0 ? handle : 0;
}

bool Chain::GenerateRsaPair(std::uint32_t handle, std::uint16_t fileId) {
  // The attribute text comes from the relay itself and is passed unchanged to Zel_CreateFile. Key
  // generation runs only if creation returned 0; otherwise the creation status is what gets
  // checked and returned.
  const std::string attribute = Text("Zel_Set_PRIKEY_FILE_ATTR", {2, 1024, 4294967295LL, 0, 0, 0});
  const std::uint32_t created = Value("Zel_CreateFile", {handle, 2, unsigned(fileId), attribute});
  EXPECT_EQ(created, 0u);
  const std::uint32_t generated =
      created == 0 ? Value("Zel_RsaGenPubPriKey", {handle, unsigned(fileId)}) : created;
  EXPECT_EQ(generated, 0u);
  return generated == 0;
}

bool Chain::LoadAxCall() {
  const std::string reply =
      Request(axcall::testkit::LoadModuleRequest(axcall::testkit::PluginLibrary::Path()));
  return servicetest::ParseReply(reply) ==
         (servicetest::Reply{"LoadModule", true, "Load module success"});
}

namespace {

// The wsrelay program with the key in a reader of the machine's test pcscd.
class CardChain : public Chain {
 public:
  // The base class creates the key first, then card_ puts it into the reader. The members before
  // it are built in declaration order, so both locks are held before the card is inserted.
  explicit CardChain(const keysim::KeyConfig& config)
      : Chain(Transport::kCard, std::make_shared<keysim::SimulatedKey>(config)),
        card_(sharedKey(), keysim::testkit::kZelReader0) {
    if (!port_.held()) throw std::runtime_error("port 7321 lock");
    if (library_.Register() != S_OK) throw std::runtime_error("ZelCtl not registered");
    // The relay dies with this process, so a test killed midway leaves no relay holding the
    // port for every later test.
    // Debugger output on for the relay only; it goes to its error file.
    testsupport::ScopedEnv debugOutput(winlayer::kDebugOutputVariable, "1");
    relay_ = std::make_unique<testsupport::Subprocess>(
        std::vector<std::string>{"/usr/bin/setpriv", "--pdeathsig", "KILL", "--",
                                 comfixture::BuildOutputDir() + "/bin/wsrelay"},
        ErrorPath(), root_.path() + "/wsrelay.out");
    // The loop polls for up to 20 s. Each round first checks whether the relay has already ended,
    // then tries to connect, then waits 20 ms before the next try.
    bool connected = false;
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         !connected && std::chrono::steady_clock::now() < deadline;) {
      if (relay_->wait(0ms)) throw std::runtime_error("wsrelay ended: " + DebugOutput());
      connected = client_.connect("ws://127.0.0.1:7321/");
      if (!connected) std::this_thread::sleep_for(20ms);
    }
    if (!connected) throw std::runtime_error("wsrelay does not answer on 7321");
    if (!LoadAxCall()) throw std::runtime_error("AxCall not loaded");
    // A relay that could not take the port has ended by now; the answers came from another.
    if (relay_->wait(0ms)) throw std::runtime_error("port 7321 is served by another program");
  }
  // The client is closed before the relay gets SIGTERM, and the wait of up to 20 s reaps the
  // child.
  ~CardChain() override {
    client_.close();
    relay_->kill(SIGTERM);
    relay_->wait(20s);
  }

  std::string DebugOutput() override { return testsupport::ReadWholeFile(ErrorPath()); }

 protected:
  std::string Request(const std::string& request) override {
    return client_.request(request).value_or("");
  }

 private:
  std::string ErrorPath() const { return root_.path() + "/wsrelay.err"; }

  keysim::testkit::PcscdLock pcscd_;  // first: the order every test takes the two locks in
  testsupport::PortLock port_;
  testsupport::ScopedPlatformRoot root_;
  keysim::testkit::ScopedCard card_;
  zelctltest::ZelCtlLibrary library_;
  std::unique_ptr<testsupport::Subprocess> relay_;
  servicetest::WsTestClient client_;
};

// The relay's server in this process, the key behind the layer's HID backend.
class HidChain : public Chain {
 public:
  // The backend holds the key before Register and connect, and the debugger sink appends under
  // mutex_, which DebugOutput also takes.
  explicit HidChain(const keysim::KeyConfig& config)
      : Chain(Transport::kHid, std::make_shared<keysim::SimulatedKey>(config)) {
    backend_->AddKey(sharedKey());
    winlayer::hid::SetHidBackendForTesting(backend_);
    winlayer::SetDebugOutputSinkForTesting([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      debug_ += text;
    });
    if (library_.Register() != S_OK) throw std::runtime_error("ZelCtl not registered");
    if (!client_.connect(server_.uri())) throw std::runtime_error("relay does not answer");
    if (!LoadAxCall()) throw std::runtime_error("AxCall not loaded");
  }
  // The client is closed and the server stopped before the sink and backend are cleared, so no
  // request can reach a removed backend or this object's sink.
  ~HidChain() override {
    client_.close();
    server_.stop();
    winlayer::SetDebugOutputSinkForTesting(nullptr);
    winlayer::hid::SetHidBackendForTesting(nullptr);
  }

  std::string DebugOutput() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return debug_;
  }

 protected:
  std::string Request(const std::string& request) override {
    return client_.request(request).value_or("");
  }

 private:
  testsupport::ScopedPlatformRoot root_;
  // The PC/SC socket path points nowhere, so this process cannot reach any pcscd.
  testsupport::ScopedEnv noPcsc_{"PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm"};
  std::shared_ptr<keysim::SimHidBackend> backend_ = std::make_shared<keysim::SimHidBackend>();
  std::mutex mutex_;
  std::string debug_;
  zelctltest::ZelCtlLibrary library_;
  servicetest::RunningServer server_;
  servicetest::WsTestClient client_;
};

}  // namespace

// Any transport other than kCard starts a HidChain.
std::unique_ptr<Chain> StartChain(Transport transport, const keysim::KeyConfig& config) {
  if (transport == Transport::kCard) return std::make_unique<CardChain>(config);
  return std::make_unique<HidChain>(config);
}

}  // namespace zelchain
