// Device status codes: the one 32-bit result of every device operation (0 is success).
// Failures lie at 0xF0000000 and above, so one unsigned value can carry a status or a
// device handle. Part of the library's public header; the mapping from status words is in
// status.h.
#pragma once

#include <cstdint>

namespace devlib {

constexpr std::uint32_t DEV_OK = 0x00000000u;
constexpr std::uint32_t DEV_ERR_NO_DEVICE = 0xF0000001u;
constexpr std::uint32_t DEV_ERR_INVALID_HANDLE = 0xF0000002u;
constexpr std::uint32_t DEV_ERR_INVALID_PARAM = 0xF0000003u;
constexpr std::uint32_t DEV_ERR_COMM = 0xF0000004u;
constexpr std::uint32_t DEV_ERR_BUFFER = 0xF0000005u;
constexpr std::uint32_t DEV_ERR_STATUS_6980 = 0xF0000006u;
constexpr std::uint32_t DEV_ERR_FILE_STRUCTURE = 0xF0000007u;
constexpr std::uint32_t DEV_ERR_SECURITY_STATUS = 0xF0000008u;
constexpr std::uint32_t DEV_ERR_AUTH_BLOCKED = 0xF0000009u;
constexpr std::uint32_t DEV_ERR_REF_DATA_UNUSABLE = 0xF000000Au;
constexpr std::uint32_t DEV_ERR_CONDITIONS = 0xF000000Bu;
constexpr std::uint32_t DEV_ERR_FILE_NOT_FOUND = 0xF000000Eu;
constexpr std::uint32_t DEV_ERR_RECORD_NOT_FOUND = 0xF000000Fu;
constexpr std::uint32_t DEV_ERR_WRONG_P1P2 = 0xF0000010u;
constexpr std::uint32_t DEV_ERR_NOT_ALLOWED = 0xF0000011u;
constexpr std::uint32_t DEV_ERR_INCORRECT_P1P2 = 0xF0000012u;
constexpr std::uint32_t DEV_ERR_LC_INCONSISTENT = 0xF0000013u;
constexpr std::uint32_t DEV_ERR_DATA_NOT_FOUND = 0xF0000014u;
constexpr std::uint32_t DEV_ERR_FILE_EXISTS = 0xF0000015u;
constexpr std::uint32_t DEV_ERR_LENGTH = 0xF0000016u;
constexpr std::uint32_t DEV_ERR_STATUS_6C06 = 0xF0000017u;
// PIN status words 0x68nn map to DEV_ERR_PIN + n (n = 0..255, e.g. tries left).
constexpr std::uint32_t DEV_ERR_PIN = 0xF000FF00u;
constexpr std::uint32_t DEV_ERR_UNKNOWN = 0xFFFFFFFFu;

}  // namespace devlib
