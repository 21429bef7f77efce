// devlib_link_lock_child: the other process of the lock tests. A fresh program, so it shares
// nothing with the test process but the environment (the test's platform root): no PC/SC
// context, no open mutex, no device list. Says "locked" on stdout once it holds the locks it
// was asked to hold; its exit code tells the test how the run went.
//
//   hold-global-and-die        takes the global mutex and ends without releasing it
//   take-global                takes and releases the global mutex
//   hold-key-mutex <marker>    holds the locks of the "KV QUORIN ZEL 00 00" key; writes marker
//                              300 ms later, then releases
//   hold-global-forever        takes the global mutex and keeps it until it is killed
//   hold-key-forever           takes the "KV QUORIN ZEL 00 00" key mutex alone (as another program
//                              would) and keeps it until it is killed
//   try-enum                   runs an enumeration; prints its status (8 hex digits), the time
//                              it took in ms, and its failure lines
//   try-key-lock               takes the locks of the "KV QUORIN ZEL 00 00" key; prints the
//                              status and failure lines as try-enum, then keeps whatever it
//                              holds until its standard input ends
//   hold-card <seed>           opens the first smart-card key, holds its locks, and 400 ms later
//                              sends one 8-byte echo (seed)
//   echo-rounds <seed> <n>     opens the first smart-card key and sends n echoes of varying
//                              length, each checked
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devlib/link/discovery.h"
#include "devlib/link/failure_log.h"
#include "devlib/link/locks.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "echo_exchange.h"
#include "winlayer/hid_backend.h"
#include "winlayer/sync.h"

namespace {

using namespace devlib;

// No HID device at all: discovery here never looks at the machine's own devices.
class FakeEmptyHidBackend : public winlayer::hid::Backend {
 public:
  std::optional<std::vector<winlayer::hid::DeviceInterface>> Enumerate() override {
    return std::vector<winlayer::hid::DeviceInterface>{};
  }
  std::unique_ptr<winlayer::hid::Device> Open(const std::string&) override { return nullptr; }
};

void SayLocked() {
  std::puts("locked");
  std::fflush(stdout);
}

int HoldGlobalAndDie() {
  if (Link_OpenGlobalMutex() != DEV_OK) return 30;
  Link_Lock(nullptr);
  SayLocked();
  _exit(0);
}

int TakeGlobal() {
  if (Link_OpenGlobalMutex() != DEV_OK) return 31;
  if (Link_Lock(nullptr) != DEV_OK) return 32;
  Link_Unlock(nullptr);
  return 0;
}

[[noreturn]] void HoldUntilKilled() {
  for (;;) pause();
}

int HoldGlobalForever() {
  if (Link_OpenGlobalMutex() != DEV_OK) return 33;
  if (Link_Lock(nullptr) != DEV_OK) return 34;
  SayLocked();
  HoldUntilKilled();
}

int HoldKeyForever() {
  HANDLE mutex = Link_OpenDeviceMutex(false, "KV QUORIN ZEL 00 00");
  if (mutex == nullptr || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) return 35;
  SayLocked();
  HoldUntilKilled();
}

// Prints a status, the milliseconds since start, and the failure lines collected.
void Report(std::uint32_t status, std::chrono::steady_clock::time_point start,
            const std::string& lines) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  std::printf("%08X\n%lld\n%s", static_cast<unsigned>(status), static_cast<long long>(ms),
              lines.c_str());
  std::fflush(stdout);
}

int TryEnum() {
  std::string lines;
  Link_SetFailureLogSinkForTesting([&](const std::string& line) { lines += line; });
  const auto start = std::chrono::steady_clock::now();
  std::uint32_t count = 0;
  const std::uint32_t status = Link_Enum(nullptr, &count);
  Report(status, start, lines);
  return 0;
}

int TryKeyLock() {
  std::string lines;
  Link_SetFailureLogSinkForTesting([&](const std::string& line) { lines += line; });
  DeviceRecord record{};
  std::strcpy(record.path, "KV QUORIN ZEL 00 00");
  record.keyMutex = Link_OpenDeviceMutex(false, record.path);
  if (record.keyMutex == nullptr) return 36;
  const auto start = std::chrono::steady_clock::now();
  const std::uint32_t status = Link_Lock(&record);
  Report(status, start, lines);
  while (std::getchar() != EOF) {
  }
  if (status == DEV_OK) Link_Unlock(&record);
  return 0;
}

int HoldKeyMutex(const char* marker) {
  DeviceRecord record{};
  record.keyMutex = Link_OpenDeviceMutex(false, "KV QUORIN ZEL 00 00");
  if (record.keyMutex == nullptr) return 40;
  Link_Lock(&record);
  SayLocked();
  usleep(300 * 1000);
  std::ofstream(marker) << "done";
  Link_Unlock(&record);
  CloseHandle(record.keyMutex);
  return 0;
}

int HoldCard(unsigned seed) {
  const std::uint32_t handle = linktest::OpenFirst(kTransportCard);
  if (handle == 0) return 10;
  DeviceRecord* record = Link_FindRecord(handle);
  Link_Lock(record);
  SayLocked();
  usleep(400 * 1000);
  CommandBlock block;
  linktest::FillEcho(block, 8, seed);
  const std::uint32_t status = Link_Transmit(record, block);
  Link_Unlock(record);
  return status == DEV_OK && Link_Close(record) == DEV_OK ? 0 : 11;
}

int EchoRounds(unsigned seed, int rounds) {
  const std::uint32_t handle = linktest::OpenFirst(kTransportCard);
  if (handle == 0) return 20;
  for (int i = 0; i < rounds; ++i) {
    const std::size_t lc = (i * 97 + seed) % 1025;
    CommandBlock block;
    linktest::FillEcho(block, lc, seed + i);
    DeviceRecord* record = Link_FindRecord(handle);
    if (record == nullptr || Link_Transmit(record, block) != DEV_OK) return 21;
    if (block.replyLength != lc || std::vector<std::uint8_t>(block.data, block.data + lc) !=
                                       linktest::EchoPattern(lc, seed + i)) {
      return 22;
    }
  }
  return linktest::CloseHandleValue(handle) == DEV_OK ? 0 : 23;
}

}  // namespace

int main(int argc, char** argv) {
  winlayer::hid::SetHidBackendForTesting(std::make_shared<FakeEmptyHidBackend>());
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold-global-and-die" && argc == 2) return HoldGlobalAndDie();
  if (mode == "take-global" && argc == 2) return TakeGlobal();
  if (mode == "hold-global-forever" && argc == 2) return HoldGlobalForever();
  if (mode == "hold-key-forever" && argc == 2) return HoldKeyForever();
  if (mode == "try-enum" && argc == 2) {
    // No PC/SC service either: a scan of the test pcscd's readers would probe the cards of
    // tests that hold them, and this one would depend on which cards are in.
    ::setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm", 1);
    return TryEnum();
  }
  if (mode == "try-key-lock" && argc == 2) return TryKeyLock();
  if (mode == "hold-key-mutex" && argc == 3) return HoldKeyMutex(argv[2]);
  if (mode == "hold-card" && argc == 3) return HoldCard(std::strtoul(argv[2], nullptr, 0));
  if (mode == "echo-rounds" && argc == 4) {
    return EchoRounds(std::strtoul(argv[2], nullptr, 0), std::atoi(argv[3]));
  }
  std::fprintf(stderr, "usage: devlib_link_lock_child <mode> [arguments]\n");
  return 2;
}
