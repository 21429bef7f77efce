// The methods that need no key: packing, the executable list and its image store, device
// information and run output.
#include <cstring>
#include <string>
#include <vector>

#include "base64_text.h"
#include "exe_list.h"
#include "image_store.h"
#include "zelctl_object_fixture.h"

namespace zelctltest {
namespace {

using zelctl::Base64_Decode;
using zelctl::Base64_Encode;
using zelctl::ImageStore;
using Bytes = std::vector<std::uint8_t>;

std::string Encode(const Bytes& bytes) { return Base64_Encode(bytes.data(), long(bytes.size())); }
Bytes Decode(const std::string& text) { return Base64_Decode(text.c_str()); }

using RecordMethodsTest = ObjectTest;

TEST_F(RecordMethodsTest, PackingMethodsEncodeTheirRecords) {
  struct Case {
    const char* name;
    HRESULT hr;
    BSTR text;
    Bytes bytes;
  };
  auto* o = object_.get();
  // The Case initializers call each method while the array is built; a braced list is evaluated
  // left to right, so each call has written its t[i] before that t[i] is copied into the case's
  // text field.
  BSTR t[8] = {};
  // Each multi-byte argument is laid out little-endian, so 0x04030201 becomes bytes 1, 2, 3, 4.
  // The PRIKEY records end in a zero byte after their single-byte fields.
  const Case cases[] = {
      {"DATA_FILE_ATTR",
       o->Zel_Set_DATA_FILE_ATTR(0x04030201, 0x0605, 0x0807, &t[0]),
       t[0],
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"PRIKEY_FILE_ATTR",
       o->Zel_Set_PRIKEY_FILE_ATTR(0x0201, 0x0403, 0x08070605, 9, 10, 11, &t[1]),
       t[1],
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}},
      {"KEY_FILE_ATTR",
       o->Zel_Set_KEY_FILE_ATTR(0x04030201, 0x08070605, &t[2]),
       t[2],
       {1, 2, 3, 4, 5, 6, 7, 8}},
      // The rights come first although the method takes the length first.
      {"EXE_FILE_ATTR", o->Zel_Set_EXE_FILE_ATTR(16, 1, &t[3]), t[3], {0x01, 0x00, 0x10, 0x00}},
      {"DATA_LIC", o->Zel_Set_DATA_LIC(0x0201, 0x0403, &t[4]), t[4], {1, 2, 3, 4}},
      {"PRIKEY_LIC",
       o->Zel_Set_PRIKEY_LIC(0x04030201, 5, 6, 7, &t[5]),
       t[5],
       {1, 2, 3, 4, 5, 6, 7, 0}},
      {"KEY_LIC", o->Zel_Set_KEY_LIC(0xF4030201u, &t[6]), t[6], {1, 2, 3, 0xF4}},
      {"EXE_LIC", o->Zel_Set_EXE_LIC(0xFF01, &t[7]), t[7], {0x01, 0xFF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.hr, S_OK) << c.name;
    EXPECT_EQ(Decode(Take(c.text)), c.bytes) << c.name;
  }
  // Exact texts pin the encoding itself. For example, DATA_LIC(1, 2) packs to bytes 01 00 02 00,
  // and those four bytes encode to "AQACAA==".
  BSTR text = nullptr;
  ASSERT_EQ(o->Zel_Set_DATA_LIC(1, 2, &text), S_OK);
  EXPECT_EQ(Take(text), "AQACAA==");
  ASSERT_EQ(o->Zel_Set_EXE_LIC(1, &text), S_OK);
  EXPECT_EQ(Take(text), "AQA=");
  ASSERT_EQ(o->Zel_Set_EXE_FILE_ATTR(16, 1, &text), S_OK);
  EXPECT_EQ(Take(text), "AQAQAA==");
}

// Images added through Add go into the process-wide ImageStore, which outlives each test. The
// fixture records their references so TearDown can release them and counts stay comparable between
// tests.
class ExeListTest : public ObjectTest {
 protected:
  void TearDown() override {
    // Release reports failure for a reference that is already gone, so tests that clear their own
    // images can still leave the references here.
    for (std::uint32_t reference : references_) ImageStore::Process().Release(reference);
    ObjectTest::TearDown();
  }
  // Zel_Set_EXE_FILE_INFO; remembers the new entry's image for release at the end.
  std::string Add(const std::string& list, USHORT size, USHORT id, BYTE limit,
                  const std::string& file, UINT chars) {
    BSTR text = nullptr;
    EXPECT_EQ(object_->Zel_Set_EXE_FILE_INFO(Arg(list), size, id, limit, Arg(file), chars, &text),
              S_OK);
    const std::string result = Take(text);
    const Bytes bytes = Decode(result);
    // Every list entry is 12 bytes, and the newest is the last 12. A result shorter than that,
    // such as a status text, stores no reference.
    if (bytes.size() >= 12)
      references_.push_back(zelctl::ReadExeListEntry(bytes.data() + bytes.size() - 12).imageRef);
    return result;
  }
  // A missing reference yields {0xEE}, which matches none of the expected images, so the
  // comparison fails instead of crashing.
  Bytes Image(std::uint32_t reference) const {
    auto image = ImageStore::Process().Find(reference);
    return image ? *image : Bytes{0xEE};
  }
  std::vector<std::uint32_t> references_;
};

TEST_F(ExeListTest, EachCallAppendsOneEntryAndStoresItsImage) {
  // The store is shared by the process, so the test checks the growth against this starting count
  // rather than an absolute number.
  const std::size_t before = ImageStore::Process().ImageCount();
  const std::string one = Add("", 3, 0x1234, 7, "QUJD", 4);
  // A 12-byte entry encodes to exactly 16 characters with no padding. That is why a longer list's
  // text starts with the previous list's text unchanged, as checked below.
  ASSERT_EQ(one.size(), 16u);
  const Bytes first = Decode(one);
  ASSERT_EQ(first.size(), 12u);
  // The first 8 bytes hold the size (3, 0), the id (0x34, 0x12) and the limit (7), then three zero
  // bytes. Bytes 8 to 11 hold the image reference.
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 8), (Bytes{3, 0, 0x34, 0x12, 7, 0, 0, 0}));
  const devlib::ExeFileInfo entry = zelctl::ReadExeListEntry(first.data());
  EXPECT_NE(entry.imageRef, 0u);
  EXPECT_EQ(Image(entry.imageRef), (Bytes{'A', 'B', 'C'}));

  const std::string two = Add(one, 2, 0x0002, 0, "QUI=", 4);
  ASSERT_EQ(two.size(), 32u);
  EXPECT_EQ(two.substr(0, 16), one);
  const devlib::ExeFileInfo second = zelctl::ReadExeListEntry(Decode(two).data() + 12);
  EXPECT_NE(second.imageRef, entry.imageRef);
  EXPECT_EQ(Image(second.imageRef), (Bytes{'A', 'B'}));
  EXPECT_EQ(ImageStore::Process().ImageCount(), before + 2);
}

// The stored image is always the entry's size in bytes, and the decoded file is copied to its
// start. Only the first chars characters are decoded, and a decoded image longer than the size, or
// text that fails to decode, leaves all zeros.
TEST_F(ExeListTest, AnImageThatDoesNotFillItsSizeIsZeroFilled) {
  struct Case {
    std::string file;
    UINT chars;
    Bytes image;
  };
  const Case cases[] = {
      {"QUJD", 4, {'A', 'B', 'C', 0, 0}},      // short
      {"QUJDQUJD", 4, {'A', 'B', 'C', 0, 0}},  // only the characters counted
      {"QUJDQUJD", 8, {0, 0, 0, 0, 0}},        // too long for the size: nothing decoded
      {"QU!D", 4, {0, 0, 0, 0, 0}},            // does not decode
      {"", 0, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const Bytes list = Decode(Add("", 5, 1, 0, c.file, c.chars));
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(Image(zelctl::ReadExeListEntry(list.data()).imageRef), c.image) << c.file;
  }
  // Null texts read as empty ones.
  BSTR text = nullptr;
  // The list and file are both null and chars is 10, yet the image is still the two zero bytes of
  // the size.
  ASSERT_EQ(object_->Zel_Set_EXE_FILE_INFO(nullptr, 2, 1, 0, nullptr, 10, &text), S_OK);
  const Bytes list = Decode(Take(text));
  ASSERT_EQ(list.size(), 12u);
  // Add was bypassed here, so the reference is recorded by hand for TearDown.
  references_.push_back(zelctl::ReadExeListEntry(list.data()).imageRef);
  EXPECT_EQ(Image(references_.back()), (Bytes{0, 0}));
}

TEST_F(ExeListTest, ThePreviousListIsKeptAsItIsOrRefusedWhenTooLong) {
  // Appended at the previous byte length even when that is not a multiple of 12.
  const Bytes five = {1, 2, 3, 4, 5};
  // The five-byte list is kept as it is, and the entry lands at offset 5, giving 5 + 12 = 17
  // bytes.
  const Bytes grown = Decode(Add(Encode(five), 1, 9, 0, "QQ==", 4));
  ASSERT_EQ(grown.size(), 17u);
  EXPECT_EQ(Bytes(grown.begin(), grown.begin() + 5), five);
  EXPECT_EQ(zelctl::ReadExeListEntry(grown.data() + 5).wFileID, 9);
  // A malformed previous list counts as empty.
  EXPECT_EQ(Decode(Add("QQ=", 1, 9, 0, "QQ==", 4)).size(), 12u);

  // The longest previous list that still takes an entry gives a 65,535-byte list.
  EXPECT_EQ(Decode(Add(Encode(Bytes(65523, 0xAB)), 1, 9, 0, "QQ==", 4)).size(), 65535u);
  const std::size_t stored = ImageStore::Process().ImageCount();
  BSTR text = nullptr;
  ASSERT_EQ(object_->Zel_Set_EXE_FILE_INFO(Arg(Encode(Bytes(65524, 0xAB))), 1, 9, 0, Arg("QQ=="), 4,
                                           &text),
            S_OK);
  // The refusal comes back as status text instead of a list: 0xF0000003 printed as a signed 32-bit
  // decimal. The unchanged count shows no image was stored.
  EXPECT_EQ(Take(text), "-268435453");
  EXPECT_EQ(ImageStore::Process().ImageCount(), stored);
}

TEST_F(ExeListTest, ClearReleasesTheImagesOfAWellFormedListOnly) {
  const std::string list = Add(Add("", 1, 1, 0, "QQ==", 4), 1, 2, 0, "Qg==", 4);
  const std::size_t stored = ImageStore::Process().ImageCount();
  struct Case {
    std::string text;
    UINT status;
    HRESULT hr;
  };
  // Empty text, 13 bytes (not a whole number of 12-byte entries) and text that does not decode are
  // all refused with S_FALSE, and no image is released.
  const Case refused[] = {
      {"", 0xF0000003u, S_FALSE},
      {Encode(Bytes(13, 0)), 0xF0000003u, S_FALSE},
      {"not base64", 0xF0000003u, S_FALSE},
  };
  for (const auto& c : refused) {
    UINT status = 0;
    EXPECT_EQ(object_->Zel_Clear_EXE_FILE_INFO(Arg(c.text), &status), c.hr) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
  }
  EXPECT_EQ(ImageStore::Process().ImageCount(), stored);

  // The status starts at 1, so only a write by the method can make it 0.
  UINT status = 1;
  EXPECT_EQ(object_->Zel_Clear_EXE_FILE_INFO(Arg(list), &status), S_OK);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ImageStore::Process().ImageCount(), stored - 2);
  for (std::uint32_t reference : references_)
    EXPECT_EQ(ImageStore::Process().Find(reference), nullptr);
  // A list whose images are gone is harmless to clear again, and no longer resolves.
  EXPECT_EQ(object_->Zel_Clear_EXE_FILE_INFO(Arg(list), &status), S_OK);
  zelctl::ResolvedExeList resolved;
  // The entries still name references, but the store no longer holds those images, so resolving
  // fails.
  EXPECT_FALSE(zelctl::ResolveExeList(Decode(list), 2, ImageStore::Process(), resolved));
}

TEST_F(ExeListTest, ResolvingRefusesUnknownReferencesShortListsAndEditedSizes) {
  const std::string list = Add(Add("", 3, 1, 0, "QUJD", 4), 2, 2, 0, "QUI=", 4);
  const Bytes bytes = Decode(list);
  zelctl::ResolvedExeList resolved;
  // The count argument limits how many leading entries are resolved. With 2, both entries are
  // resolved, and with 1 only the first.
  ASSERT_TRUE(zelctl::ResolveExeList(bytes, 2, ImageStore::Process(), resolved));
  const auto image = [](const devlib::ResolvedExeFile& file) {
    return Bytes(file.image, file.image + file.imageLength);
  };
  ASSERT_EQ(resolved.files.size(), 2u);
  EXPECT_EQ(resolved.files[0].info.wFileID, 1);
  EXPECT_EQ(resolved.files[0].info.wFileSize, 3);
  EXPECT_EQ(image(resolved.files[0]), (Bytes{'A', 'B', 'C'}));
  EXPECT_EQ(image(resolved.files[1]), (Bytes{'A', 'B'}));
  ASSERT_TRUE(zelctl::ResolveExeList(bytes, 1, ImageStore::Process(), resolved));
  EXPECT_EQ(resolved.files.size(), 1u);

  // Asking for more entries than the list holds fails and leaves the output empty.
  EXPECT_FALSE(zelctl::ResolveExeList(bytes, 3, ImageStore::Process(), resolved));
  EXPECT_TRUE(resolved.files.empty());
  Bytes edited = bytes;
  edited[0] = 200;  // the first entry's size no longer matches its image
  EXPECT_FALSE(zelctl::ResolveExeList(edited, 1, ImageStore::Process(), resolved));
  Bytes forged = bytes;
  std::memset(forged.data() + 8, 0, 4);  // no reference
  EXPECT_FALSE(zelctl::ResolveExeList(forged, 1, ImageStore::Process(), resolved));
  // Reference 0x7FFFFFFF is well-formed but was never handed out by Put, so resolving fails just
  // as it does for reference 0.
  forged[8] = 0xFF, forged[9] = 0xFF, forged[10] = 0xFF, forged[11] = 0x7F;  // none stored
  EXPECT_FALSE(zelctl::ResolveExeList(forged, 1, ImageStore::Process(), resolved));

  // A resolved image outlives its release from the store.
  ASSERT_TRUE(zelctl::ResolveExeList(bytes, 1, ImageStore::Process(), resolved));
  UINT status = 1;
  ASSERT_EQ(object_->Zel_Clear_EXE_FILE_INFO(Arg(list), &status), S_OK);
  // The bytes read through the resolved entry stay intact after Clear has released the image from
  // the store.
  EXPECT_EQ(image(resolved.files[0]), (Bytes{'A', 'B', 'C'}));
}

TEST(ImageStoreTest, ReferencesCountFromOneAndTheStoreIsBounded) {
  ImageStore store;
  EXPECT_EQ(store.Put(Bytes{1}), 1u);
  EXPECT_EQ(store.Put(Bytes{2}), 2u);
  EXPECT_TRUE(store.Release(1));
  EXPECT_FALSE(store.Release(1));
  EXPECT_FALSE(store.Release(0));
  // Reference 3 follows 2 even though 1 was freed. ByteCount is 2 because only the one-byte images
  // {2} and {3} remain.
  EXPECT_EQ(store.Put(Bytes{3}), 3u);  // a released reference is not handed out again soon
  EXPECT_EQ(store.ByteCount(), 2u);

  // By count.
  while (store.ImageCount() < ImageStore::kMaxImages) ASSERT_NE(store.Put(Bytes{}), 0u);
  EXPECT_EQ(store.Put(Bytes{}), 0u);
  EXPECT_EQ(store.ImageCount(), ImageStore::kMaxImages);
  ASSERT_TRUE(store.Release(3));
  EXPECT_NE(store.Put(Bytes{}), 0u);

  // By bytes.
  ImageStore bytes;
  const std::size_t image = 0xFFFF;
  while (bytes.ByteCount() + image <= ImageStore::kMaxBytes) ASSERT_NE(bytes.Put(Bytes(image)), 0u);
  EXPECT_EQ(bytes.Put(Bytes(image)), 0u);
  EXPECT_LE(bytes.ByteCount(), ImageStore::kMaxBytes);
}

TEST_F(ExeListTest, AFullStoreRefusesWithTheBufferStatusAndStoresNothing) {
  std::vector<std::uint32_t> filler;
  // The store is filled with empty images, so the next Put finds no free slot.
  while (ImageStore::Process().ImageCount() < ImageStore::kMaxImages)
    filler.push_back(ImageStore::Process().Put(Bytes{}));
  BSTR text = nullptr;
  ASSERT_EQ(object_->Zel_Set_EXE_FILE_INFO(Arg(""), 1, 1, 0, Arg("QQ=="), 4, &text), S_OK);
  // The refusal is 0xF0000005 printed as a signed decimal, and nothing is added to the store.
  EXPECT_EQ(Take(text), "-268435451");
  EXPECT_EQ(ImageStore::Process().ImageCount(), ImageStore::kMaxImages);
  // These fillers were not added through Add, so TearDown does not know them and the test releases
  // them itself.
  for (std::uint32_t reference : filler) ImageStore::Process().Release(reference);
}

// Selector 0 prints infoWord0 and selector 1 prints infoWord1, each as 8 uppercase hex digits.
// Selector 2 prints the 8 hardware-id bytes as 16 hex digits.
TEST_F(RecordMethodsTest, DongleInfoFormatsTheEnumeratedRecords) {
  devlib::DeviceInfo info{};
  info.infoWord0 = 0x12AB34CD;
  info.infoWord1 = 0x00000001;
  const std::uint8_t hardwareId[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  std::memcpy(info.hardwareId, hardwareId, 8);
  object_->m_DevInfo[1] = info;
  object_->m_DevInfo[2] = info;  // beyond the count: never shown
  object_->m_uiDevCount = 2;
  struct Case {
    UINT num;
    UINT index;
    std::string text;
  };
  // Only records below m_uiDevCount are shown, so record 2 prints zeros even though it was filled.
  // Records 64 and 0xFFFFFFFF likewise print zeros of the selector's width.
  const Case cases[] = {
      {1, 0, "12AB34CD"},         {1, 1, "00000001"},
      {1, 2, "0123456789ABCDEF"}, {0, 0, "00000000"},
      {2, 0, "00000000"},         {2, 2, "0000000000000000"},
      {64, 1, "00000000"},        {0xFFFFFFFFu, 2, "0000000000000000"},
  };
  for (const auto& c : cases) {
    BSTR text = nullptr;
    EXPECT_EQ(object_->Zel_GetDongleInfo(c.num, c.index, &text), S_OK);
    EXPECT_EQ(Take(text), c.text) << c.num << "/" << c.index;
  }
  // Any other selector leaves the result as it was.
  BSTR untouched = SysAllocString(L"x");
  BSTR result = untouched;
  EXPECT_EQ(object_->Zel_GetDongleInfo(1, 3, &result), S_OK);
  EXPECT_EQ(result, untouched);
  SysFreeString(untouched);
}

// Reading encodes m_uiRunLen bytes of m_pRunBuf and then drops the buffer, keeping the length. A
// later read therefore finds no buffer and returns empty text.
TEST_F(RecordMethodsTest, RunOutputIsHandedOutOnce) {
  BSTR text = nullptr;
  EXPECT_EQ(object_->Zel_ReadRunExeFileData(&text), S_OK);
  EXPECT_EQ(Take(text), "");  // nothing held yet
  object_->m_uiRunLen = 4;
  object_->m_pRunBuf.reset(new std::uint8_t[4]{1, 2, 3, 4});
  ASSERT_EQ(object_->Zel_ReadRunExeFileData(&text), S_OK);
  EXPECT_EQ(Take(text), "AQIDBA==");
  EXPECT_EQ(object_->m_pRunBuf, nullptr);
  EXPECT_EQ(object_->m_uiRunLen, 4u);
  ASSERT_EQ(object_->Zel_ReadRunExeFileData(&text), S_OK);
  EXPECT_EQ(Take(text), "");
}

TEST_F(RecordMethodsTest, ANewObjectHoldsNothing) {
  EXPECT_EQ(object_->m_uiRunLen, 0u);
  EXPECT_EQ(object_->m_uiDevCount, 0u);
  EXPECT_EQ(object_->m_pRunBuf, nullptr);
  // Every byte of the record is checked, including any bytes between its fields.
  const auto zero = [](const auto& record) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
      if (bytes[i] != 0) return false;
    return true;
  };
  EXPECT_TRUE(zero(object_->m_RsaPubKey));
  EXPECT_TRUE(zero(object_->m_RsaPriKey));
  EXPECT_TRUE(zero(object_->m_EccPubKey));
  EXPECT_TRUE(zero(object_->m_EccPriKey));
  EXPECT_TRUE(zero(object_->m_DevInfo));
}

}  // namespace
}  // namespace zelctltest
