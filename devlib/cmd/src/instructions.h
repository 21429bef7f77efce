// Instruction codes and sub-functions of the key's commands.
#pragma once

#include <cstdint>

namespace devlib {
namespace ins {

constexpr std::uint8_t kResetState = 0x11;
constexpr std::uint8_t kLedOrRandom = 0x12;  // P1P2 0..2 LED flag, 3 random bytes
constexpr std::uint16_t kRandomP1P2 = 3;
constexpr std::uint8_t kSetUserId = 0x13;
constexpr std::uint8_t kLimitSeedCount = 0x14;
// 0x15, key control: kResetIns and its sub-functions are the link's (devlib/link/transport.h),
// which must recognise a reset.
constexpr std::uint8_t kVerifyPin = 0x20;
constexpr std::uint8_t kChangePin = 0x21;  // P1P2 0/1 change, 2 reset the user PIN
constexpr std::uint16_t kResetUserPinP1P2 = 2;
constexpr std::uint8_t kCreateFile = 0x30;
constexpr std::uint8_t kReadFile = 0x31;
constexpr std::uint16_t kReadFileP1P2 = 1;
constexpr std::uint8_t kWriteFile = 0x32;
constexpr std::uint8_t kDeleteFile = 0x33;
constexpr std::uint8_t kRsaGenerate = 0x40;
constexpr std::uint8_t kRsaPrivate = 0x41;
constexpr std::uint8_t kRsaPublic = 0x42;
constexpr std::uint8_t kEccGenerate = 0x43;
constexpr std::uint8_t kEccSign = 0x44;
constexpr std::uint8_t kEccVerify = 0x45;
constexpr std::uint8_t kSm4 = 0x46;
constexpr std::uint8_t kTdes = 0x47;
constexpr std::uint8_t kSeed = 0x48;
constexpr std::uint8_t kDownloadExe = 0x49;  // P1P2 0 begin, 1 chunk, 2 directory
constexpr std::uint16_t kDownloadBeginP1P2 = 0;
constexpr std::uint16_t kDownloadChunkP1P2 = 1;
constexpr std::uint16_t kDownloadEndP1P2 = 2;
constexpr std::uint8_t kRunExe = 0x4A;
constexpr std::uint8_t kMotherKey = 0x50;
constexpr std::uint8_t kSonInit = 0x51;  // P1P2 0 request, 1 initialise
constexpr std::uint16_t kRequestInitP1P2 = 0;
constexpr std::uint16_t kInitSonP1P2 = 1;
constexpr std::uint8_t kInitDataFromMother = 0x52;
constexpr std::uint8_t kSetUpdateKey = 0x60;
constexpr std::uint8_t kUpdate = 0x61;
constexpr std::uint16_t kSealHeaderP1P2 = 0;  // a mother key seals a packet header
constexpr std::uint16_t kApplyPacketP1P2 = 1;
constexpr std::uint8_t kSm2Generate = 0x83;
constexpr std::uint8_t kSm2Sign = 0x84;
constexpr std::uint8_t kSm2Verify = 0x85;
constexpr std::uint8_t kHash = 0x86;
constexpr std::uint8_t kShareMemory = 0x87;  // P1P2 0 read, 1 write
constexpr std::uint16_t kReadShareP1P2 = 0;
constexpr std::uint16_t kWriteShareP1P2 = 1;
constexpr std::uint8_t kClock = 0x88;  // P1P2 0 set deadline, 1 get deadline, 2 get UTC time
constexpr std::uint16_t kSetDeadlineP1P2 = 0;
constexpr std::uint16_t kGetDeadlineP1P2 = 1;
constexpr std::uint16_t kGetUtcTimeP1P2 = 2;

}  // namespace ins
}  // namespace devlib
