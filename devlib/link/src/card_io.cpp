#include "card_io.h"

#include <PCSC/winscard.h>

#include <type_traits>

static_assert(std::is_same_v<SCARDHANDLE, std::intptr_t>, "card handles keep their width");

namespace devlib::card_io {
namespace {

SCARDCONTEXT g_context = 0;
bool g_haveContext = false;

}  // namespace

bool EnsureContext() {
  if (g_haveContext) return true;
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
    return false;
  }
  g_context = context;
  g_haveContext = true;
  return true;
}

bool ListReaders(std::vector<std::string>* names) {
  names->clear();
  DWORD size = 0;
  if (SCardListReaders(g_context, nullptr, nullptr, &size) != SCARD_S_SUCCESS || size == 0) {
    return false;
  }
  std::string buffer(size, '\0');
  if (SCardListReaders(g_context, nullptr, buffer.data(), &size) != SCARD_S_SUCCESS) return false;
  buffer.resize(size);
  std::size_t at = 0;
  while (at < buffer.size() && buffer[at] != '\0') {
    const std::size_t end = buffer.find('\0', at);
    if (end == std::string::npos) break;
    names->push_back(buffer.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

bool Connect(const char* reader, std::intptr_t* card) {
  SCARDHANDLE handle = 0;
  DWORD protocol = 0;
  *card = 0;
  if (SCardConnect(g_context, reader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &handle, &protocol) !=
      SCARD_S_SUCCESS) {
    return false;
  }
  *card = handle;
  return handle != 0;
}

bool Transmit(std::intptr_t card, const std::uint8_t* send, std::size_t sendLength,
              std::uint8_t* receive, std::size_t* received) {
  DWORD length = static_cast<DWORD>(*received);
  const LONG rc = SCardTransmit(card, SCARD_PCI_T1, send, static_cast<DWORD>(sendLength), nullptr,
                                receive, &length);
  if (rc != SCARD_S_SUCCESS) return false;
  *received = length <= *received ? length : *received;
  return true;
}

bool Reconnect(std::intptr_t card) {
  DWORD protocol = 0;
  return SCardReconnect(card, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, SCARD_LEAVE_CARD, &protocol) ==
         SCARD_S_SUCCESS;
}

void Disconnect(std::intptr_t card) {
  if (card != 0) SCardDisconnect(card, SCARD_LEAVE_CARD);
}

}  // namespace devlib::card_io
