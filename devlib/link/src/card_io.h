// The narrow interface to the PC/SC smart-card API (the only code that includes pcsc-lite).
// One process-wide context, established on first need and never released. Calls block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devlib::card_io {

// Establishes the context (user scope) if there is none yet; false on failure.
bool EnsureContext();
// Reader names in the order the resource manager lists them; false when the list cannot be
// read (or there are no readers).
bool ListReaders(std::vector<std::string>* names);
// Shared connection with protocol T=1; false (card 0) on failure.
bool Connect(const char* reader, std::intptr_t* card);
// One T=1 exchange; *received in: the buffer size, out: the reply length.
bool Transmit(std::intptr_t card, const std::uint8_t* send, std::size_t sendLength,
              std::uint8_t* receive, std::size_t* received);
// Reconnects a shared T=1 connection, leaving the card as it is.
bool Reconnect(std::intptr_t card);
// Disconnects, leaving the card as it is.
void Disconnect(std::intptr_t card);

}  // namespace devlib::card_io
