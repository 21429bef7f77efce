#include "card_io.h"

#include <PCSC/winscard.h>

#include <atomic>
#include <type_traits>

static_assert(std::is_same_v<SCARDHANDLE, std::intptr_t>, "card handles keep their width");
static_assert(std::is_same_v<LONG, devlib::card_io::CardStatus>, "statuses keep their width");
static_assert(SCARD_S_SUCCESS == devlib::card_io::kCardSuccess);

namespace devlib::card_io {
namespace {

SCARDCONTEXT g_context = 0;
bool g_haveContext = false;
std::atomic<CardBackend*> g_backend{nullptr};

}  // namespace

CardStatus EnsureContext() {
  if (CardBackend* backend = g_backend.load()) return backend->EstablishContext();
  if (g_haveContext) return SCARD_S_SUCCESS;
  SCARDCONTEXT context = 0;
  const LONG rc = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
  if (rc != SCARD_S_SUCCESS) return rc;
  g_context = context;
  g_haveContext = true;
  return SCARD_S_SUCCESS;
}

CardStatus ListReaders(std::vector<std::string>* names) {
  names->clear();
  if (CardBackend* backend = g_backend.load()) return backend->ListReaders(names);
  DWORD size = 0;
  LONG rc = SCardListReaders(g_context, nullptr, nullptr, &size);
  if (rc != SCARD_S_SUCCESS) return rc;
  if (size == 0) return SCARD_E_NO_READERS_AVAILABLE;
  std::string buffer(size, '\0');
  rc = SCardListReaders(g_context, nullptr, buffer.data(), &size);
  if (rc != SCARD_S_SUCCESS) return rc;
  buffer.resize(size);
  std::size_t at = 0;
  while (at < buffer.size() && buffer[at] != '\0') {
    const std::size_t end = buffer.find('\0', at);
    if (end == std::string::npos) break;
    names->push_back(buffer.substr(at, end - at));
    at = end + 1;
  }
  return SCARD_S_SUCCESS;
}

CardStatus Connect(const char* reader, std::intptr_t* card) {
  *card = 0;
  if (CardBackend* backend = g_backend.load()) return backend->Connect(reader, card);
  SCARDHANDLE handle = 0;
  DWORD protocol = 0;
  const LONG rc =
      SCardConnect(g_context, reader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &handle, &protocol);
  if (rc != SCARD_S_SUCCESS) return rc;
  if (handle == 0) return SCARD_E_INVALID_HANDLE;
  *card = handle;
  return SCARD_S_SUCCESS;
}

CardStatus Transmit(std::intptr_t card, const std::uint8_t* send, std::size_t sendLength,
                    std::uint8_t* receive, std::size_t* received) {
  if (CardBackend* backend = g_backend.load()) {
    return backend->Transmit(card, send, sendLength, receive, received);
  }
  DWORD length = static_cast<DWORD>(*received);
  const LONG rc = SCardTransmit(card, SCARD_PCI_T1, send, static_cast<DWORD>(sendLength), nullptr,
                                receive, &length);
  if (rc != SCARD_S_SUCCESS) return rc;
  *received = length <= *received ? length : *received;
  return SCARD_S_SUCCESS;
}

CardStatus Reconnect(std::intptr_t card) {
  if (CardBackend* backend = g_backend.load()) return backend->Reconnect(card);
  DWORD protocol = 0;
  return SCardReconnect(card, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, SCARD_LEAVE_CARD, &protocol);
}

CardStatus Disconnect(std::intptr_t card) {
  if (card == 0) return SCARD_S_SUCCESS;
  if (CardBackend* backend = g_backend.load()) return backend->Disconnect(card);
  return SCardDisconnect(card, SCARD_LEAVE_CARD);
}

}  // namespace devlib::card_io

namespace devlib {

void Link_SetCardBackendForTesting(CardBackend* backend) { card_io::g_backend.store(backend); }

}  // namespace devlib
