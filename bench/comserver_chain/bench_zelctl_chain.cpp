// Time per call of Zel_GenRandom (16 bytes), Zel_ReadData (8192 bytes) and Zel_RsaPri (a
// 1024-bit private operation on 32 bytes) through the chain over the smart-card transport,
// split by layer. The same call is timed at each layer's entry in one run, each path on its
// own handle of the one simulated key behind the test pcscd:
//   WebSocket client -> wsrelay program -> AxCall -> IDispatch -> ZelCtl -> Dev_* -> transport
// A layer's cost is the difference between the medians at its entry and at the next one's.
// The transport's own time (one T=1 exchange through pcscd to the key, the key's work
// included) is measured inside the device library by a timing wrapper around the real card
// transport; the channel cipher by enciphering and deciphering the same byte counts alone.
// Target: everything above the transport costs at most half of the transport's time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "axcall_plugin.h"
#include "chain_fixture.h"
#include "com_owners.h"
#include "devlib/device_api.h"
#include "devlib/link/channel_cipher.h"
#include "devlib/link/device_info.h"
#include "devlib/link/wire_transport.h"
#include "raw_ws_client.h"
#include "relay_request.h"
#include "reply_json.h"
#include "subprocess.h"
#include "temp_root.h"
#include "winlayer/objbase.h"
#include "winlayer/oleauto.h"
#include "zelctl_interface.h"
#include "zelctl_library.h"

namespace {

using Clock = std::chrono::steady_clock;
using devlib::DEV_OK;

// The real card transport with the time and bytes of every exchange counted.
class TimedTransport : public devlib::WireTransport {
 public:
  explicit TimedTransport(devlib::WireTransport& inner) : inner_(inner) {}
  const devlib::TransportRules& rules() const override { return inner_.rules(); }
  devlib::WireResult Exchange(devlib::DeviceRecord& record, const std::uint8_t* wire,
                              std::size_t length, std::uint8_t* reply) override {
    const auto start = Clock::now();
    const devlib::WireResult result = inner_.Exchange(record, wire, length, reply);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++exchanges;
    wireBytes += length;
    replyBytes += result.replyLength;
    return result;
  }
  bool Reconnect(devlib::DeviceRecord& record) override { return inner_.Reconnect(record); }
  void Reset() { seconds = 0, exchanges = 0, wireBytes = 0, replyBytes = 0; }

  double seconds = 0;
  std::size_t exchanges = 0, wireBytes = 0, replyBytes = 0;

 private:
  devlib::WireTransport& inner_;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Seconds of channel cipher work for the byte counts of one call's exchanges.
double CipherSeconds(std::size_t wireBytes, std::size_t replyBytes) {
  const std::uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::uint8_t> wire((wireBytes + 7) / 8 * 8, 0x5A),
      reply((replyBytes + 7) / 8 * 8, 0xA5);
  constexpr int kRounds = 200;
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    devlib::Link_EncryptChain(wire.data(), wire.data(), key, std::uint32_t(wire.size()));
    devlib::Link_DecryptChain(reply.data(), reply.data(), key, std::uint32_t(reply.size()));
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
}

// The relay's path as a page takes it: one connection of its own to the chain's wsrelay,
// read and written on this thread by a blocking client, so that no hand-over between the
// test client's threads is counted as the relay's time.
class RelayConnection {
 public:
  bool Open(const std::string& clsid, std::uint32_t index) {
    clsid_ = clsid;
    if (!client_.connect(7321)) return false;
    const auto loaded =
        Request(axcall::testkit::LoadModuleRequest(axcall::testkit::PluginLibrary::Path()));
    if (!loaded || !loaded->result) return false;
    const auto count = Call("Zel_Enum", "[]");
    const auto handle = Call("Zel_Open", "[" + std::to_string(index) + "]");
    if (!count || !handle || handle->empty() || (*handle)[0] == '-') return false;
    handle_ = *handle;
    return true;
  }
  const std::string& handle() const { return handle_; }
  // The method's text, or nothing when the call or the reply failed.
  std::optional<std::string> Call(const std::string& method, const std::string& param) {
    const auto reply = Request(
        axcall::testkit::InvokeRequest(std::to_string(++calls_), method + "|" + clsid_, param));
    if (!reply || !reply->result) return std::nullopt;
    return reply->response;
  }

 private:
  std::optional<servicetest::Reply> Request(const std::string& request) {
    if (!client_.sendFrame(1, request)) return std::nullopt;
    const auto frame = client_.readFrame();
    if (!frame || frame->opcode != 1) return std::nullopt;
    return servicetest::ParseReply(frame->payload);
  }

  servicetest::RawWsClient client_;
  std::string clsid_, handle_;
  int calls_ = 0;
};

struct Paths {
  std::function<bool()> relay, axcall, dispatch, vtable, device;
};

// The paths take turns in short runs, so that a slow moment of the machine hits all of them
// alike, and each figure is the median of its calls. Each path has its own handle, and the
// first call after another handle was used costs more (the key's reader changes hands): the
// median keeps to the calls of a run that follow one of the same path, as a page's calls do.
// The transport's time is that of the device-library calls.
void Report(const char* name, int calls, const Paths& paths, TimedTransport& timed) {
  constexpr int kRun = 8;
  const std::function<bool()>* order[] = {&paths.relay, &paths.axcall, &paths.dispatch,
                                          &paths.vtable, &paths.device};
  std::vector<double> samples[5], transportSamples;
  std::size_t exchanges = 0, wireBytes = 0, replyBytes = 0;
  calls = (calls + kRun - 1) / kRun * kRun;
  for (int run = 0; run < calls / kRun; ++run) {
    for (int path = 0; path < 5; ++path) {
      for (int call = 0; call < kRun; ++call) {
        timed.Reset();
        const auto start = Clock::now();
        const bool ok = (*order[path])();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok) {
          std::printf("%s: not measured (a call failed)\n", name);
          return;
        }
        samples[path].push_back(seconds);
        if (path == 4) {
          transportSamples.push_back(timed.seconds);
          exchanges += timed.exchanges;
          wireBytes += timed.wireBytes;
          replyBytes += timed.replyBytes;
        }
      }
    }
  }
  const double relay = Median(samples[0]), axcall = Median(samples[1]),
               dispatch = Median(samples[2]), vtable = Median(samples[3]),
               device = Median(samples[4]), transport = Median(transportSamples);
  const double cipher =
      CipherSeconds(wireBytes / std::size_t(calls), replyBytes / std::size_t(calls));
  auto ms = [](double s) { return s * 1e3; };
  std::printf("%s (%.1f exchanges per call; medians of %d calls)\n", name,
              double(exchanges) / calls, calls);
  std::printf("  %-44s %9.3f ms\n", "end to end (WebSocket client)", ms(relay));
  std::printf("  %-44s %9.3f ms\n", "relay (WebSocket, wsrelay, its process)", ms(relay - axcall));
  std::printf("  %-44s %9.3f ms\n", "bridge: AxCall", ms(axcall - dispatch));
  std::printf("  %-44s %9.3f ms\n", "bridge: standard dispatch", ms(dispatch - vtable));
  std::printf("  %-44s %9.3f ms\n", "ZelCtl method", ms(vtable - device));
  std::printf("  %-44s %9.3f ms\n", "device library (commands, locks, channel)",
              ms(device - transport));
  std::printf("  %-44s %9.3f ms\n", "  of which channel cipher", ms(cipher));
  std::printf("  %-44s %9.3f ms\n", "transport (T=1 via pcscd, key included)", ms(transport));
  std::printf("  above the transport / transport = %.3f (target <= 0.5)\n\n",
              (relay - transport) / transport);
}

// The relay's own round trip: a method that reaches no device (it only packs its numbers),
// through the relay and through AxCall in this process, in alternation; the difference is
// what the WebSocket, wsrelay and the hop between the processes cost on their own.
void ReportRelayFloor(const std::function<bool()>& relay, const std::function<bool()>& axcall) {
  std::vector<double> relayTimes, axcallTimes;
  for (int call = 0; call < 400; ++call) {
    const auto start = Clock::now();
    const bool relayOk = relay();
    const auto middle = Clock::now();
    const bool axcallOk = axcall();
    const auto end = Clock::now();
    if (!relayOk || !axcallOk) {
      std::printf("relay round trip: not measured (a call failed)\n\n");
      return;
    }
    relayTimes.push_back(std::chrono::duration<double>(middle - start).count());
    axcallTimes.push_back(std::chrono::duration<double>(end - middle).count());
  }
  std::printf("Relay round trip of a method without device traffic (medians of 400 calls)\n");
  std::printf("  %-44s %9.3f ms\n\n", "WebSocket, wsrelay, its process",
              (Median(relayTimes) - Median(axcallTimes)) * 1e3);
}

// The measured key runs in a process of its own, as a real key sits behind pcscd apart from
// every caller: a key simulated inside this process would answer this process's own
// exchanges sooner than the relay's, and the split would charge the difference to the relay.
// Returns the key's index in the device list, or nothing when it did not appear.
constexpr std::uint16_t kKeyPort = 29402;  // the test pcscd's reader "KV QUORIN ZEL 00 01"
constexpr std::uint8_t kKeyHardwareId[8] = {0x42, 0x45, 0x4E, 0x43, 0x48, 0x4B, 0x45, 0x59};

std::optional<std::uint32_t> IndexOfMeasuredKey() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    devlib::DeviceInfo infos[8];
    std::uint32_t count = 8;
    if (devlib::Dev_Enum(infos, &count) == DEV_OK) {
      for (std::uint32_t i = 0; i < count && i < 8; ++i)
        if (std::memcmp(infos[i].hardwareId, kKeyHardwareId, sizeof kKeyHardwareId) == 0) return i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace

int main() {
  std::unique_ptr<zelchain::Chain> chain;
  try {
    chain = zelchain::StartChain(zelchain::Transport::kCard);
  } catch (const std::exception& e) {
    std::printf("bench_zelctl_chain: not measured (%s)\n", e.what());
    return 0;
  }
  std::string hardwareId;
  for (std::uint8_t b : kKeyHardwareId) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    hardwareId += hex;
  }
  testsupport::Subprocess keyProcess({testsupport::BuildDir() + "/bin/zel-keysim", "--vpcd-port",
                                      std::to_string(kKeyPort), "--hardware-id", hardwareId});
  const std::optional<std::uint32_t> keyIndex = IndexOfMeasuredKey();
  if (!keyIndex) {
    std::printf("bench_zelctl_chain: not measured (the key process did not appear)\n");
    return 0;
  }
  const std::string index = std::to_string(*keyIndex);
  RelayConnection relay;
  if (!relay.Open(zelctltest::kClsidText, *keyIndex)) {
    std::printf("bench_zelctl_chain: not measured (no second connection to wsrelay)\n");
    return 0;
  }
  auto relayText = [&](const std::string& method, const std::string& param) {
    return relay.Call(method, param).value_or("");
  };

  // AxCall, IDispatch and the interface in this process: ZelCtl is registered in the chain's
  // private root, which this process shares.
  CoInitialize(nullptr);
  axcall::testkit::PluginLibrary axcall;
  const std::string clsid = zelctltest::kClsidText;
  auto axText = [&](const std::string& method, const std::string& param) {
    return axcall.Call(method + "|" + clsid, param.c_str()).text.value_or("");
  };
  axText("Zel_Enum", "[]");
  const std::string axHandle = axText("Zel_Open", "[" + index + "]");

  testsupport::ComPtr<IQuorinZelInterface> object;
  if (FAILED(CoCreateInstance(CLSID_QuorinZelInterface, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IQuorinZelInterface, object.PutVoid()))) {
    std::printf("bench_zelctl_chain: ZelCtl not created\n");
    return 0;
  }
  UINT count = 0, objectHandle = 0;
  object->Zel_Enum(&count);
  object->Zel_Open(*keyIndex, &objectHandle);

  std::uint32_t devCount = 0, devHandle = 0;
  devlib::Dev_Enum(nullptr, &devCount);
  if (devlib::Dev_Open(&devHandle, *keyIndex) != DEV_OK) {
    std::printf("bench_zelctl_chain: the key does not open\n");
    return 0;
  }
  TimedTransport timed(devlib::Link_CardTransport());
  devlib::Link_SetTransportForTesting(&timed);

  // Dispatch calls by DISPID with the arguments in reverse order, as clients pass them; a
  // text argument, when given, comes last.
  auto dispatchCall = [&](DISPID id, std::vector<UINT> args, BSTR textArg = nullptr) {
    std::vector<VARIANT> variants(args.size() + (textArg ? 1 : 0));
    for (VARIANT& v : variants) VariantInit(&v);
    std::size_t next = 0;
    if (textArg) {
      variants[next].vt = VT_BSTR;
      variants[next++].bstrVal = textArg;
    }
    for (std::size_t i = 0; i < args.size(); ++i, ++next) {
      variants[next].vt = VT_UINT;
      variants[next].uintVal = args[args.size() - 1 - i];
    }
    DISPPARAMS params{variants.data(), nullptr, UINT(variants.size()), 0};
    testsupport::Var result;
    const HRESULT hr =
        object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    const bool ok =
        hr == S_OK && result.vt == VT_BSTR && result.bstrVal && result.bstrVal[0] != L'-';
    return ok;
  };
  auto text = [](BSTR value) {
    const bool ok = value && value[0] != L'-';
    SysFreeString(value);
    return ok;
  };

  constexpr DISPID kGenRandom = 6, kReadData = 16;
  std::uint8_t buffer[8192];
  Paths random{
      [&] { return relayText("Zel_GenRandom", "[" + relay.handle() + ",16]").size() == 32; },
      [&] { return axText("Zel_GenRandom", "[" + axHandle + ",16]").size() == 32; },
      [&] {
        return dispatchCall(kGenRandom, {objectHandle, 16});
      },
      [&] {
        BSTR value = nullptr;
        object->Zel_GenRandom(objectHandle, 16, &value);
        return text(value);
      },
      [&] { return devlib::Dev_GenRandom(devHandle, 16, buffer) == DEV_OK; }};
  Paths data{
      [&] { return relayText("Zel_ReadData", "[" + relay.handle() + ",0,8192]").size() == 10924; },
      [&] { return axText("Zel_ReadData", "[" + axHandle + ",0,8192]").size() == 10924; },
      [&] {
        return dispatchCall(kReadData, {objectHandle, 0, 8192});
      },
      [&] {
        BSTR value = nullptr;
        object->Zel_ReadData(objectHandle, 0, 8192, &value);
        return text(value);
      },
      [&] { return devlib::Dev_ReadData(devHandle, 0, buffer, 8192) == DEV_OK; }};

  // A 1024-bit RSA pair in a private-key file that every path may use without a PIN.
  constexpr std::uint16_t kRsaFile = 0x0101;
  constexpr DISPID kRsaPri = 36;
  const std::string h = relay.handle();
  relayText("Zel_VerifyPIN", "[" + h + ",1,\"0123456789ABCDEF\"]");
  const std::string attribute = relayText("Zel_Set_PRIKEY_FILE_ATTR", "[1,1024,4294967295,0,0,0]");
  relayText("Zel_CreateFile",
            "[" + h + ",2," + std::to_string(kRsaFile) + ",\"" + attribute + "\"]");
  const bool rsaReady =
      relayText("Zel_RsaGenPubPriKey", "[" + h + "," + std::to_string(kRsaFile) + "]") == "0";
  const std::string digest = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // 32 bytes
  BSTR digestText = SysAllocString(L"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
  std::uint8_t digestBytes[32];
  for (int i = 0; i < 32; ++i) digestBytes[i] = std::uint8_t(i);
  Paths rsa{[&] {
              return relayText("Zel_RsaPri", "[" + relay.handle() + "," + std::to_string(kRsaFile) +
                                                 ",1024,0,\"" + digest + "\"]")
                         .size() == 172;
            },
            [&] {
              return axText("Zel_RsaPri", "[" + axHandle + "," + std::to_string(kRsaFile) +
                                              ",1024,0,\"" + digest + "\"]")
                         .size() == 172;
            },
            [&] {
              return dispatchCall(kRsaPri, {objectHandle, kRsaFile, 1024, 0}, digestText);
            },
            [&] {
              BSTR value = nullptr;
              object->Zel_RsaPri(objectHandle, kRsaFile, 1024, 0, digestText, &value);
              return text(value);
            },
            [&] {
              std::uint32_t length = 256;
              return devlib::Dev_RsaPri(devHandle, kRsaFile, 0, digestBytes, 32, buffer, &length) ==
                     DEV_OK;
            }};

  const std::string packArguments = "[1,1024,4294967295,0,0,0]";
  ReportRelayFloor([&] { return relayText("Zel_Set_PRIKEY_FILE_ATTR", packArguments).size() > 4; },
                   [&] { return axText("Zel_Set_PRIKEY_FILE_ATTR", packArguments).size() > 4; });
  Report("Zel_GenRandom of 16 bytes", 400, random, timed);
  Report("Zel_ReadData of 8192 bytes", 240, data, timed);
  if (rsaReady)
    Report("Zel_RsaPri, 1024 bits, 32 bytes in", 150, rsa, timed);
  else
    std::printf("Zel_RsaPri: not measured (no key pair)\n");
  SysFreeString(digestText);

  devlib::Link_SetTransportForTesting(nullptr);
  devlib::Dev_Close(devHandle);
  object->Zel_Close(objectHandle, &count);
  return 0;
}
