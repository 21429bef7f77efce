// The device library's public interface: 48 argument-checking entry points, one per key
// operation, with the records and status codes they use.
//
// Every entry returns a 32-bit device status: DEV_OK or a DEV_ERR_* code. An entry checks its
// arguments in a fixed order (the handle first unless stated otherwise) before anything
// else happens; the first failed check returns DEV_ERR_INVALID_HANDLE (a handle that names no
// open key) or DEV_ERR_INVALID_PARAM, and then no output, out value or length is touched.
// When every check passes, the entry calls the one routine below it and returns that
// routine's status unchanged. "given" means a non-null pointer: every buffer must be given and
// hold the size named (the caller's memory cannot be probed), unless it may be absent.
//
// The library never throws: an allocation that fails makes the entry return DEV_ERR_BUFFER, or
// the status it reports for the step that needed the memory (a reader list that cannot be
// held counts as no readers). Each failure exit caused by the key, the system or the
// library's own limits writes one line on the failure log (failure_log.h, ZEL_DEVLIB_LOG).
//
// Entries block for their exchanges with the key (the device locks are taken per exchange,
// below this interface, each waited for at most 30 s: past it DEV_ERR_COMM, nothing sent).
// Entries may be called from several threads: a handle that one thread closes while another
// works with it stays valid memory for that one, whose next exchange on it answers
// DEV_ERR_INVALID_HANDLE. An open that finds 64 links of its transport open closes the one
// used least recently, whose handle then answers DEV_ERR_INVALID_HANDLE. Update packets take about
// one second per packet. Outputs belong to the caller; the library keeps no pointer past a call.
#pragma once

#include <cstdint>

#include "devlib/cmd/records.h"
#include "devlib/crypto/secret.h"
#include "devlib/link/device_info.h"
#include "devlib/link/failure_log.h"
#include "devlib/link/status_codes.h"
#include "devlib/pkt/packet_layout.h"

namespace devlib {

// ---- Discovery, open and close ----

// Lists the keys; *count receives their number. infos may be absent; when given it must hold
// kDeviceListSize (64) records, and one is written per key found (up to that many), whatever
// *count held. count given.
std::uint32_t Dev_Enum(DeviceInfo* infos, std::uint32_t* count);
// Opens entry index (<= 64; entries beyond the last enumeration are refused below) of the
// last enumeration; *handle receives the new handle on DEV_OK. handle given.
// With 64 links of the entry's transport open, the one used least recently is closed first.
std::uint32_t Dev_Open(std::uint32_t* handle, std::uint32_t index);
// Ends the link and retires the handle.
std::uint32_t Dev_Close(std::uint32_t h);

// ---- The key's state ----

std::uint32_t Dev_ResetState(std::uint32_t h);
// len 1..kRandomMax (128), checked BEFORE the handle; out (len bytes) not given:
// DEV_ERR_INVALID_HANDLE.
std::uint32_t Dev_GenRandom(std::uint32_t h, std::uint32_t len, std::uint8_t* out);
// flag 0, 1 or 2.
std::uint32_t Dev_LEDControl(std::uint32_t h, std::uint32_t flag);
// flag 0 or 1. On DEV_OK the link is closed and the handle retired.
std::uint32_t Dev_SwitchProtocol(std::uint32_t h, std::uint32_t flag);
// Resets the key's file system. On DEV_OK the link is closed and the handle retired.
std::uint32_t Dev_RFS(std::uint32_t h);
// seedLen 1..250; seed given; pidText (9 bytes: 8 hex digits and a NUL) and adminPinText (17
// bytes) given.
std::uint32_t Dev_GenUniqueKey(std::uint32_t h, std::uint32_t seedLen, const std::uint8_t* seed,
                               char* pidText, char* adminPinText);
std::uint32_t Dev_SetUserID(std::uint32_t h, std::uint32_t userId);
std::uint32_t Dev_GetDeadline(std::uint32_t h, std::uint32_t* value);
// value != 0.
std::uint32_t Dev_SetDeadline(std::uint32_t h, std::uint32_t value);
std::uint32_t Dev_GetUTCTime(std::uint32_t h, std::uint32_t* time);
// count != 0; a negative count is sent as 0xFFFFFFFF.
std::uint32_t Dev_LimitSeedCount(std::uint32_t h, std::int32_t count);
// No handle check first: len 0..32, data given, then a handle that names no open key gives
// DEV_ERR_INVALID_HANDLE.
std::uint32_t Dev_WriteShareMemory(std::uint32_t h, const std::uint8_t* data, std::int32_t len);
// No handle check first: out (32 bytes) given, then the handle as above.
std::uint32_t Dev_ReadShareMemory(std::uint32_t h, std::uint8_t* out);

// ---- PINs ----

// pin given; flag 0 (user PIN): 1..16 characters; flag 1 (administrator PIN): exactly 16;
// remaining given (receives the tries left after a wrong PIN, else 0).
std::uint32_t Dev_VerifyPIN(std::uint32_t h, std::uint32_t flag, const char* pin,
                            std::uint32_t* remaining);
// oldPin and newPin given; tries 1..255; then flag 0: both 1..16 characters; flag 1: both
// exactly 16.
std::uint32_t Dev_ChangePIN(std::uint32_t h, std::uint32_t flag, const char* oldPin,
                            const char* newPin, std::uint32_t tries);
// adminPin of exactly 16 characters.
std::uint32_t Dev_ResetUserPIN(std::uint32_t h, const char* adminPin);

// ---- Files and the data area ----

// type 1..4; attributes given (8 bytes for types 1 and 4, 12 for 2 and 3); fileId valid.
std::uint32_t Dev_CreateFile(std::uint32_t h, std::uint32_t type, std::uint16_t fileId,
                             const void* attributes);
// len > 0; type 1: offset + len <= kFileSpan; type 2: offset 0, len 520; type 3: offset 0, len
// 36; type 4: offset 0, len 16; other types refused; data given; fileId valid.
std::uint32_t Dev_WriteFile(std::uint32_t h, std::uint32_t type, std::uint16_t fileId,
                            std::uint16_t offset, const std::uint8_t* data, std::int32_t len);
// len > 0; offset + len <= kFileSpan; fileId valid; out given.
std::uint32_t Dev_ReadFile(std::uint32_t h, std::uint16_t fileId, std::uint16_t offset,
                           std::uint8_t* out, std::int32_t len);
// type 1..5; fileId valid.
std::uint32_t Dev_DeleteFile(std::uint32_t h, std::uint32_t type, std::uint16_t fileId);
// offset >= 0; len > 0; offset + len <= 8192; data / out given.
std::uint32_t Dev_WriteData(std::uint32_t h, std::int32_t offset, const std::uint8_t* data,
                            std::int32_t len);
std::uint32_t Dev_ReadData(std::uint32_t h, std::int32_t offset, std::uint8_t* out,
                           std::int32_t len);

// ---- Executables ----

// count 1..64; list (count resolved entries) given.
std::uint32_t Dev_DownloadExeFile(std::uint32_t h, const ResolvedExeFile* list,
                                  std::uint32_t count);
// fileId valid; len <= 1024; buffer (len bytes, in and out) given; mainResult may be absent.
std::uint32_t Dev_RunExeFile(std::uint32_t h, std::uint16_t fileId, std::uint8_t* buffer,
                             std::uint16_t len, std::uint32_t* mainResult);

// ---- Key pairs, ciphers, hashes ----

// fileId valid; publicKey and privateKey given.
std::uint32_t Dev_RsaGenPubPriKey(std::uint32_t h, std::uint16_t fileId, RsaPublicKey* publicKey,
                                  RsaPrivateKey* privateKey);
// len > 0; fileId valid; flag 0: len <= 245; flag 1: len 128 or 256; other flags refused;
// input given; output and outputLength (capacity in, bytes written out) given.
std::uint32_t Dev_RsaPri(std::uint32_t h, std::uint16_t fileId, std::uint32_t flag,
                         const std::uint8_t* input, std::int32_t len, std::uint8_t* output,
                         std::uint32_t* outputLength);
// len > 0; key given, of 1024 or 2048 bits; with k = bits / 8: flag 0: len <= k - 11; flag 1:
// len == k; other flags refused; input, output and outputLength given.
std::uint32_t Dev_RsaPub(std::uint32_t h, std::uint32_t flag, const RsaPublicKey* key,
                         const std::uint8_t* input, std::int32_t len, std::uint8_t* output,
                         std::uint32_t* outputLength);
// fileId valid; publicKey and privateKey given.
std::uint32_t Dev_EccGenPubPriKey(std::uint32_t h, std::uint16_t fileId, EccPublicKey* publicKey,
                                  EccPrivateKey* privateKey);
std::uint32_t Dev_Sm2GenPubPriKey(std::uint32_t h, std::uint16_t fileId, EccPublicKey* publicKey,
                                  EccPrivateKey* privateKey);
// fileId valid; len 0..32; hash given; signature (64 bytes) given.
std::uint32_t Dev_EccSign(std::uint32_t h, std::uint16_t fileId, const std::uint8_t* hash,
                          std::int32_t len, std::uint8_t* signature);
std::uint32_t Dev_Sm2Sign(std::uint32_t h, std::uint16_t fileId, const std::uint8_t* hash,
                          std::int32_t len, std::uint8_t* signature);
// key given; its bit length 192 or 256; len 0..bits / 8; hash given; signature (64) given.
std::uint32_t Dev_EccVerify(std::uint32_t h, const EccPublicKey* key, const std::uint8_t* hash,
                            std::int32_t len, const std::uint8_t* signature);
// key given; its first word exactly 0x8100; len 0..32; hash given; signature (64) given.
std::uint32_t Dev_Sm2Verify(std::uint32_t h, const EccPublicKey* key, const std::uint8_t* hash,
                            std::int32_t len, const std::uint8_t* signature);
// flag 0 or 1; len 1..1024 and a multiple of 16; input and output given (any fileId). The
// output is written only on DEV_OK.
std::uint32_t Dev_SM4(std::uint32_t h, std::uint16_t fileId, std::uint32_t flag,
                      const std::uint8_t* input, std::uint8_t* output, std::uint32_t len);
std::uint32_t Dev_TDES(std::uint32_t h, std::uint16_t fileId, std::uint32_t flag,
                       const std::uint8_t* input, std::uint8_t* output, std::uint32_t len);
// len > 0; type 0 (MD5, 16-byte digest), 1 (SHA-1, 20) or 2 (the key's, 32; len <= 1024);
// digest given; data given.
std::uint32_t Dev_HASH(std::uint32_t h, std::uint32_t type, const std::uint8_t* data,
                       std::int32_t len, std::uint8_t* digest);
// len 1..250; seed given; out (16 bytes) given.
std::uint32_t Dev_Seed(std::uint32_t h, const std::uint8_t* seed, std::uint32_t len,
                       std::uint8_t* out);

// ---- Provisioning and update packets ----

std::uint32_t Dev_GenMotherKey(std::uint32_t h, const MotherKeyParams* params);
// request (16 bytes) given.
std::uint32_t Dev_RequestInit(std::uint32_t h, std::uint8_t* request);
// outputLength given and > 0; request (16) given; output given.
std::uint32_t Dev_GetInitDataFromMother(std::uint32_t h, const std::uint8_t* request,
                                        std::uint8_t* output, std::uint32_t* outputLength);
// len exactly 544; data given.
std::uint32_t Dev_InitSon(std::uint32_t h, const std::uint8_t* data, std::uint32_t len);
// key given, of exactly 1024 bits.
std::uint32_t Dev_SetUpdatePriKey(std::uint32_t h, const RsaPrivateKey* key);

// Makes update packets into output (capacity *outputLength in; 1024 x packets out on DEV_OK).
// hardwareIdText: the target key's id as hexadecimal text (its first 16 characters); absent or
// empty: any key. Checks, after the handle: function 1..8; the function's data rule below;
// key given; output and outputLength given. Data rules (a length before the data):
//   1: kind 1..4; len 8 (kinds 1, 4) or 12 (kinds 2, 3); data given
//   2: kind != 5; offset >= 0; len > 0; data given (offset + len <= kFileSpan below)
//   4: kind 1..5; len 4 (kinds 1, 4), 8 (2, 3) or 2 (5); data given
//   5: len 4; data given          8: len >= 4; data given          3, 7: none
//   6: executables given (len / 12 resolved entries; data is not read); len a multiple of 12,
//      at least 12
// The handle is checked although no key is contacted.
std::uint32_t Dev_MakeUpdatePacket(std::uint32_t h, const char* hardwareIdText,
                                   std::uint32_t function, std::uint32_t kind, std::uint16_t fileId,
                                   std::int32_t offset, const std::uint8_t* data, std::int32_t len,
                                   const ResolvedExeFile* executables, const RsaPublicKey* key,
                                   std::uint8_t* output, std::uint32_t* outputLength);
// As Dev_MakeUpdatePacket, without a key: the open key h (a mother key) seals each header.
// Function 6 needs only the executables given here; the packet builder refuses a list length
// that holds no whole entry.
std::uint32_t Dev_MakeUpdatePacketFromMother(std::uint32_t h, const char* hardwareIdText,
                                             std::uint32_t function, std::uint32_t kind,
                                             std::uint16_t fileId, std::int32_t offset,
                                             const std::uint8_t* data, std::int32_t len,
                                             const ResolvedExeFile* executables,
                                             std::uint8_t* output, std::uint32_t* outputLength);
// len > 0 and a multiple of 1024; packets given. Applies the packets in order.
std::uint32_t Dev_Update(std::uint32_t h, const std::uint8_t* packets, std::int32_t len);

}  // namespace devlib
