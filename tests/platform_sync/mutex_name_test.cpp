#include "sync/mutex_name.h"

#include <gtest/gtest.h>

#include "winlayer/winerror.h"

namespace {

using winlayer::sync::MutexName;
using winlayer::sync::MutexNamespace;
using winlayer::sync::ParseMutexName;

TEST(MutexName, NamespacesAndEncodingTable) {
  struct Case {
    std::string name;
    DWORD error;
    MutexNamespace space;
    std::string stem;
  };
  const Case cases[] = {
      {"Global\\KV_QUORIN-ZEL_GLOBE_MUTEX", ERROR_SUCCESS, MutexNamespace::kGlobal,
       "KV_QUORIN-ZEL_GLOBE_MUTEX"},
      {"global\\x", ERROR_SUCCESS, MutexNamespace::kGlobal, "x"},
      {"Local\\x", ERROR_SUCCESS, MutexNamespace::kLogon, "x"},
      {"{72A4E6B1-C93D-4f58-8B07-D1E5A2F4C936}", ERROR_SUCCESS, MutexNamespace::kLogon,
       "%7B72A4E6B1-C93D-4f58-8B07-D1E5A2F4C936%7D"},
      // A name never reaches outside its directory.
      {"Global\\../../etc/passwd", ERROR_SUCCESS, MutexNamespace::kGlobal,
       "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd"},
      {"Global\\RR?Rhid#vid_3a5c", ERROR_SUCCESS, MutexNamespace::kGlobal, "RR%3FRhid%23vid_3a5c"},
      {"a%b", ERROR_SUCCESS, MutexNamespace::kLogon, "a%25b"},
      {"\xC3\xA9", ERROR_SUCCESS, MutexNamespace::kLogon, "%C3%A9"},
      {"Global\\a\\b", ERROR_PATH_NOT_FOUND, MutexNamespace::kLogon, ""},
      {"Session\\1\\x", ERROR_PATH_NOT_FOUND, MutexNamespace::kLogon, ""},
      {"Global\\", ERROR_INVALID_NAME, MutexNamespace::kLogon, ""},
      {std::string(261, 'a'), ERROR_FILENAME_EXCED_RANGE, MutexNamespace::kLogon, ""},
  };
  for (const auto& c : cases) {
    MutexName parsed;
    EXPECT_EQ(ParseMutexName(c.name, parsed), c.error) << c.name;
    if (c.error != ERROR_SUCCESS) continue;
    EXPECT_EQ(parsed.space, c.space) << c.name;
    EXPECT_EQ(parsed.stem, c.stem) << c.name;
  }
}

TEST(MutexName, LongNamesGetDistinctBoundedStems) {
  const std::string a(260, '/');
  std::string b = a;
  b.back() = '.';
  MutexName pa, pb;
  ASSERT_EQ(ParseMutexName(a, pa), ERROR_SUCCESS);
  ASSERT_EQ(ParseMutexName(b, pb), ERROR_SUCCESS);
  EXPECT_LE(pa.stem.size(), 200u);
  EXPECT_NE(pa.stem, pb.stem);
  EXPECT_EQ(pa.stem.find('/'), std::string::npos);
}

}  // namespace
