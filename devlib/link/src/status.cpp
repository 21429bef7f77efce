/*
 * Maps a key's two-byte status word to a library error code. Words with high byte 0x68 carry their
 * low byte into DEV_ERR_PIN, other words are looked up in the table, and an unlisted word gives
 * DEV_ERR_UNKNOWN.
 */
#include "devlib/link/status.h"

#include <iterator>

namespace devlib {

namespace {

struct StatusRow {
  std::uint16_t word;
  std::uint32_t code;
};

// Searched from the first row; the first equal word wins.
constexpr StatusRow kStatusTable[] = {
    {0x9000, DEV_OK},
    {0x6C00, DEV_ERR_COMM},
    {0x6C01, DEV_ERR_INVALID_PARAM},
    {0x6C02, DEV_ERR_INVALID_PARAM},
    {0x6C03, DEV_ERR_INVALID_PARAM},
    {0x6C04, DEV_ERR_INVALID_PARAM},
    {0x6C05, DEV_ERR_LENGTH},
    {0x6B00, DEV_ERR_WRONG_P1P2},
    {0x6B01, DEV_ERR_NOT_ALLOWED},
    {0x6A82, DEV_ERR_FILE_NOT_FOUND},
    {0x6A83, DEV_ERR_RECORD_NOT_FOUND},
    {0x6A86, DEV_ERR_INCORRECT_P1P2},
    {0x6A87, DEV_ERR_LC_INCONSISTENT},
    {0x6A88, DEV_ERR_DATA_NOT_FOUND},
    {0x6A89, DEV_ERR_FILE_EXISTS},
    {0x6A8A, DEV_ERR_INCORRECT_P1P2},
    {0x6A8B, DEV_ERR_FILE_EXISTS},
    {0x6980, DEV_ERR_STATUS_6980},
    {0x6981, DEV_ERR_FILE_STRUCTURE},
    {0x6982, DEV_ERR_SECURITY_STATUS},
    {0x6983, DEV_ERR_AUTH_BLOCKED},
    {0x6984, DEV_ERR_REF_DATA_UNUSABLE},
    {0x6985, DEV_ERR_CONDITIONS},
    {0x6986, DEV_ERR_NOT_ALLOWED},
    {0x6987, DEV_ERR_CONDITIONS},
    {0x6C06, DEV_ERR_STATUS_6C06},
};
// A row dropped or added in an edit shows up at compile time.
static_assert(std::size(kStatusTable) == 26);

}  // namespace

std::uint32_t Link_StatusToError(std::uint16_t statusWord) {
  // For example, 0x6803 gives DEV_ERR_PIN | 0x03. This is checked before the table, so a table row
  // with high byte 0x68 would never be reached.
  if ((statusWord >> 8) == 0x68) return DEV_ERR_PIN | (statusWord & 0xFFu);
  for (const StatusRow& row : kStatusTable) {
    // The scan is linear, and the first equal word wins.
    if (row.word == statusWord) return row.code;
  }
  return DEV_ERR_UNKNOWN;
}

}  // namespace devlib
