// The argument checks of every entry point, in order, as one table: each row calls one entry
// with one thing wrong (or nothing wrong) on an open key, the in-process simulated HID key.
// A refusal must touch no output and send nothing; an accepted call must reach the key with
// its command and return the key's status unchanged. The key answers every command with the
// bare status 0x6A88 (DEV_ERR_DATA_NOT_FOUND), so accepted calls write nothing either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devlib/device_api.h"
#include "devlib/link/device_record.h"
#include "devlib/link/wire_transport.h"
#include "fake_packet_clock.h"
#include "keysim/hid_device.h"
#include "keysim/simulated_key.h"
#include "packet_opener.h"
#include "temp_root.h"
#include "winlayer/hid_backend.h"

namespace {

using namespace devlib;

// Rows that pass this handle expect DEV_ERR_INVALID_HANDLE, except where an entry checks another
// argument first: GenRandom's length, and the shared-memory entries' length and data, come back as
// DEV_ERR_INVALID_PARAM even with it.
constexpr std::uint32_t kUnknownHandle = 0xEFFFFFFEu;  // never issued
// An accepted row expects exactly this status back, which shows that the entry passed the key's
// word through without mapping it to another code.
constexpr std::uint32_t kKeyAnswer = DEV_ERR_DATA_NOT_FOUND;
// The fault the fixture arms makes the key answer every command with this word. It must stay the
// word that devlib reports as kKeyAnswer, or every accepted row fails.
constexpr std::uint16_t kKeyAnswerWord = 0x6A88;
// Marks a row whose call must send nothing; the test then requires the key's history to be empty
// after it.
constexpr int kNoCommand = -1;
// Serves as the byte buffer's size and as the length-in value. The largest accepted output row,
// ReadData at offset 4096 with length 4096, asks for exactly this much.
constexpr std::uint32_t kOutputCapacity = 4096;

// Every output an entry may write; filled with 0xA5 (lengths in: kOutputCapacity) before each row.
struct Outputs {
  // Shared by every entry that writes bytes: reads, ciphers, signatures, hashes, seeds, requests
  // and update packets.
  std::uint8_t bytes[kOutputCapacity];
  // One 32-bit output: tries left, deadline, time or a program's result, depending on the row.
  std::uint32_t value;
  // Both input and output: entries read the room they have here and may write back a length.
  std::uint32_t length;
  // The list Dev_Enum fills; 64 records, as many as the enumeration test allocates.
  DeviceInfo infos[64];
  char pid[9];
  char pin[17];
  RsaPublicKey rsaPublic;
  RsaPrivateKey rsaPrivate;
  EccPublicKey eccPublic;
  EccPrivateKey eccPrivate;
  // The handle out of the Open rows; those rows are refused, so it must keep its fill.
  std::uint32_t handle;

  // Fills the whole struct, padding included, with 0xA5, so any byte an entry writes shows as a
  // difference in the test's byte-for-byte comparison.
  void Reset() {
    std::memset(this, 0xA5, sizeof *this);
    // Set after the fill so entries that read a length see a real capacity rather than 0xA5A5A5A5.
    length = kOutputCapacity;
  }
};

// The simulated key, its HID backend, a private platform root, no PC/SC service (so no card of
// another test is ever touched), and a packet clock that does not wait.
class EntryChecks : public ::testing::Test {
 protected:
  // Runs once for the suite. The key is added to the backend before the backend is installed, so
  // the first enumeration already finds it; every test then shares this one key and backend.
  static void SetUpTestSuite() {
    // pcsc-lite takes its daemon's socket path from this variable; a path that does not exist
    // leaves the PC/SC side with no readers, so enumeration finds only the simulated HID key.
    setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm", 1);
    // Owned through a raw pointer and deleted last in TearDownTestSuite.
    root_ = new testsupport::ScopedPlatformRoot();
    key_ = std::make_shared<keysim::SimulatedKey>();
    backend_ = std::make_shared<keysim::SimHidBackend>();
    backend_->AddKey(key_);
    // From here on, winlayer's HID calls reach the simulated backend and its single key.
    winlayer::hid::SetHidBackendForTesting(backend_);
  }
  static void TearDownTestSuite() {
    // The close runs while the simulated backend is still installed, before the steps below take
    // it away.
    if (handle_ != 0) Dev_Close(handle_);  // a later run of the suite starts without it
    handle_ = 0;
    // The teardown undoes the setup in reverse order: detach the backend from winlayer first, then
    // drop the shared pointers, then remove the platform root.
    winlayer::hid::SetHidBackendForTesting(nullptr);
    backend_.reset();
    key_.reset();
    delete root_;
  }

  // A handle of the open key (reopened, without the fault, when a row closed it), with the key
  // answering the bare status whatever an earlier test left set.
  std::uint32_t Handle() {
    // Reopens when nothing was opened yet or when the link no longer knows the handle, as after
    // the Close, SwitchProtocol flag 1 and RFS rows, so each row starts from a live handle.
    if (handle_ == 0 || Link_FindRecord(handle_) == nullptr) {
      // Faults are cleared before enumerating and opening, so the open's own exchanges get real
      // answers instead of the bare status.
      key_->ClearFaults();
      std::uint32_t count = 0;
      // A null list only counts. The enumeration comes first because Dev_Open picks its key by
      // index in the enumerated list, where index 0 is the simulated key.
      EXPECT_EQ(Dev_Enum(nullptr, &count), DEV_OK);
      EXPECT_EQ(Dev_Open(&handle_, 0), DEV_OK);
    }
    // Clearing before adding keeps faults from piling up across rows and tests; a test that
    // cleared them for real answers is re-armed here too.
    key_->ClearFaults();
    // From here every command gets the bare 0x6A88, so an accepted entry returns kKeyAnswer and
    // has no reply data to write.
    key_->AddFault(keysim::Fault::BareStatus(kKeyAnswerWord).Times(keysim::Fault::kForever));
    return handle_;
  }

  // Tests reach the shared key through this accessor to read and clear its history and set faults.
  static keysim::SimulatedKey& key() { return *key_; }

  // A member, so each test gets its own clock for its whole run.
  pkttest::FakePacketClock clock_;

 private:
  static testsupport::ScopedPlatformRoot* root_;
  static std::shared_ptr<keysim::SimulatedKey> key_;
  static std::shared_ptr<keysim::SimHidBackend> backend_;
  // Carries an open handle from one test to the next; 0 means none is open.
  static std::uint32_t handle_;
};

testsupport::ScopedPlatformRoot* EntryChecks::root_ = nullptr;
std::shared_ptr<keysim::SimulatedKey> EntryChecks::key_;
std::shared_ptr<keysim::SimHidBackend> EntryChecks::backend_;
std::uint32_t EntryChecks::handle_ = 0;

// One table entry: a call, the exact status it must return, and the first command the key must
// see.
struct Row {
  std::string name;
  std::uint32_t expected;
  // Only the first exchange is checked, so an entry that sends several commands is judged by its
  // opening one.
  int ins;  // the command the key must receive first, or kNoCommand
  // Gets the fixture's live handle and a freshly filled Outputs. Unknown-handle rows ignore the
  // handle and pass kUnknownHandle instead.
  std::function<std::uint32_t(std::uint32_t h, Outputs& o)> call;
};

// Inputs the rows pass; valid unless a row spoils one.
struct Inputs {
  // 8192 bytes covers the longest accepted input, HASH type 0 with 8192 bytes; the longer lengths
  // in refused rows are turned away before anything is read.
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(8192, 0x3C);
  DataFileAttr dataAttr{64, 0, 0};
  // Key records are zeroed except the fields the checks look at: the bit length and, for the
  // 2048-bit key, the exponent.
  RsaPublicKey rsa1024{};
  RsaPublicKey rsa2048{};
  RsaPublicKey rsa4096{};
  RsaPrivateKey update1024{};
  RsaPrivateKey update2048{};
  EccPublicKey ecc192{};
  EccPublicKey ecc256{};
  EccPublicKey ecc224{};
  EccPublicKey sm2{};
  // Left zeroed; it reaches an entry only alongside the unknown handle, which is refused first.
  MotherKeyParams mother{};
  // One 64-byte image shared by both executable records.
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(64, 0x90);
  // Two records, for DownloadExeFile's accepted row with count 2 and for the update-packet makers'
  // file list.
  ResolvedExeFile exe[2]{};
  Inputs() {
    // A real key pair's public half, so the host packet maker can seal, and its DEV_OK rows pass.
    rsa1024 = pkttest::SharedUpdateKey().publicKey();
    // The 2048-bit key carries an exponent; the 4096-bit one has only its bit length, which RsaPub
    // refuses.
    rsa2048.bitLength = 2048;
    rsa2048.exponent = 65537;
    rsa4096.bitLength = 4096;
    // The update records carry only a public half. SetUpdatePriKey accepts the 1024-bit one and
    // refuses the 2048-bit one, judged by that half.
    update1024.publicKey = rsa1024;
    update2048.publicKey = rsa2048;
    ecc192.bitLength = 192;
    ecc256.bitLength = 256;
    ecc224.bitLength = 224;
    // Sm2Verify accepts only this key word; the row that passes ecc256, with a word of 256, is
    // refused.
    sm2.bitLength = kSm2KeyWord;
    for (int i = 0; i < 2; ++i) {
      exe[i].info.wFileSize = 16;
      // The ids are 0x5001 and 0x5002; the RunExeFile and DeleteFile rows name 0x5001.
      exe[i].info.wFileID = static_cast<std::uint16_t>(0x5001 + i);
      // Points into this object's own vector, so an Inputs must stay where it is and unchanged
      // while any row that uses exe runs.
      exe[i].image = image.data();
      exe[i].imageLength = static_cast<std::uint32_t>(image.size());
    }
  }
  // Valid only while this Inputs lives. Many rows capture this pointer, so the Inputs must outlive
  // the table.
  const std::uint8_t* d() const { return data.data(); }
};

// An update packet of one function, kind and data length through each entry.
std::uint32_t MakeHost(std::uint32_t h, std::uint32_t function, std::uint32_t kind,
                       std::int32_t len, const Inputs& in, Outputs& o) {
  // Fixed file id 0x1001, offset 0, a null hardware id, both executables and the 1024-bit public
  // key. The packet goes into o.bytes with o.length as its room, and an accepted call seals on the
  // host with no exchange.
  return Dev_MakeUpdatePacket(h, nullptr, function, kind, 0x1001, 0, in.d(), len, in.exe,
                              &in.rsa1024, o.bytes, &o.length);
}
// Like MakeHost but without a public key: the key seals the header, so an accepted call's first
// command is 0x61.
std::uint32_t MakeMother(std::uint32_t h, std::uint32_t function, std::uint32_t kind,
                         std::int32_t len, const Inputs& in, Outputs& o) {
  // The data is passed on unchecked where the host variant refuses it: the function 6 row with 13
  // bytes is refused by MakeHost but sent to the key here.
  return Dev_MakeUpdatePacketFromMother(h, nullptr, function, kind, 0x1001, 0, in.d(), len, in.exe,
                                        o.bytes, &o.length);
}

// Builds the whole table. Lambdas capture in by reference and d by value, so the caller's Inputs
// must outlive every call of the returned rows.
std::vector<Row> Rows(const Inputs& in) {
  const std::uint8_t* d = in.d();
  // U, P, H and K are the short forms of the unknown handle and the three expected statuses, kept
  // short so each row fits on a line.
  const std::uint32_t U = kUnknownHandle;
  const std::uint32_t P = DEV_ERR_INVALID_PARAM;
  const std::uint32_t H = DEV_ERR_INVALID_HANDLE;
  const std::uint32_t K = kKeyAnswer;
  const int none = kNoCommand;
  // Sixteen characters is the longest user PIN accepted; seventeen is refused. Fifteen is refused
  // for the administrator flag. Flag 2 is refused even with sixteen.
  const char* pin16 = "0123456789ABCDEF";
  const char* pin15 = "0123456789ABCDE";
  const char* pin17 = "0123456789ABCDEFG";
  // Within each entry the refusals come first, in the order the entry checks them, and then the
  // one accepted call.
  std::vector<Row> rows = {
      // Discovery and open (their accepted calls are shown apart, without the fault).
      {"Enum: no count", P, none, [](auto, Outputs& o) { return Dev_Enum(o.infos, nullptr); }},
      {"Open: index 65", P, none, [](auto, Outputs& o) { return Dev_Open(&o.handle, 65); }},
      {"Open: index 64, refused by the open itself", P, none,
       [](auto, Outputs& o) { return Dev_Open(&o.handle, 64); }},
      {"Open: no handle out", P, none, [](auto, Outputs&) { return Dev_Open(nullptr, 0); }},
      {"Close: unknown handle", H, none, [=](auto, Outputs&) { return Dev_Close(U); }},

      {"ResetState: unknown handle", H, none, [=](auto, Outputs&) { return Dev_ResetState(U); }},
      {"ResetState", K, 0x11, [](auto h, Outputs&) { return Dev_ResetState(h); }},

      // GenRandom checks its length before the handle; a missing output counts as a bad handle.
      {"GenRandom: length 0, unknown handle", P, none,
       [=](auto, Outputs& o) { return Dev_GenRandom(U, 0, o.bytes); }},
      {"GenRandom: length 129", P, none,
       [](auto h, Outputs& o) { return Dev_GenRandom(h, 129, o.bytes); }},
      {"GenRandom: length 16, unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_GenRandom(U, 16, o.bytes); }},
      {"GenRandom: no output", H, none,
       [](auto h, Outputs&) { return Dev_GenRandom(h, 16, nullptr); }},
      {"GenRandom: length 128", K, 0x12,
       [](auto h, Outputs& o) { return Dev_GenRandom(h, 128, o.bytes); }},

      {"LEDControl: unknown handle, bad flag", H, none,
       [=](auto, Outputs&) { return Dev_LEDControl(U, 3); }},
      {"LEDControl: flag 3", P, none, [](auto h, Outputs&) { return Dev_LEDControl(h, 3); }},
      {"LEDControl: flag 2", K, 0x12, [](auto h, Outputs&) { return Dev_LEDControl(h, 2); }},

      {"SwitchProtocol: unknown handle", H, none,
       [=](auto, Outputs&) { return Dev_SwitchProtocol(U, 0); }},
      {"SwitchProtocol: flag 2", P, none,
       [](auto h, Outputs&) { return Dev_SwitchProtocol(h, 2); }},

      {"CreateFile: unknown handle", H, none,
       [&](auto, Outputs&) { return Dev_CreateFile(U, 1, 0x1001, &in.dataAttr); }},
      {"CreateFile: type 0", P, none,
       [&](auto h, Outputs&) { return Dev_CreateFile(h, 0, 0x1001, &in.dataAttr); }},
      {"CreateFile: type 5", P, none,
       [&](auto h, Outputs&) { return Dev_CreateFile(h, 5, 0x1001, &in.dataAttr); }},
      {"CreateFile: no attributes", P, none,
       [](auto h, Outputs&) { return Dev_CreateFile(h, 1, 0x1001, nullptr); }},
      {"CreateFile: file id 0x3F00", P, none,
       [&](auto h, Outputs&) { return Dev_CreateFile(h, 1, 0x3F00, &in.dataAttr); }},
      {"CreateFile: file id 0x0000", P, none,
       [&](auto h, Outputs&) { return Dev_CreateFile(h, 1, 0x0000, &in.dataAttr); }},
      {"CreateFile: file id 0xFFFF", P, none,
       [&](auto h, Outputs&) { return Dev_CreateFile(h, 1, 0xFFFF, &in.dataAttr); }},
      {"CreateFile: file id 0x3F01", K, 0x30,
       [&](auto h, Outputs&) { return Dev_CreateFile(h, 1, 0x3F01, &in.dataAttr); }},
      {"CreateFile: file id 0xFFFE", K, 0x30,
       [&](auto h, Outputs&) { return Dev_CreateFile(h, 4, 0xFFFE, &in.dataAttr); }},

      {"WriteFile: unknown handle", H, none,
       [=](auto, Outputs&) { return Dev_WriteFile(U, 1, 0x1001, 0, d, 10); }},
      {"WriteFile: length 0", P, none,
       [=](auto h, Outputs&) { return Dev_WriteFile(h, 1, 0x1001, 0, d, 0); }},
      {"WriteFile: type 1 past offset 0xFFFF", P, none,
       [=](auto h, Outputs&) { return Dev_WriteFile(h, 1, 0x1001, 0xFFF0, d, 17); }},
      {"WriteFile: type 2 at offset 1", P, none,
       [=](auto h, Outputs&) { return Dev_WriteFile(h, 2, 0x1001, 1, d, 520); }},
      {"WriteFile: type 2, 519 bytes", P, none,
       [=](auto h, Outputs&) { return Dev_WriteFile(h, 2, 0x1001, 0, d, 519); }},
      {"WriteFile: type 3, 35 bytes", P, none,
       [=](auto h, Outputs&) { return Dev_WriteFile(h, 3, 0x1001, 0, d, 35); }},
      {"WriteFile: type 4, 17 bytes", P, none,
       [=](auto h, Outputs&) { return Dev_WriteFile(h, 4, 0x1001, 0, d, 17); }},
      {"WriteFile: type 5", P, none,
       [=](auto h, Outputs&) { return Dev_WriteFile(h, 5, 0x1001, 0, d, 16); }},
      {"WriteFile: no data", P, none,
       [](auto h, Outputs&) { return Dev_WriteFile(h, 1, 0x1001, 0, nullptr, 10); }},
      {"WriteFile: file id 0xFFFF", P, none,
       [=](auto h, Outputs&) { return Dev_WriteFile(h, 1, 0xFFFF, 0, d, 10); }},
      {"WriteFile: type 1 up to offset 0xFFFF", K, 0x32,
       [=](auto h, Outputs&) { return Dev_WriteFile(h, 1, 0x1001, 0xFFF0, d, 16); }},
      {"WriteFile: type 4, 16 bytes", K, 0x32,
       [=](auto h, Outputs&) { return Dev_WriteFile(h, 4, 0x3F01, 0, d, 16); }},

      {"ReadFile: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_ReadFile(U, 0x1001, 0, o.bytes, 10); }},
      {"ReadFile: length -1", P, none,
       [](auto h, Outputs& o) { return Dev_ReadFile(h, 0x1001, 0, o.bytes, -1); }},
      {"ReadFile: past offset 0xFFFF", P, none,
       [](auto h, Outputs& o) { return Dev_ReadFile(h, 0x1001, 0xFFFF, o.bytes, 2); }},
      {"ReadFile: file id 0x3F00", P, none,
       [](auto h, Outputs& o) { return Dev_ReadFile(h, 0x3F00, 0, o.bytes, 10); }},
      {"ReadFile: no output", P, none,
       [](auto h, Outputs&) { return Dev_ReadFile(h, 0x1001, 0, nullptr, 10); }},
      {"ReadFile", K, 0x31,
       [](auto h, Outputs& o) { return Dev_ReadFile(h, 0xFFFE, 0, o.bytes, 10); }},

      {"DownloadExeFile: unknown handle", H, none,
       [&](auto, Outputs&) { return Dev_DownloadExeFile(U, in.exe, 2); }},
      {"DownloadExeFile: count 0", P, none,
       [&](auto h, Outputs&) { return Dev_DownloadExeFile(h, in.exe, 0); }},
      {"DownloadExeFile: count 65", P, none,
       [&](auto h, Outputs&) { return Dev_DownloadExeFile(h, in.exe, 65); }},
      {"DownloadExeFile: no list", P, none,
       [](auto h, Outputs&) { return Dev_DownloadExeFile(h, nullptr, 1); }},
      {"DownloadExeFile", K, 0x49,
       [&](auto h, Outputs&) { return Dev_DownloadExeFile(h, in.exe, 2); }},

      {"RunExeFile: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_RunExeFile(U, 0x5001, o.bytes, 8, &o.value); }},
      {"RunExeFile: file id 0", P, none,
       [](auto h, Outputs& o) { return Dev_RunExeFile(h, 0, o.bytes, 8, &o.value); }},
      {"RunExeFile: 1025 bytes", P, none,
       [](auto h, Outputs& o) { return Dev_RunExeFile(h, 0x5001, o.bytes, 1025, &o.value); }},
      {"RunExeFile: no buffer", P, none,
       [](auto h, Outputs& o) { return Dev_RunExeFile(h, 0x5001, nullptr, 8, &o.value); }},
      {"RunExeFile: 1024 bytes, no result wanted", K, 0x4A,
       [](auto h, Outputs& o) { return Dev_RunExeFile(h, 0x5001, o.bytes, 1024, nullptr); }},

      {"DeleteFile: unknown handle", H, none,
       [=](auto, Outputs&) { return Dev_DeleteFile(U, 1, 0x1001); }},
      {"DeleteFile: type 6", P, none,
       [](auto h, Outputs&) { return Dev_DeleteFile(h, 6, 0x1001); }},
      {"DeleteFile: file id 0xFFFF", P, none,
       [](auto h, Outputs&) { return Dev_DeleteFile(h, 5, 0xFFFF); }},
      {"DeleteFile: an executable", K, 0x33,
       [](auto h, Outputs&) { return Dev_DeleteFile(h, 5, 0x5001); }},

      {"WriteData: unknown handle", H, none,
       [=](auto, Outputs&) { return Dev_WriteData(U, 0, d, 1); }},
      {"WriteData: offset -1", P, none,
       [=](auto h, Outputs&) { return Dev_WriteData(h, -1, d, 1); }},
      {"WriteData: length 0", P, none, [=](auto h, Outputs&) { return Dev_WriteData(h, 0, d, 0); }},
      {"WriteData: offset 8192, length 1", P, none,
       [=](auto h, Outputs&) { return Dev_WriteData(h, 8192, d, 1); }},
      {"WriteData: offset 0, length 8193", P, none,
       [=](auto h, Outputs&) { return Dev_WriteData(h, 0, d, 8193); }},
      {"WriteData: offset and length past 32 bits", P, none,
       [=](auto h, Outputs&) { return Dev_WriteData(h, 0x7FFFFFFF, d, 0x7FFFFFFF); }},
      {"WriteData: no data", P, none,
       [](auto h, Outputs&) { return Dev_WriteData(h, 0, nullptr, 1); }},
      {"WriteData: offset 8191, length 1", K, 0x32,
       [=](auto h, Outputs&) { return Dev_WriteData(h, 8191, d, 1); }},

      {"ReadData: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_ReadData(U, 0, o.bytes, 1); }},
      {"ReadData: offset -5", P, none,
       [](auto h, Outputs& o) { return Dev_ReadData(h, -5, o.bytes, 1); }},
      {"ReadData: length -1", P, none,
       [](auto h, Outputs& o) { return Dev_ReadData(h, 0, o.bytes, -1); }},
      {"ReadData: offset 4096, length 4097", P, none,
       [](auto h, Outputs& o) { return Dev_ReadData(h, 4096, o.bytes, 4097); }},
      {"ReadData: offset and length past 32 bits", P, none,
       [](auto h, Outputs& o) { return Dev_ReadData(h, 0x7FFFFFF0, o.bytes, 0x7FFFFFF0); }},
      {"ReadData: no output", P, none,
       [](auto h, Outputs&) { return Dev_ReadData(h, 0, nullptr, 1); }},
      {"ReadData: offset 4096, length 4096", K, 0x31,
       [](auto h, Outputs& o) { return Dev_ReadData(h, 4096, o.bytes, 4096); }},

      // The shared-memory entries check their arguments first, the handle last.
      {"WriteShareMemory: length 33, unknown handle", P, none,
       [=](auto, Outputs&) { return Dev_WriteShareMemory(U, d, 33); }},
      {"WriteShareMemory: length -1", P, none,
       [=](auto h, Outputs&) { return Dev_WriteShareMemory(h, d, -1); }},
      {"WriteShareMemory: no data, unknown handle", P, none,
       [=](auto, Outputs&) { return Dev_WriteShareMemory(U, nullptr, 4); }},
      {"WriteShareMemory: unknown handle", H, none,
       [=](auto, Outputs&) { return Dev_WriteShareMemory(U, d, 32); }},
      {"WriteShareMemory: 32 bytes", K, 0x87,
       [=](auto h, Outputs&) { return Dev_WriteShareMemory(h, d, 32); }},
      {"ReadShareMemory: no output, unknown handle", P, none,
       [=](auto, Outputs&) { return Dev_ReadShareMemory(U, nullptr); }},
      {"ReadShareMemory: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_ReadShareMemory(U, o.bytes); }},
      {"ReadShareMemory", K, 0x87,
       [](auto h, Outputs& o) { return Dev_ReadShareMemory(h, o.bytes); }},

      {"GenUniqueKey: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_GenUniqueKey(U, 8, d, o.pid, o.pin); }},
      {"GenUniqueKey: seed length 0", P, none,
       [=](auto h, Outputs& o) { return Dev_GenUniqueKey(h, 0, d, o.pid, o.pin); }},
      {"GenUniqueKey: seed length 251", P, none,
       [=](auto h, Outputs& o) { return Dev_GenUniqueKey(h, 251, d, o.pid, o.pin); }},
      {"GenUniqueKey: no seed", P, none,
       [](auto h, Outputs& o) { return Dev_GenUniqueKey(h, 8, nullptr, o.pid, o.pin); }},
      {"GenUniqueKey: no PID text", P, none,
       [=](auto h, Outputs& o) { return Dev_GenUniqueKey(h, 8, d, nullptr, o.pin); }},
      {"GenUniqueKey: no PIN text", P, none,
       [=](auto h, Outputs& o) { return Dev_GenUniqueKey(h, 8, d, o.pid, nullptr); }},
      {"GenUniqueKey: seed length 250", K, 0x15,
       [=](auto h, Outputs& o) { return Dev_GenUniqueKey(h, 250, d, o.pid, o.pin); }},

      {"VerifyPIN: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_VerifyPIN(U, 0, "1234", &o.value); }},
      {"VerifyPIN: no text", P, none,
       [](auto h, Outputs& o) { return Dev_VerifyPIN(h, 0, nullptr, &o.value); }},
      {"VerifyPIN: user PIN empty", P, none,
       [](auto h, Outputs& o) { return Dev_VerifyPIN(h, 0, "", &o.value); }},
      {"VerifyPIN: user PIN of 17", P, none,
       [=](auto h, Outputs& o) { return Dev_VerifyPIN(h, 0, pin17, &o.value); }},
      {"VerifyPIN: administrator PIN of 15", P, none,
       [=](auto h, Outputs& o) { return Dev_VerifyPIN(h, 1, pin15, &o.value); }},
      {"VerifyPIN: flag 2", P, none,
       [=](auto h, Outputs& o) { return Dev_VerifyPIN(h, 2, pin16, &o.value); }},
      {"VerifyPIN: no tries out", P, none,
       [](auto h, Outputs&) { return Dev_VerifyPIN(h, 0, "1234", nullptr); }},
      {"VerifyPIN: user PIN of 16 (the tries out is 0 for any answer but a wrong PIN)", K, 0x20,
       [=](auto h, Outputs& o) {
         // The tries output is written even though the key answered with an error, so this row
         // checks it itself.
         const std::uint32_t status = Dev_VerifyPIN(h, 0, pin16, &o.value);
         EXPECT_EQ(o.value, 0u);
         // The status is kKeyAnswer, which triggers the whole-struct comparison; refilling the
         // value keeps that comparison about the other outputs.
         std::memset(&o.value, 0xA5, sizeof o.value);  // checked: undone for the comparison
         return status;
       }},

      // ChangePIN checks both texts and the tries before the flag.
      {"ChangePIN: unknown handle", H, none,
       [=](auto, Outputs&) { return Dev_ChangePIN(U, 0, "1234", "5678", 3); }},
      {"ChangePIN: no old text", P, none,
       [](auto h, Outputs&) { return Dev_ChangePIN(h, 0, nullptr, "5678", 3); }},
      {"ChangePIN: no new text", P, none,
       [](auto h, Outputs&) { return Dev_ChangePIN(h, 0, "1234", nullptr, 3); }},
      {"ChangePIN: tries 0", P, none,
       [](auto h, Outputs&) { return Dev_ChangePIN(h, 0, "1234", "5678", 0); }},
      {"ChangePIN: tries 256", P, none,
       [](auto h, Outputs&) { return Dev_ChangePIN(h, 0, "1234", "5678", 256); }},
      {"ChangePIN: flag 2 with two 16-character texts", P, none,
       [=](auto h, Outputs&) { return Dev_ChangePIN(h, 2, pin16, pin16, 3); }},
      {"ChangePIN: flag 1 with a 15-character new text", P, none,
       [=](auto h, Outputs&) { return Dev_ChangePIN(h, 1, pin16, pin15, 3); }},
      {"ChangePIN: flag 0 with an empty old text", P, none,
       [](auto h, Outputs&) { return Dev_ChangePIN(h, 0, "", "5678", 3); }},
      {"ChangePIN: user PIN, tries 255", K, 0x21,
       [](auto h, Outputs&) { return Dev_ChangePIN(h, 0, "1234", "5678", 255); }},

      {"ResetUserPIN: unknown handle", H, none,
       [=](auto, Outputs&) { return Dev_ResetUserPIN(U, pin16); }},
      {"ResetUserPIN: 17 characters", P, none,
       [=](auto h, Outputs&) { return Dev_ResetUserPIN(h, pin17); }},
      {"ResetUserPIN: no text", P, none,
       [](auto h, Outputs&) { return Dev_ResetUserPIN(h, nullptr); }},
      {"ResetUserPIN", K, 0x21, [=](auto h, Outputs&) { return Dev_ResetUserPIN(h, pin16); }},

      {"SetUserID: unknown handle", H, none, [=](auto, Outputs&) { return Dev_SetUserID(U, 5); }},
      {"SetUserID", K, 0x13, [](auto h, Outputs&) { return Dev_SetUserID(h, 0); }},
      {"GetDeadline: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_GetDeadline(U, &o.value); }},
      {"GetDeadline: no value out", P, none,
       [](auto h, Outputs&) { return Dev_GetDeadline(h, nullptr); }},
      {"GetDeadline", K, 0x88, [](auto h, Outputs& o) { return Dev_GetDeadline(h, &o.value); }},
      {"SetDeadline: unknown handle", H, none,
       [=](auto, Outputs&) { return Dev_SetDeadline(U, 0); }},
      {"SetDeadline: 0", P, none, [](auto h, Outputs&) { return Dev_SetDeadline(h, 0); }},
      {"SetDeadline", K, 0x88, [](auto h, Outputs&) { return Dev_SetDeadline(h, 0xFFFFFFFF); }},
      {"GetUTCTime: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_GetUTCTime(U, &o.value); }},
      {"GetUTCTime: no time out", P, none,
       [](auto h, Outputs&) { return Dev_GetUTCTime(h, nullptr); }},
      {"GetUTCTime", K, 0x88, [](auto h, Outputs& o) { return Dev_GetUTCTime(h, &o.value); }},
      {"RFS: unknown handle", H, none, [=](auto, Outputs&) { return Dev_RFS(U); }},

      {"RsaGenPubPriKey: unknown handle", H, none,
       [=](auto,
           Outputs& o) { return Dev_RsaGenPubPriKey(U, 0x2001, &o.rsaPublic, &o.rsaPrivate); }},
      {"RsaGenPubPriKey: file id 0x3F00", P, none,
       [](auto h,
          Outputs& o) { return Dev_RsaGenPubPriKey(h, 0x3F00, &o.rsaPublic, &o.rsaPrivate); }},
      {"RsaGenPubPriKey: no public record", P, none,
       [](auto h, Outputs& o) { return Dev_RsaGenPubPriKey(h, 0x2001, nullptr, &o.rsaPrivate); }},
      {"RsaGenPubPriKey: no private record", P, none,
       [](auto h, Outputs& o) { return Dev_RsaGenPubPriKey(h, 0x2001, &o.rsaPublic, nullptr); }},
      {"RsaGenPubPriKey", K, 0x40,
       [](auto h,
          Outputs& o) { return Dev_RsaGenPubPriKey(h, 0x2001, &o.rsaPublic, &o.rsaPrivate); }},

      {"RsaPri: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_RsaPri(U, 0x2001, 0, d, 10, o.bytes, &o.length); }},
      {"RsaPri: length 0", P, none,
       [=](auto h, Outputs& o) { return Dev_RsaPri(h, 0x2001, 0, d, 0, o.bytes, &o.length); }},
      {"RsaPri: file id 0xFFFF", P, none,
       [=](auto h, Outputs& o) { return Dev_RsaPri(h, 0xFFFF, 0, d, 10, o.bytes, &o.length); }},
      {"RsaPri: flag 0, 246 bytes", P, none,
       [=](auto h, Outputs& o) { return Dev_RsaPri(h, 0x2001, 0, d, 246, o.bytes, &o.length); }},
      {"RsaPri: flag 1, 200 bytes", P, none,
       [=](auto h, Outputs& o) { return Dev_RsaPri(h, 0x2001, 1, d, 200, o.bytes, &o.length); }},
      {"RsaPri: flag 2", P, none,
       [=](auto h, Outputs& o) { return Dev_RsaPri(h, 0x2001, 2, d, 128, o.bytes, &o.length); }},
      {"RsaPri: no input", P, none,
       [](auto h,
          Outputs& o) { return Dev_RsaPri(h, 0x2001, 0, nullptr, 10, o.bytes, &o.length); }},
      {"RsaPri: no output", P, none,
       [=](auto h, Outputs& o) { return Dev_RsaPri(h, 0x2001, 0, d, 10, nullptr, &o.length); }},
      {"RsaPri: no output length", P, none,
       [=](auto h, Outputs& o) { return Dev_RsaPri(h, 0x2001, 0, d, 10, o.bytes, nullptr); }},
      {"RsaPri: flag 0, 245 bytes", K, 0x41,
       [=](auto h, Outputs& o) { return Dev_RsaPri(h, 0x2001, 0, d, 245, o.bytes, &o.length); }},
      {"RsaPri: flag 1, 256 bytes", K, 0x41,
       [=](auto h, Outputs& o) { return Dev_RsaPri(h, 0x2001, 1, d, 256, o.bytes, &o.length); }},

      {"RsaPub: unknown handle", H, none,
       [&](auto, Outputs& o) { return Dev_RsaPub(U, 0, &in.rsa1024, d, 10, o.bytes, &o.length); }},
      {"RsaPub: length 0", P, none,
       [&](auto h, Outputs& o) { return Dev_RsaPub(h, 0, &in.rsa1024, d, 0, o.bytes, &o.length); }},
      {"RsaPub: no key", P, none,
       [=](auto h, Outputs& o) { return Dev_RsaPub(h, 0, nullptr, d, 10, o.bytes, &o.length); }},
      {"RsaPub: a 4096-bit key", P, none,
       [&](auto h,
           Outputs& o) { return Dev_RsaPub(h, 0, &in.rsa4096, d, 10, o.bytes, &o.length); }},
      {"RsaPub: 1024 bits, flag 0, 118 bytes", P, none,
       [&](auto h,
           Outputs& o) { return Dev_RsaPub(h, 0, &in.rsa1024, d, 118, o.bytes, &o.length); }},
      {"RsaPub: 2048 bits, flag 0, 246 bytes", P, none,
       [&](auto h,
           Outputs& o) { return Dev_RsaPub(h, 0, &in.rsa2048, d, 246, o.bytes, &o.length); }},
      {"RsaPub: 1024 bits, flag 1, 127 bytes", P, none,
       [&](auto h,
           Outputs& o) { return Dev_RsaPub(h, 1, &in.rsa1024, d, 127, o.bytes, &o.length); }},
      {"RsaPub: flag 2", P, none,
       [&](auto h,
           Outputs& o) { return Dev_RsaPub(h, 2, &in.rsa1024, d, 10, o.bytes, &o.length); }},
      {"RsaPub: no input", P, none,
       [&](auto h,
           Outputs& o) { return Dev_RsaPub(h, 0, &in.rsa1024, nullptr, 10, o.bytes, &o.length); }},
      {"RsaPub: no output", P, none,
       [&](auto h,
           Outputs& o) { return Dev_RsaPub(h, 0, &in.rsa1024, d, 10, nullptr, &o.length); }},
      {"RsaPub: 1024 bits, flag 0, 117 bytes", K, 0x42,
       [&](auto h,
           Outputs& o) { return Dev_RsaPub(h, 0, &in.rsa1024, d, 117, o.bytes, &o.length); }},
      {"RsaPub: 2048 bits, flag 0, 245 bytes", K, 0x42,
       [&](auto h,
           Outputs& o) { return Dev_RsaPub(h, 0, &in.rsa2048, d, 245, o.bytes, &o.length); }},
      {"RsaPub: 2048 bits, flag 1, 256 bytes", K, 0x42,
       [&](auto h,
           Outputs& o) { return Dev_RsaPub(h, 1, &in.rsa2048, d, 256, o.bytes, &o.length); }},
  };

  // The ECC and SM2 pairs and signatures share their checks.
  using Gen = std::uint32_t (*)(std::uint32_t, std::uint16_t, EccPublicKey*, EccPrivateKey*);
  using Sign = std::uint32_t (*)(std::uint32_t, std::uint16_t, const std::uint8_t*, std::int32_t,
                                 std::uint8_t*);
  // ECC and SM2 share their entry signatures, so one set of rows serves both. Each pair names its
  // generate and sign entries and the command each accepted call sends.
  struct Pair {
    const char* name;
    Gen gen;
    Sign sign;
    int genIns, signIns;
  };
  // Each pair gets the same twelve rows: five for generation and seven for signing. ECC's commands
  // are 0x43 and 0x44, SM2's 0x83 and 0x84.
  for (const Pair& p : {Pair{"Ecc", Dev_EccGenPubPriKey, Dev_EccSign, 0x43, 0x44},
                        Pair{"Sm2", Dev_Sm2GenPubPriKey, Dev_Sm2Sign, 0x83, 0x84}}) {
    // Local copies, captured by value in the lambdas below, so the rows keep working after the
    // loop and its initializer list are gone.
    const std::string n = p.name;
    Gen gen = p.gen;
    Sign sign = p.sign;
    std::vector<Row> more = {
        {n + "GenPubPriKey: unknown handle", H, none,
         [=](auto, Outputs& o) { return gen(U, 0x2002, &o.eccPublic, &o.eccPrivate); }},
        {n + "GenPubPriKey: file id 0", P, none,
         [=](auto h, Outputs& o) { return gen(h, 0, &o.eccPublic, &o.eccPrivate); }},
        {n + "GenPubPriKey: no public record", P, none,
         [=](auto h, Outputs& o) { return gen(h, 0x2002, nullptr, &o.eccPrivate); }},
        {n + "GenPubPriKey: no private record", P, none,
         [=](auto h, Outputs& o) { return gen(h, 0x2002, &o.eccPublic, nullptr); }},
        {n + "GenPubPriKey", K, p.genIns,
         [=](auto h, Outputs& o) { return gen(h, 0x2002, &o.eccPublic, &o.eccPrivate); }},
        {n + "Sign: unknown handle", H, none,
         [=](auto, Outputs& o) { return sign(U, 0x2002, d, 32, o.bytes); }},
        {n + "Sign: file id 0x3F00", P, none,
         [=](auto h, Outputs& o) { return sign(h, 0x3F00, d, 32, o.bytes); }},
        {n + "Sign: 33 bytes", P, none,
         [=](auto h, Outputs& o) { return sign(h, 0x2002, d, 33, o.bytes); }},
        {n + "Sign: length -1", P, none,
         [=](auto h, Outputs& o) { return sign(h, 0x2002, d, -1, o.bytes); }},
        {n + "Sign: no hash", P, none,
         [=](auto h, Outputs& o) { return sign(h, 0x2002, nullptr, 32, o.bytes); }},
        {n + "Sign: no signature out", P, none,
         [=](auto h, Outputs&) { return sign(h, 0x2002, d, 32, nullptr); }},
        {n + "Sign: 32 bytes", K, p.signIns,
         [=](auto h, Outputs& o) { return sign(h, 0x2002, d, 32, o.bytes); }},
    };
    // Appended in loop order, ECC before SM2, after the RSA rows.
    rows.insert(rows.end(), more.begin(), more.end());
  }

  // The verify entries take a public key record instead of a file id. ECC accepts a 192-bit key
  // with a 24-byte hash but refuses 25 bytes, and refuses a key word of 224.
  std::vector<Row> rest = {
      {"EccVerify: unknown handle", H, none,
       [&](auto, Outputs&) { return Dev_EccVerify(U, &in.ecc256, d, 32, d); }},
      {"EccVerify: no key", P, none,
       [=](auto h, Outputs&) { return Dev_EccVerify(h, nullptr, d, 32, d); }},
      {"EccVerify: a key word of 224", P, none,
       [&](auto h, Outputs&) { return Dev_EccVerify(h, &in.ecc224, d, 28, d); }},
      {"EccVerify: 192 bits, 25 bytes", P, none,
       [&](auto h, Outputs&) { return Dev_EccVerify(h, &in.ecc192, d, 25, d); }},
      {"EccVerify: no hash", P, none,
       [&](auto h, Outputs&) { return Dev_EccVerify(h, &in.ecc192, nullptr, 24, d); }},
      {"EccVerify: no signature", P, none,
       [&](auto h, Outputs&) { return Dev_EccVerify(h, &in.ecc192, d, 24, nullptr); }},
      {"EccVerify: 192 bits, 24 bytes", K, 0x45,
       [&](auto h, Outputs&) { return Dev_EccVerify(h, &in.ecc192, d, 24, d); }},
      {"Sm2Verify: unknown handle", H, none,
       [&](auto, Outputs&) { return Dev_Sm2Verify(U, &in.sm2, d, 32, d); }},
      {"Sm2Verify: a key word of 256", P, none,
       [&](auto h, Outputs&) { return Dev_Sm2Verify(h, &in.ecc256, d, 32, d); }},
      {"Sm2Verify: 33 bytes", P, none,
       [&](auto h, Outputs&) { return Dev_Sm2Verify(h, &in.sm2, d, 33, d); }},
      {"Sm2Verify: no signature", P, none,
       [&](auto h, Outputs&) { return Dev_Sm2Verify(h, &in.sm2, d, 32, nullptr); }},
      {"Sm2Verify", K, 0x85, [&](auto h, Outputs&) { return Dev_Sm2Verify(h, &in.sm2, d, 32, d); }},
  };
  // The verify rows follow the ECC and SM2 rows.
  rows.insert(rows.end(), rest.begin(), rest.end());

  using Cipher = std::uint32_t (*)(std::uint32_t, std::uint16_t, std::uint32_t, const std::uint8_t*,
                                   std::uint8_t*, std::uint32_t);
  // SM4 and TDES take the same arguments (handle, file id, flag, input, output, length), so they
  // share eight rows each.
  struct CipherEntry {
    const char* name;
    Cipher cipher;
    int ins;
  };
  // Lengths 0, 17 and 1040 are refused while 16 and 1024 pass. Flag 2 is refused, and a missing
  // input or output is refused as well.
  for (const CipherEntry& c :
       {CipherEntry{"SM4", Dev_SM4, 0x46}, CipherEntry{"TDES", Dev_TDES, 0x47}}) {
    // Copied for value capture, as in the ECC and SM2 loop.
    const std::string n = c.name;
    Cipher f = c.cipher;
    std::vector<Row> more = {
        {n + ": unknown handle", H, none,
         [=](auto, Outputs& o) { return f(U, 0x4001, 0, d, o.bytes, 16); }},
        {n + ": flag 2", P, none,
         [=](auto h, Outputs& o) { return f(h, 0x4001, 2, d, o.bytes, 16); }},
        {n + ": length 0", P, none,
         [=](auto h, Outputs& o) { return f(h, 0x4001, 0, d, o.bytes, 0); }},
        {n + ": length 1040", P, none,
         [=](auto h, Outputs& o) { return f(h, 0x4001, 0, d, o.bytes, 1040); }},
        {n + ": length 17", P, none,
         [=](auto h, Outputs& o) { return f(h, 0x4001, 0, d, o.bytes, 17); }},
        {n + ": no input", P, none,
         [=](auto h, Outputs& o) { return f(h, 0x4001, 0, nullptr, o.bytes, 16); }},
        {n + ": no output", P, none,
         [=](auto h, Outputs&) { return f(h, 0x4001, 0, d, nullptr, 16); }},
        // Any file id, 0xFFFF included; the output is written only on success.
        {n + ": file id 0xFFFF, 1024 bytes", K, c.ins,
         [=](auto h, Outputs& o) { return f(h, 0xFFFF, 1, d, o.bytes, 1024); }},
    };
    // Added after the verify rows, SM4 first.
    rows.insert(rows.end(), more.begin(), more.end());
  }

  // The rest of the entries: hash, seed, mother and son setup, update packets, and last the calls
  // that end the link.
  std::vector<Row> tail = {
      {"HASH: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_HASH(U, 0, d, 10, o.bytes); }},
      {"HASH: length 0", P, none,
       [=](auto h, Outputs& o) { return Dev_HASH(h, 0, d, 0, o.bytes); }},
      {"HASH: type 2, 1025 bytes", P, none,
       [=](auto h, Outputs& o) { return Dev_HASH(h, 2, d, 1025, o.bytes); }},
      {"HASH: type 3", P, none, [=](auto h, Outputs& o) { return Dev_HASH(h, 3, d, 10, o.bytes); }},
      {"HASH: no digest", P, none,
       [=](auto h, Outputs&) { return Dev_HASH(h, 1, d, 10, nullptr); }},
      {"HASH: no data", P, none,
       [](auto h, Outputs& o) { return Dev_HASH(h, 1, nullptr, 10, o.bytes); }},
      {"HASH: type 2, 1024 bytes", K, 0x86,
       [=](auto h, Outputs& o) { return Dev_HASH(h, 2, d, 1024, o.bytes); }},
      {"HASH: type 0 on the host, any length", DEV_OK, none,
       [=](auto h, Outputs& o) { return Dev_HASH(h, 0, d, 8192, o.bytes); }},

      {"Seed: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_Seed(U, d, 8, o.bytes); }},
      {"Seed: length 0", P, none, [=](auto h, Outputs& o) { return Dev_Seed(h, d, 0, o.bytes); }},
      {"Seed: length 251", P, none,
       [=](auto h, Outputs& o) { return Dev_Seed(h, d, 251, o.bytes); }},
      {"Seed: no seed", P, none,
       [](auto h, Outputs& o) { return Dev_Seed(h, nullptr, 8, o.bytes); }},
      {"Seed: no output", P, none, [=](auto h, Outputs&) { return Dev_Seed(h, d, 8, nullptr); }},
      {"Seed: length 250", K, 0x48,
       [=](auto h, Outputs& o) { return Dev_Seed(h, d, 250, o.bytes); }},

      {"LimitSeedCount: unknown handle", H, none,
       [=](auto, Outputs&) { return Dev_LimitSeedCount(U, 5); }},
      {"LimitSeedCount: 0", P, none, [](auto h, Outputs&) { return Dev_LimitSeedCount(h, 0); }},
      {"LimitSeedCount: -5", K, 0x14, [](auto h, Outputs&) { return Dev_LimitSeedCount(h, -5); }},

      {"GenMotherKey: unknown handle", H, none,
       [&](auto, Outputs&) { return Dev_GenMotherKey(U, &in.mother); }},
      {"GenMotherKey: no record", P, none,
       [](auto h, Outputs&) { return Dev_GenMotherKey(h, nullptr); }},
      {"RequestInit: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_RequestInit(U, o.bytes); }},
      {"RequestInit: no request out", P, none,
       [](auto h, Outputs&) { return Dev_RequestInit(h, nullptr); }},
      {"RequestInit", K, 0x51, [](auto h, Outputs& o) { return Dev_RequestInit(h, o.bytes); }},

      {"GetInitDataFromMother: unknown handle", H, none,
       [=](auto, Outputs& o) { return Dev_GetInitDataFromMother(U, d, o.bytes, &o.length); }},
      {"GetInitDataFromMother: no output length", P, none,
       [=](auto h, Outputs& o) { return Dev_GetInitDataFromMother(h, d, o.bytes, nullptr); }},
      {"GetInitDataFromMother: output length 0", P, none,
       [=](auto h, Outputs& o) {
         // A zero room must be refused with nothing sent.
         o.length = 0;
         const std::uint32_t status = Dev_GetInitDataFromMother(h, d, o.bytes, &o.length);
         // The before-snapshot holds the full capacity, so the row's own change to the length is
         // put back before the outputs are compared.
         o.length = kOutputCapacity;  // the row's own change, undone for the comparison
         return status;
       }},
      {"GetInitDataFromMother: no request", P, none,
       [](auto h, Outputs& o) {
         // The request pointer is checked too, and it is refused before anything is sent.
         return Dev_GetInitDataFromMother(h, nullptr, o.bytes, &o.length);
       }},
      {"GetInitDataFromMother: no output", P, none,
       [=](auto h, Outputs& o) { return Dev_GetInitDataFromMother(h, d, nullptr, &o.length); }},
      {"GetInitDataFromMother", K, 0x52,
       [=](auto h, Outputs& o) { return Dev_GetInitDataFromMother(h, d, o.bytes, &o.length); }},

      {"InitSon: unknown handle", H, none, [=](auto, Outputs&) { return Dev_InitSon(U, d, 544); }},
      {"InitSon: 543 bytes", P, none, [=](auto h, Outputs&) { return Dev_InitSon(h, d, 543); }},
      {"InitSon: no data", P, none, [](auto h, Outputs&) { return Dev_InitSon(h, nullptr, 544); }},
      {"InitSon", K, 0x51, [=](auto h, Outputs&) { return Dev_InitSon(h, d, 544); }},

      {"SetUpdatePriKey: unknown handle", H, none,
       [&](auto, Outputs&) { return Dev_SetUpdatePriKey(U, &in.update1024); }},
      {"SetUpdatePriKey: no key", P, none,
       [](auto h, Outputs&) { return Dev_SetUpdatePriKey(h, nullptr); }},
      {"SetUpdatePriKey: 2048 bits", P, none,
       [&](auto h, Outputs&) { return Dev_SetUpdatePriKey(h, &in.update2048); }},
      {"SetUpdatePriKey", K, 0x60,
       [&](auto h, Outputs&) { return Dev_SetUpdatePriKey(h, &in.update1024); }},

      // The update-packet entries' own data rules. The host variant seals without the key (a
      // pass is DEV_OK with nothing sent); the mother variant's first exchange asks the key to
      // seal a header (INS 0x61).
      {"MakeUpdatePacket: function 2, kind 5", P, none,
       [&](auto h, Outputs& o) { return MakeHost(h, 2, 5, 8, in, o); }},
      {"MakeUpdatePacketFromMother: function 2, kind 5", P, none,
       [&](auto h, Outputs& o) { return MakeMother(h, 2, 5, 8, in, o); }},
      {"MakeUpdatePacket: function 2, kind 1", DEV_OK, none,
       [&](auto h, Outputs& o) { return MakeHost(h, 2, 1, 8, in, o); }},
      {"MakeUpdatePacketFromMother: function 2, kind 1", K, 0x61,
       [&](auto h, Outputs& o) { return MakeMother(h, 2, 1, 8, in, o); }},
      {"MakeUpdatePacket: function 6, 13 bytes", P, none,
       [&](auto h, Outputs& o) { return MakeHost(h, 6, 0, 13, in, o); }},
      {"MakeUpdatePacket: function 6, 12 bytes", DEV_OK, none,
       [&](auto h, Outputs& o) { return MakeHost(h, 6, 0, 12, in, o); }},
      {"MakeUpdatePacketFromMother: function 6, 13 bytes passed on", K, 0x61,
       [&](auto h, Outputs& o) { return MakeMother(h, 6, 0, 13, in, o); }},
      {"MakeUpdatePacket: function 4, kind 5, 2 bytes", DEV_OK, none,
       [&](auto h, Outputs& o) { return MakeHost(h, 4, 5, 2, in, o); }},
      {"MakeUpdatePacketFromMother: function 4, kind 5, 2 bytes", K, 0x61,
       [&](auto h, Outputs& o) { return MakeMother(h, 4, 5, 2, in, o); }},
      {"MakeUpdatePacket: function 4, kind 5, 4 bytes", P, none,
       [&](auto h, Outputs& o) { return MakeHost(h, 4, 5, 4, in, o); }},
      {"MakeUpdatePacketFromMother: function 4, kind 5, 4 bytes", P, none,
       [&](auto h, Outputs& o) { return MakeMother(h, 4, 5, 4, in, o); }},

      {"Update: unknown handle", H, none, [=](auto, Outputs&) { return Dev_Update(U, d, 1024); }},
      {"Update: 0 bytes", P, none, [=](auto h, Outputs&) { return Dev_Update(h, d, 0); }},
      {"Update: 1023 bytes", P, none, [=](auto h, Outputs&) { return Dev_Update(h, d, 1023); }},
      {"Update: 1025 bytes", P, none, [=](auto h, Outputs&) { return Dev_Update(h, d, 1025); }},
      {"Update: no packets", P, none,
       [](auto h, Outputs&) { return Dev_Update(h, nullptr, 1024); }},
      {"Update: 2048 bytes", K, 0x61, [=](auto h, Outputs&) { return Dev_Update(h, d, 2048); }},

      // Closing and the commands that end the link come last: the fixture reopens after them.
      {"Close", DEV_OK, none, [](auto h, Outputs&) { return Dev_Close(h); }},
      {"SwitchProtocol: flag 1 ends the link whatever the key answers", DEV_OK, 0x15,
       [](auto h, Outputs&) { return Dev_SwitchProtocol(h, 1); }},
      {"RFS ends the link whatever the key answers", DEV_OK, 0x15,
       [](auto h, Outputs&) { return Dev_RFS(h); }},
  };
  // The link-ending rows are appended last, so no later row depends on the link they close, though
  // Handle would reopen it anyway.
  rows.insert(rows.end(), tail.begin(), tail.end());
  return rows;
}

TEST_F(EntryChecks, EveryEntryChecksInItsOrderAndRefusesWithoutTouchingAnything) {
  // Must outlive the loop, since the rows hold references to it and pointers into it.
  const Inputs in;
  // The temporary vector lives for the whole range-for, so the rows stay valid while they run.
  for (const Row& row : Rows(in)) {
    SCOPED_TRACE(row.name);
    // Reopens after a row that ended the link, and re-arms the bare-status fault for every row.
    const std::uint32_t h = Handle();
    // Cleared so the history holds only this row's exchanges.
    key().ClearHistory();
    // Outputs and its snapshot go on the heap because of their size: a 4096-byte buffer, 64 device
    // records and four key records each.
    auto outputs = std::make_unique<Outputs>();
    auto before = std::make_unique<Outputs>();
    outputs->Reset();
    *before = *outputs;

    // The call receives the live handle and the filled outputs; unknown-handle rows ignore the
    // handle.
    const std::uint32_t status = row.call(h, *outputs);
    EXPECT_EQ(status, row.expected);
    // A copy taken right after the call, so later exchanges cannot change what this row checks.
    const auto history = key().History();
    if (row.ins == kNoCommand) {
      EXPECT_TRUE(history.empty()) << history.size() << " exchanges reached the key";
    } else {
      // An ASSERT here returns from the whole test, so the rows after a failing accepted row do
      // not run.
      ASSERT_FALSE(history.empty());
      ASSERT_TRUE(history.front().command.has_value());
      EXPECT_EQ(history.front().command->ins, row.ins);
    }
    // Outputs are compared only for refusals and for the key's error answer. DEV_OK rows, such as
    // host sealing, host hashing and Close, may write and are not compared.
    if (status == DEV_ERR_INVALID_PARAM || status == DEV_ERR_INVALID_HANDLE ||
        status == kKeyAnswer) {
      // Compares the whole struct byte for byte against the snapshot taken before the call.
      EXPECT_EQ(std::memcmp(outputs.get(), before.get(), sizeof(Outputs)), 0)
          << "an output was touched";
    }
  }
}

// What the entries change on the way to the key: a negative seed count, the son's fixed length,
// the seed's sub-function.
TEST_F(EntryChecks, ValuesPassedOnAsTheKeyMustSeeThem) {
  // 544 bytes is the son data length InitSon accepts; the table shows 543 refused.
  const std::vector<std::uint8_t> data(544, 0x5A);
  // Seed's output room; the key's error answer leaves it unread here.
  std::uint8_t out[16];
  struct Case {
    const char* name;
    std::function<std::uint32_t(std::uint32_t)> call;
    std::uint8_t ins;
    std::uint16_t p1p2;
    std::vector<std::uint8_t> sent;
  };
  // Each case names the command, P1P2 and data that must reach the key. A count of -5 goes out as
  // its four little-endian two's-complement bytes, FF FF FF FF, and 7 goes out as 07 00 00 00.
  const Case cases[] = {
      {"seed count -5",
       [](std::uint32_t h) { return Dev_LimitSeedCount(h, -5); },
       0x14,
       0,
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"seed count 7",
       [](std::uint32_t h) { return Dev_LimitSeedCount(h, 7); },
       0x14,
       0,
       {7, 0, 0, 0}},
      {"son data of 544 bytes", [&](std::uint32_t h) { return Dev_InitSon(h, data.data(), 544); },
       0x51, 1, data},
      {"seed",
       [&](std::uint32_t h) { return Dev_Seed(h, data.data(), 3, out); },
       0x48,
       0,
       {0x5A, 0x5A, 0x5A}},
  };
  // Every case uses the same armed handle, so each call comes back with the key's bare status.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t h = Handle();
    key().ClearHistory();
    EXPECT_EQ(c.call(h), kKeyAnswer);
    const auto history = key().History();
    // Exactly one exchange: each of these entries sends a single command.
    ASSERT_EQ(history.size(), 1u);
    ASSERT_TRUE(history[0].command.has_value());
    EXPECT_EQ(history[0].command->ins, c.ins);
    EXPECT_EQ(history[0].command->p1p2, c.p1p2);
    // The son's 544 bytes reach the key whole with P1P2 set to 1; the seed goes out as its three
    // bytes with P1P2 set to 0.
    EXPECT_EQ(history[0].command->data, c.sent);
  }
}

TEST_F(EntryChecks, EnumFillsTheListAndOpenIssuesAHandleOfTheKeyFound) {
  // Makes sure the suite's state is set up before this test works with the key directly.
  Handle();  // leaves an open handle behind; opening again gives another
  // Filled with 0xA5 so the check on the first record reads a value the entry wrote.
  auto infos = std::make_unique<DeviceInfo[]>(64);
  std::memset(infos.get(), 0xA5, 64 * sizeof(DeviceInfo));
  std::uint32_t count = 0;  // the list holds 64 records whatever the count in
  // Faults are cleared so the enumeration, the open and the time read get real answers; the next
  // Handle call re-arms them.
  key().ClearFaults();
  ASSERT_EQ(Dev_Enum(infos.get(), &count), DEV_OK);
  // One record: the backend holds one simulated key, and the PC/SC side has no readers.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(infos[0].transport, kTransportHid);
  std::uint32_t second = 0;
  ASSERT_EQ(Dev_Open(&second, 0), DEV_OK);
  EXPECT_NE(second, 0u);
  std::uint32_t time = 0;
  // Without a fault, the simulated key answers the time read, so a live second handle works
  // alongside the suite's own.
  EXPECT_EQ(Dev_GetUTCTime(second, &time), DEV_OK);
  EXPECT_EQ(Dev_Close(second), DEV_OK);
  EXPECT_EQ(Dev_GetUTCTime(second, &time), DEV_ERR_INVALID_HANDLE) << "a closed handle is retired";
  // The list holds one key, so index 1 is refused as a parameter, not as a missing device.
  EXPECT_EQ(Dev_Open(&second, 1), DEV_ERR_INVALID_PARAM) << "beyond the list";
}

// The real HID transport with a hook that runs inside each exchange (the open's handshake).
class HookedTransport final : public WireTransport {
 public:
  // Wraps the HID transport the link already uses, so the rules and the wire stay the same and
  // only the hook is added.
  explicit HookedTransport(std::function<void()> hook) : hook_(std::move(hook)) {}
  // Passes the HID transport's rules through unchanged, so the link frames every exchange exactly
  // as without the hook.
  const TransportRules& rules() const override { return Link_HidTransport().rules(); }
  WireResult Exchange(DeviceRecord& record, const std::uint8_t* wire, std::size_t wireLength,
                      std::uint8_t* reply) override {
    // The hook runs on the opening thread before each wire exchange, that is, in the middle of the
    // open.
    hook_();
    // After the hook returns, the exchange goes through the real HID transport as usual.
    return Link_HidTransport().Exchange(record, wire, wireLength, reply);
  }

 private:
  // Called once per exchange, so the hook may run several times within one open.
  std::function<void()> hook_;
};

// Handles count up, so another thread can name the value an open is about to issue: while the
// open's handshake runs, that value names nothing; once the open succeeded, it names the key.
TEST_F(EntryChecks, AHandleNamesNothingUntilItsOpenSucceeded) {
  // Makes sure the suite's state is set up; its handle stays open while this test opens another.
  Handle();
  // Faults are cleared so the hooked open's handshake gets real answers and succeeds.
  key().ClearFaults();
  std::uint32_t count = 0;
  ASSERT_EQ(Dev_Enum(nullptr, &count), DEV_OK);
  std::uint32_t probe = 0;
  // The probe open and close reveal the counter, so that next is the value the hooked open must
  // issue.
  ASSERT_EQ(Dev_Open(&probe, 0), DEV_OK);
  ASSERT_EQ(Dev_Close(probe), DEV_OK);
  const std::uint32_t next = probe + 1;

  // A vector because the hook runs once per exchange of the open, possibly more than once.
  std::vector<std::uint32_t> seenDuringHandshake;
  // Each time the hook runs, it asks from another thread whether the value about to be issued
  // already names a record.
  HookedTransport hooked([&] {
    // Another thread, while the opening thread holds the global mutex in its handshake. A
    // missing output is refused after the handle check, so the answer tells whether the value
    // reached a record, without waiting for any lock.
    std::thread other([&] {
      std::uint32_t* noOutput = nullptr;
      // DEV_ERR_INVALID_HANDLE means the value named no record yet; DEV_ERR_INVALID_PARAM would
      // mean the handle check had passed.
      seenDuringHandshake.push_back(Dev_GetUTCTime(next, noOutput));
    });
    // Joined inside the hook, so the push is done before the open goes on and the test thread
    // reads the vector with no race.
    other.join();
  });
  // The hooked transport lives on the stack, so it is installed only around this one open.
  Link_SetTransportForTesting(&hooked);
  std::uint32_t opened = 0;
  const std::uint32_t status = Dev_Open(&opened, 0);
  // Removed before any ASSERT, so a failing check cannot leave the link holding a pointer to this
  // local.
  Link_SetTransportForTesting(nullptr);
  ASSERT_EQ(status, DEV_OK);
  EXPECT_EQ(opened, next) << "handle values count up as before";
  // The hook must have run at least once; otherwise the checks below would pass without proving
  // anything.
  ASSERT_FALSE(seenDuringHandshake.empty());
  for (std::uint32_t seen : seenDuringHandshake) EXPECT_EQ(seen, DEV_ERR_INVALID_HANDLE);

  std::uint32_t time = 0;
  std::uint32_t afterOpen = 0;
  // Asked from another thread with a real output, so DEV_OK shows the issued handle names the key
  // for any thread once the open has returned.
  std::thread([&] { afterOpen = Dev_GetUTCTime(opened, &time); }).join();
  EXPECT_EQ(afterOpen, DEV_OK);
  // Closes the hooked open's handle; the suite's own handle stays open.
  EXPECT_EQ(Dev_Close(opened), DEV_OK);
}

}  // namespace
