#include "pcsc_support.h"

#include <PCSC/winscard.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace keysim::testkit {
namespace {

// The test pcscd's own socket and the readers' lock, both made by scripts/services (its
// `socket` verb prints the first). The machine's pcscd keeps the system socket.
constexpr const char* kSocketPath = "/run/zel-pcscd/ipc/pcscd.comm";
constexpr const char* kLockPath = "/run/zel-pcscd/readers.lock";
constexpr std::size_t kReceiveBuffer = 1048;

// libpcsclite reads PCSCLITE_CSOCK_NAME at the process's first PC/SC call: before main, every
// process with these helpers (and every program it starts) is pointed at the test pcscd,
// unless its environment already names a socket.
const bool kTestSocketChosen = ::setenv("PCSCLITE_CSOCK_NAME", kSocketPath, 0) == 0;

class Context {
 public:
  Context() {
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &handle_) != SCARD_S_SUCCESS)
      handle_ = 0;
  }
  ~Context() {
    if (handle_) SCardReleaseContext(handle_);
  }
  SCARDCONTEXT get() const { return handle_; }

 private:
  SCARDCONTEXT handle_ = 0;
};

bool PcscdAnswers() { return Context().get() != 0; }

// Starts the test pcscd (through sudo when not root). The caller registered is the
// short-lived shell of system(), so the next scripts/services stop may end this pcscd once no
// registered run is left.
void StartServices() {
  std::string command = std::string("bash '") + ZEL_SOURCE_DIR + "/scripts/services' start >&2";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("the test pcscd is not running and scripts/services start failed");
}

int OpenLock() { return ::open(kLockPath, O_RDWR | O_CLOEXEC); }

}  // namespace

PcscdLock::PcscdLock() {
  (void)kTestSocketChosen;
  fd_ = OpenLock();
  if (fd_ < 0) {
    // The lock lives in the test pcscd's run directory, which only its start makes.
    StartServices();
    fd_ = OpenLock();
    if (fd_ < 0) throw std::runtime_error(std::string("cannot open ") + kLockPath);
  }
  while (::flock(fd_, LOCK_EX) != 0) {
  }
  if (!PcscdAnswers()) StartServices();
}

PcscdLock::~PcscdLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the flock
}

std::vector<std::string> ListReaders() {
  Context context;
  std::vector<std::string> names;
  if (!context.get()) return names;
  DWORD size = 0;
  if (SCardListReaders(context.get(), nullptr, nullptr, &size) != SCARD_S_SUCCESS) return names;
  std::string buffer(size, '\0');
  if (SCardListReaders(context.get(), nullptr, &buffer[0], &size) != SCARD_S_SUCCESS) return names;
  for (std::size_t at = 0; at < buffer.size() && buffer[at] != '\0';) {
    std::string name(buffer.c_str() + at);
    at += name.size() + 1;
    names.push_back(name);
  }
  return names;
}

bool WaitForCard(const std::string& reader, bool present, std::chrono::milliseconds timeout) {
  Context context;
  if (!context.get()) return false;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  SCARD_READERSTATE state{};
  state.szReader = reader.c_str();
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    LONG rv = SCardGetStatusChange(context.get(), static_cast<DWORD>(left.count()), &state, 1);
    if (rv == SCARD_E_TIMEOUT) return false;
    if (rv != SCARD_S_SUCCESS) return false;
    bool hasCard = (state.dwEventState & SCARD_STATE_PRESENT) != 0 &&
                   (state.dwEventState & SCARD_STATE_MUTE) == 0;
    if (hasCard == present) return true;
    state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
  }
}

ScopedCard::ScopedCard(std::shared_ptr<SimulatedKey> key, const TestReader& reader)
    : reader_(reader.name) {
  // A card whose process ended without taking it out shows until pcscd polls the reader
  // again: waiting for presence now would take that card for this one.
  if (!WaitForCard(reader_, false))
    throw std::runtime_error(reader_ + " is not empty (another card stays, or pcscd is silent)");
  card_ = std::make_unique<VpcdCard>(std::move(key), reader.port);
  if (!WaitForCard(reader_, true)) {
    card_->Stop();
    throw std::runtime_error("the simulated card did not appear in " + reader_);
  }
}

ScopedCard::~ScopedCard() {
  card_->Stop();
  WaitForCard(reader_, false);
}

CardConnection::CardConnection(const std::string& reader) {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
    throw std::runtime_error("SCardEstablishContext failed");
  context_ = static_cast<std::intptr_t>(context);
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  LONG rv = SCardConnect(context, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card,
                         &protocol);
  if (rv != SCARD_S_SUCCESS) {
    SCardReleaseContext(context);
    throw std::runtime_error("SCardConnect to " + reader + " failed: " + pcsc_stringify_error(rv));
  }
  card_ = static_cast<std::intptr_t>(card);
}

CardConnection::~CardConnection() {
  SCardDisconnect(static_cast<SCARDHANDLE>(card_), SCARD_LEAVE_CARD);
  SCardReleaseContext(static_cast<SCARDCONTEXT>(context_));
}

long CardConnection::Transmit(const Bytes& request, Bytes& reply) {
  reply.assign(kReceiveBuffer, 0);
  DWORD length = static_cast<DWORD>(reply.size());
  LONG rv = SCardTransmit(static_cast<SCARDHANDLE>(card_), SCARD_PCI_T1, request.data(),
                          static_cast<DWORD>(request.size()), nullptr, reply.data(), &length);
  reply.resize(rv == SCARD_S_SUCCESS ? length : 0);
  return rv;
}

long CardConnection::Reconnect() {
  DWORD protocol = 0;
  return SCardReconnect(static_cast<SCARDHANDLE>(card_), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1,
                        SCARD_LEAVE_CARD, &protocol);
}

std::optional<HandshakeResult> CardConnection::Handshake(const FakeHost& host) {
  Bytes reply;
  if (Transmit(host.HandshakeRequest(Transport::kCard), reply) != SCARD_S_SUCCESS ||
      reply.size() != kRsaBlockSize + 2 || reply[kRsaBlockSize] != 0x90)
    return std::nullopt;
  auto result = host.AcceptHandshake(Transport::kCard, reply.data());
  if (result) channelKey_ = result->channelKey;
  return result;
}

std::optional<HostReply> CardConnection::Command(const keysim::Command& command) {
  Bytes reply;
  if (Transmit(FakeHost::EncryptCommand(channelKey_, command), reply) != SCARD_S_SUCCESS)
    return std::nullopt;
  return FakeHost::DecodeCardReply(channelKey_, reply);
}

}  // namespace keysim::testkit
