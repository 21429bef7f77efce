// zel-keysim: runs one simulated key as the card of a vpcd reader until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "keysim/vpcd_card.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

const char kUsage[] =
    "usage: zel-keysim --vpcd-port <port> [--vpcd-host <ipv4>] [--hardware-id <16 hex>]\n"
    "                  [--seed <n>] [--key <private pem>] [--user-pin <pin>]\n"
    "                  [--admin-pin <16 chars>] [--clock <utc seconds>]\n"
    "Runs one simulated key as the card of the vpcd reader on that port until SIGINT or\n"
    "SIGTERM. The test pcscd (bash scripts/services start) has these readers:\n"
    "  29401 \"KV QUORIN ZEL 00 00\"   29402 \"KV QUORIN ZEL 00 01\"   (taken as keys)\n"
    "  29403 \"KV QUORIN ZELX 00 00\"  29404 \"KV QUORIN ZELX 00 01\"  (taken as keys)\n"
    "  29405 \"KV QUORIN ZE 00 00\"    29406 \"KV QUORIN ZE 00 01\"    (never taken)\n"
    "Defaults: user PIN 12345678, administrator PIN 0123456789ABCDEF, the built-in\n"
    "handshake key, a hardware id of its own, the machine's clock.\n";

// One line naming the argument at fault, then the usage.
int Refuse(const std::string& why) {
  std::fprintf(stderr, "zel-keysim: %s\n%s", why.c_str(), kUsage);
  return 2;
}

bool ParseNumber(const char* text, unsigned long long max, unsigned long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && text[0] != '-' && out <= max;
}

bool ParseHardwareId(const std::string& hex, std::array<std::uint8_t, 8>& out) {
  if (hex.size() != 16) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    unsigned long long v;
    if (!ParseNumber(("0x" + hex.substr(2 * i, 2)).c_str(), 0xFF, v)) return false;
    out[i] = static_cast<std::uint8_t>(v);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  keysim::KeyConfig config;
  std::string host = "127.0.0.1";
  std::string keyFile;
  unsigned long long port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg.rfind("--", 0) != 0) return Refuse("unexpected argument " + arg);
    if (i + 1 >= argc) return Refuse(arg + " needs a value");
    const std::string value = argv[++i];
    const auto bad = [&](const char* want) {
      return Refuse("bad " + arg + " \"" + value + "\": " + want);
    };
    unsigned long long n = 0;
    if (arg == "--vpcd-port") {
      if (!ParseNumber(value.c_str(), 0xFFFF, port) || port == 0)
        return bad("a port from 1 to 65535 (29401 is the first key reader)");
    } else if (arg == "--vpcd-host") {
      host = value;
    } else if (arg == "--hardware-id") {
      if (!ParseHardwareId(value, config.hardwareId)) return bad("16 hex digits");
    } else if (arg == "--seed") {
      if (!ParseNumber(value.c_str(), ~0ull, n)) return bad("a number from 0 to 2^64-1");
      config.randomSeed = n;
    } else if (arg == "--key") {
      keyFile = value;
    } else if (arg == "--user-pin") {
      config.userPin = value;
      if (config.userPin.empty() || config.userPin.size() > 16) return bad("1 to 16 characters");
    } else if (arg == "--admin-pin") {
      config.adminPin = value;
      if (config.adminPin.size() != 16) return bad("exactly 16 characters");
    } else if (arg == "--clock") {
      if (!ParseNumber(value.c_str(), 0xFFFFFFFF, n))
        return bad("UTC seconds from 0 to 4294967295");
      config.fixedClock = static_cast<std::uint32_t>(n);
    } else {
      return Refuse("unknown option " + arg);
    }
  }
  if (port == 0) return Refuse("--vpcd-port is missing");

  try {
    keysim::HandshakeKey handshakeKey = keyFile.empty()
                                            ? keysim::HandshakeKey::BuiltIn()
                                            : keysim::HandshakeKey::FromPemFile(keyFile);
    auto key = std::make_shared<keysim::SimulatedKey>(config, handshakeKey);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    keysim::VpcdCard card(key, static_cast<std::uint16_t>(port), host);
    std::fprintf(stderr, "zel-keysim: card for the vpcd reader on %s:%llu\n", host.c_str(), port);
    while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    card.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zel-keysim: %s\n", e.what());
    return 1;
  }
  return 0;
}
