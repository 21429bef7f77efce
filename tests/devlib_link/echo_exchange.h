// Echo exchanges and opening by transport, shared by the in-process simulator tests and the
// lock helper program (which runs without the simulator in its own process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devlib/link/command_block.h"

namespace devlib::linktest {

// An instruction the simulated keys answer with the command data unchanged.
constexpr std::uint8_t kEchoIns = 0x7E;

// Fills block with an echo command of lc data bytes (a pattern that depends on seed).
void FillEcho(CommandBlock& block, std::size_t lc, unsigned seed);
// The pattern FillEcho puts in the data.
std::vector<std::uint8_t> EchoPattern(std::size_t lc, unsigned seed);

// Opens the first list entry of a transport (enumerating first when the list has none); the
// handle, or 0 on failure.
std::uint32_t OpenFirst(std::uint16_t transport);
// Closes by handle value as the library entry does: DEV_ERR_INVALID_HANDLE for a value that
// names no open record.
std::uint32_t CloseHandleValue(std::uint32_t handle);

}  // namespace devlib::linktest
