// The narrow interface to the PC/SC smart-card API (the only code that includes pcsc-lite).
// One process-wide context, established on first need and never released. Calls block.
// Every call returns the PC/SC status of the call that failed (kCardSuccess when none did), so
// that a failure can say why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devlib/link/card_backend.h"

namespace devlib::card_io {

using CardStatus = devlib::CardStatus;  // a PC/SC LONG
constexpr CardStatus kCardSuccess = 0;

// Establishes the context (user scope) if there is none yet.
CardStatus EnsureContext();
// Reader names in the order the resource manager lists them (empty on failure).
CardStatus ListReaders(std::vector<std::string>* names);
// Shared connection with protocol T=1; *card is 0 on failure. A card handle of 0 is reported
// as a failure with the status SCARD_E_INVALID_HANDLE.
CardStatus Connect(const char* reader, std::intptr_t* card);
// One T=1 exchange; *received in: the buffer size, out: the reply length.
CardStatus Transmit(std::intptr_t card, const std::uint8_t* send, std::size_t sendLength,
                    std::uint8_t* receive, std::size_t* received);
// Reconnects a shared T=1 connection, leaving the card as it is.
CardStatus Reconnect(std::intptr_t card);
// Disconnects, leaving the card as it is.
CardStatus Disconnect(std::intptr_t card);

}  // namespace devlib::card_io
