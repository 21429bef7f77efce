// The seam under the smart-card wrapper: every PC/SC call the link makes (context, reader
// list, connect, transfer, reconnect, disconnect) goes to an installed backend instead of the
// resource manager, so that tests can offer readers that no PC/SC service could (more of
// them than a scan takes, a reader list that cannot be read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devlib {

using CardStatus = long;  // a PC/SC LONG; 0 is success

class CardBackend {
 public:
  virtual ~CardBackend() = default;
  virtual CardStatus EstablishContext() = 0;
  // Reader names in the order the resource manager would list them.
  virtual CardStatus ListReaders(std::vector<std::string>* names) = 0;
  // *card is a non-zero handle on success.
  virtual CardStatus Connect(const char* reader, std::intptr_t* card) = 0;
  // *received in: the buffer size, out: the reply length.
  virtual CardStatus Transmit(std::intptr_t card, const std::uint8_t* send, std::size_t sendLength,
                              std::uint8_t* receive, std::size_t* received) = 0;
  virtual CardStatus Reconnect(std::intptr_t card) = 0;
  virtual CardStatus Disconnect(std::intptr_t card) = 0;
};

// Installs backend (not owned; nullptr: the PC/SC service again). Set it only while no
// exchange, scan or open runs.
void Link_SetCardBackendForTesting(CardBackend* backend);

}  // namespace devlib
