// The executable-list methods when memory runs out: whichever of their allocations fails, the
// method answers E_OUTOFMEMORY, leaves its result unset and stores or releases no image. This
// program replaces the global allocator so that the n-th allocation of one call can fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "base64_text.h"
#include "exe_list.h"
#include "image_store.h"
#include "zelctl_object_fixture.h"

namespace {

// Allocations left before one fails on this thread; negative: none fails.
thread_local long allocationsLeft = -1;

}  // namespace

// Not inlined, so that the compiler does not see free() meet a new-expression.
__attribute__((noinline)) void* operator new(std::size_t size) {
  if (allocationsLeft >= 0 && allocationsLeft-- == 0) throw std::bad_alloc();
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

// Under AddressSanitizer, blocks that its own allocator handed out (before this program's
// allocator took over, or to libraries bound to it) meet this program's delete.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace zelctltest {
namespace {

using zelctl::ImageStore;
using Bytes = std::vector<std::uint8_t>;

// The n-th allocation (from 0) while this lives fails.
class FailingAllocation {
 public:
  explicit FailingAllocation(long n) { allocationsLeft = n; }
  ~FailingAllocation() { allocationsLeft = -1; }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
};

constexpr long kEnough = 10000;  // more allocations than any of these calls makes
constexpr UINT kBufferStatus = 0xF0000005u;

using AllocationFailureTest = ObjectTest;

TEST_F(AllocationFailureTest, SetExeFileInfoStoresNothingWhenAnAllocationFails) {
  const Arg previous(zelctl::Base64_Encode(Bytes(12, 1).data(), 12));
  const Arg file("QUJD");
  const std::size_t stored = ImageStore::Process().ImageCount();
  long n = 0;
  for (;; ++n) {
    ASSERT_LT(n, kEnough);
    BSTR text = nullptr;
    HRESULT hr;
    {
      FailingAllocation fail(n);
      hr = object_->Zel_Set_EXE_FILE_INFO(previous, 3, 0x0101, 2, file, 4, &text);
    }
    if (hr == S_OK) {
      // The first call that had all it asked for made the whole list.
      const Bytes list = zelctl::Base64_Decode(Take(text).c_str());
      ASSERT_EQ(list.size(), 24u);
      EXPECT_EQ(Bytes(list.begin(), list.begin() + 12), Bytes(12, 1));
      const std::uint32_t reference = zelctl::ReadExeListEntry(list.data() + 12).imageRef;
      const auto image = ImageStore::Process().Find(reference);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(*image, (Bytes{'A', 'B', 'C'}));
      EXPECT_EQ(ImageStore::Process().ImageCount(), stored + 1);
      ImageStore::Process().Release(reference);
      break;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY) << n;
    EXPECT_EQ(text, nullptr) << n;
    EXPECT_EQ(ImageStore::Process().ImageCount(), stored) << n;
  }
  EXPECT_GT(n, 2) << "the method allocates for the file, the list and its text";
}

TEST_F(AllocationFailureTest, ClearExeFileInfoReleasesNothingWhenAnAllocationFails) {
  std::vector<std::uint32_t> references;
  Bytes list(24, 0);
  for (std::size_t i = 0; i < 2; ++i) {
    references.push_back(ImageStore::Process().Put(Bytes{std::uint8_t(i)}));
    devlib::ExeFileInfo entry{};
    entry.wFileSize = 1;
    entry.wFileID = std::uint16_t(i + 1);
    entry.imageRef = references.back();
    zelctl::WriteExeListEntry(entry, list.data() + 12 * i);
  }
  const Arg text(zelctl::Base64_Encode(list.data(), long(list.size())));
  long n = 0;
  for (;; ++n) {
    ASSERT_LT(n, kEnough);
    UINT status = 1;
    HRESULT hr;
    {
      FailingAllocation fail(n);
      hr = object_->Zel_Clear_EXE_FILE_INFO(text, &status);
    }
    if (hr == S_OK) {
      EXPECT_EQ(status, 0u);
      for (std::uint32_t reference : references)
        EXPECT_EQ(ImageStore::Process().Find(reference), nullptr);
      break;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY) << n;
    EXPECT_EQ(status, kBufferStatus) << n;
    for (std::uint32_t reference : references)
      EXPECT_NE(ImageStore::Process().Find(reference), nullptr) << n;
  }
  EXPECT_GT(n, 0);
}

}  // namespace
}  // namespace zelctltest
