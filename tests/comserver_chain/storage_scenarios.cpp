// A client's session with the key's storage through the whole chain: the data area and
// shared memory, files, executables with the run buffer, and the cached key pairs of the
// generation methods. Refusals made before the key must send nothing to it.
#include <gtest/gtest.h>

#include "chain_fixture.h"
#include "chain_texts.h"

namespace zelchain {
namespace {

constexpr const char* kAdminPin = "0123456789ABCDEF";

class Storage : public ChainTest {
 protected:
  std::uint32_t OpenAsAdmin() {
    const std::uint32_t handle = chain().OpenKey();
    EXPECT_EQ(chain().Value("Zel_VerifyPIN", {handle, 1, kAdminPin}), kOk);
    return handle;
  }
  // The content of a file on the key; empty when there is none.
  Bytes FileContent(std::uint16_t id) {
    Bytes content;
    key().WithModel([&](keysim::KeyModel& model) {
      const auto it = model.state().files.find(id);
      if (it != model.state().files.end()) content = it->second.content;
    });
    return content;
  }
  // Creates a private-key file of the bit length.
  void CreateKeyFile(std::uint32_t handle, std::uint32_t type, std::uint16_t id, unsigned bits) {
    const std::string attribute =
        chain().Text("Zel_Set_PRIKEY_FILE_ATTR", {1, bits, 4294967295LL, 0, 0, 0});
    ASSERT_EQ(chain().Value("Zel_CreateFile", {handle, type, id, attribute}), kOk);
  }
};

TEST_F(Storage, DataAreaAndSharedMemory) {
  const std::uint32_t handle = chain().OpenKey();
  EXPECT_EQ(chain().Value("Zel_WriteData", {handle, 100, Base64("hello")}), kOk);
  EXPECT_EQ(chain().Text("Zel_ReadData", {handle, 100, 5}), Base64("hello"));

  const Bytes whole = Pattern(8192, 1);
  EXPECT_EQ(chain().Value("Zel_WriteData", {handle, 0, Base64(whole)}), kOk);
  EXPECT_EQ(chain().Text("Zel_ReadData", {handle, 0, 8192}), Base64(whole));

  key().ClearHistory();
  EXPECT_EQ(chain().Value("Zel_WriteData", {handle, 8190, Base64("12345")}), kInvalidParam);
  EXPECT_EQ(chain().Value("Zel_WriteData", {handle, 0, "not base64"}), kInvalidParam);
  EXPECT_EQ(chain().Value("Zel_WriteData", {handle, 4294967295LL, Base64("1")}), kInvalidParam);
  EXPECT_EQ(chain().Text("Zel_ReadData", {handle, 8000, 500}), StatusText(kInvalidParam));
  EXPECT_EQ(chain().Text("Zel_ReadData", {handle, 0, 0}), StatusText(kInvalidParam));
  EXPECT_TRUE(key().History().empty());

  const Bytes memory = Pattern(32, 2);
  EXPECT_EQ(chain().Value("Zel_WriteShareMemory", {handle, Base64(memory)}), kOk);
  const std::string read = chain().Text("Zel_ReadShareMemory", {handle});
  EXPECT_EQ(read.size(), 44u);
  EXPECT_EQ(read, Base64(memory));
  key().ClearHistory();
  EXPECT_EQ(chain().Value("Zel_WriteShareMemory", {handle, Base64(Pattern(33, 3))}), kInvalidParam);
  EXPECT_TRUE(key().History().empty());

  // No bytes (an empty text, or one that does not decode) is a write of length 0: the key
  // answers it and keeps what it holds.
  for (const char* text : {"", "not base64"}) {
    key().ClearHistory();
    EXPECT_EQ(chain().Value("Zel_WriteShareMemory", {handle, text}), kOk) << text;
    const auto history = key().History();
    ASSERT_EQ(history.size(), 1u) << text;
    ASSERT_TRUE(history[0].command.has_value());
    EXPECT_EQ(history[0].command->ins, 0x87);
    EXPECT_EQ(history[0].command->p1p2, 1);
    EXPECT_TRUE(history[0].command->data.empty());
  }
  EXPECT_EQ(chain().Text("Zel_ReadShareMemory", {handle}), Base64(memory));
}

// A read's buffer is sized by the file span the library accepts: one byte more than fits is
// refused before the key is asked, and a read that fits reaches it.
TEST_F(Storage, AFileReadReachesTheKeyOnlyWithinTheSpanItsBufferHolds) {
  const std::uint32_t handle = OpenAsAdmin();
  constexpr long long kSpan = 0x10000;
  constexpr std::uint16_t kNoSuchFile = 0x1FFF;
  for (long long offset : {0LL, 1LL, 0x8000LL, 0xFFFFLL}) {
    SCOPED_TRACE(offset);
    key().ClearHistory();
    EXPECT_EQ(chain().Text("Zel_ReadFile", {handle, kNoSuchFile, offset, kSpan - offset + 1}),
              StatusText(kInvalidParam));
    EXPECT_TRUE(key().History().empty());
    EXPECT_EQ(chain().Text("Zel_ReadFile", {handle, kNoSuchFile, offset, kSpan - offset}),
              StatusText(kFileNotFound));
    EXPECT_EQ(key().History().size(), 1u);
  }
}

TEST_F(Storage, FilesAreCreatedWrittenReadAndDeleted) {
  const std::uint32_t handle = OpenAsAdmin();
  const std::string attribute = chain().Text("Zel_Set_DATA_FILE_ATTR", {64, 0, 0});
  ASSERT_EQ(chain().Value("Zel_CreateFile", {handle, 1, 0x1001, attribute}), kOk);
  EXPECT_EQ(chain().Value("Zel_WriteFile", {handle, 1, 0x1001, 10, Base64("abcdef")}), kOk);
  EXPECT_EQ(chain().Text("Zel_ReadFile", {handle, 0x1001, 10, 6}), Base64("abcdef"));
  Bytes expected(64, 0);
  for (int i = 0; i < 6; ++i) expected[10 + i] = static_cast<std::uint8_t>("abcdef"[i]);
  EXPECT_EQ(chain().Text("Zel_ReadFile", {handle, 0x1001, 0, 64}), Base64(expected));

  // Refused before anything is allocated for them or sent: lengths no read can have, and a
  // record too short for its type.
  key().ClearHistory();
  struct Case {
    std::uint32_t offset;
    long long length;
  };
  for (const Case c : {Case{0, 4294967295LL}, Case{10, 0x10000}, Case{0, 0x80000000LL}, Case{0, 0}})
    EXPECT_EQ(chain().Text("Zel_ReadFile", {handle, 0x1001, c.offset, c.length}),
              StatusText(kInvalidParam))
        << c.offset << " " << c.length;
  EXPECT_EQ(chain().Value("Zel_CreateFile", {handle, 2, 0x1002, attribute}), kInvalidParam);
  EXPECT_EQ(chain().Value("Zel_CreateFile", {handle, 1, 0x0000, attribute}), kInvalidParam);
  EXPECT_EQ(chain().Value("Zel_CreateFile", {handle, 1, 0x1002, "AAAA"}), kInvalidParam);
  EXPECT_TRUE(key().History().empty());

  EXPECT_EQ(chain().Value("Zel_DeleteFile", {handle, 1, 0x1001}), kOk);
  EXPECT_EQ(chain().Text("Zel_ReadFile", {handle, 0x1001, 0, 6}), StatusText(kFileNotFound));
}

TEST_F(Storage, ExecutablesRunAndTheRunBufferHoldsOnlyTheKeysOutput) {
  const std::uint32_t handle = OpenAsAdmin();
  const Bytes image = {0x04, 0x03, 0x02, 0x01, 0x10, 0x20, 0x30, 0x40};
  const std::string imageText = Base64(image);
  const std::string list =
      chain().Text("Zel_Set_EXE_FILE_INFO", {"", 8, 0x2001, 0, imageText, imageText.size()});
  ASSERT_EQ(list.size(), 16u);

  // Refused without traffic: more entries than the list holds (also a count whose byte size
  // wraps in 32 bits), none at all.
  key().ClearHistory();
  for (long long count : {2LL, 0x15555556LL, 0LL})
    EXPECT_EQ(chain().Value("Zel_DownloadExeFile", {handle, count, list}), kInvalidParam) << count;
  EXPECT_TRUE(key().History().empty());

  ASSERT_EQ(chain().Value("Zel_DownloadExeFile", {handle, 1, list}), kOk);
  EXPECT_EQ(FileContent(0x2001), image);

  // The return value is the image's first word; the output is the input XOR the image.
  const Bytes input = {1, 2, 3, 4, 5};
  Bytes output(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) output[i] = input[i] ^ image[i % image.size()];
  const std::string inputText = Base64(input);
  EXPECT_EQ(chain().Value("Zel_RunExeFile", {handle, 0x2001, inputText, inputText.size(), 5}),
            0x01020304u);
  EXPECT_EQ(chain().Text("Zel_ReadRunExeFileData"), Base64(output));
  EXPECT_EQ(chain().Text("Zel_ReadRunExeFileData"), "");  // handed out once

  // Two runs without a read: the second run's buffer replaces the first.
  EXPECT_EQ(chain().Value("Zel_RunExeFile", {handle, 0x2001, inputText, inputText.size(), 5}),
            0x01020304u);
  const Bytes second = {0xFF, 0xFF};
  const std::string secondText = Base64(second);
  EXPECT_EQ(chain().Value("Zel_RunExeFile", {handle, 0x2001, secondText, secondText.size(), 2}),
            0x01020304u);
  EXPECT_EQ(chain().Text("Zel_ReadRunExeFileData"), Base64(Bytes{0xFB, 0xFC}));

  // A refused run (no file id) and a failed one (no such executable) give 0 and leave zeros,
  // never the input, as the key's output.
  for (std::uint16_t id : {std::uint16_t(0x0000), std::uint16_t(0x2002)}) {
    EXPECT_EQ(chain().Value("Zel_RunExeFile", {handle, id, inputText, inputText.size(), 5}), 0u);
    EXPECT_EQ(chain().Text("Zel_ReadRunExeFileData"), Base64(Bytes(5, 0))) << id;
  }
  // Input shorter than the buffer: the rest is zeros. An empty buffer is a run like any other.
  EXPECT_EQ(chain().Value("Zel_RunExeFile", {handle, 0x2001, inputText, 4, 6}), 0x01020304u);
  EXPECT_EQ(chain().Text("Zel_ReadRunExeFileData"),
            Base64(Bytes{0x05, 0x01, 0x01, 0x01, 0x10, 0x20}));
  EXPECT_EQ(chain().Value("Zel_RunExeFile", {handle, 0x2001, "", 0, 0}), 0x01020304u);
  EXPECT_EQ(chain().Text("Zel_ReadRunExeFileData"), "");

  // A list whose images were released names nothing any more.
  ASSERT_EQ(chain().Value("Zel_Clear_EXE_FILE_INFO", {list}), kOk);
  key().ClearHistory();
  EXPECT_EQ(chain().Value("Zel_DownloadExeFile", {handle, 1, list}), kInvalidParam);
  EXPECT_TRUE(key().History().empty());
}

TEST_F(Storage, KeyPairCachesBeforeAndAfterGeneration) {
  // Zeros before any generation, encoded whole.
  EXPECT_EQ(chain().Text("Zel_ReadEccPri"), std::string(48, 'A'));
  EXPECT_EQ(chain().Text("Zel_ReadSm2Pri"), std::string(48, 'A'));
  EXPECT_EQ(chain().Text("Zel_ReadEccPub"), std::string(88, 'A') + "AAA=");
  EXPECT_EQ(chain().Text("Zel_ReadRsaPri"), std::string(692, 'A') + "AA==");
  EXPECT_EQ(chain().Text("Zel_ReadRsaPub"), std::string(352, 'A'));

  const std::uint32_t handle = OpenAsAdmin();
  CreateKeyFile(handle, 2, 0x0101, 1024);
  CreateKeyFile(handle, 3, 0x0201, 256);
  CreateKeyFile(handle, 3, 0x0202, 256);
  ASSERT_EQ(chain().Value("Zel_RsaGenPubPriKey", {handle, 0x0101}), kOk);
  EXPECT_EQ(FromBase64(chain().Text("Zel_ReadRsaPri")), FileContent(0x0101));
  const Bytes rsaPublic = FromBase64(chain().Text("Zel_ReadRsaPub"));
  ASSERT_EQ(rsaPublic.size(), 264u);
  EXPECT_NE(rsaPublic, Bytes(264, 0));

  // ECC and SM2 share one pair: the last generation of either is what both readers give.
  ASSERT_EQ(chain().Value("Zel_EccGenPubPriKey", {handle, 0x0201}), kOk);
  const std::string eccPublic = chain().Text("Zel_ReadEccPub");
  EXPECT_EQ(FromBase64(chain().Text("Zel_ReadEccPri")), FileContent(0x0201));
  ASSERT_EQ(chain().Value("Zel_Sm2GenPubPriKey", {handle, 0x0202}), kOk);
  const std::string sm2Public = chain().Text("Zel_ReadSm2Pub");
  EXPECT_NE(sm2Public, eccPublic);
  EXPECT_EQ(chain().Text("Zel_ReadEccPub"), sm2Public);
  EXPECT_EQ(FromBase64(chain().Text("Zel_ReadEccPri")), FileContent(0x0202));
  EXPECT_EQ(chain().Text("Zel_ReadSm2Pri"), chain().Text("Zel_ReadEccPri"));

  // The cache belongs to the object: it outlives the handle.
  EXPECT_EQ(chain().Value("Zel_Close", {handle}), kOk);
  EXPECT_EQ(FromBase64(chain().Text("Zel_ReadRsaPri")), FileContent(0x0101));
}

}  // namespace
}  // namespace zelchain
