#include "winlayer/state_dirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_root.h"

namespace {

mode_t ModeOf(const std::string& dir) {
  struct stat st {};
  EXPECT_EQ(stat(dir.c_str(), &st), 0) << dir;
  return st.st_mode & 07777;
}

TEST(StateDirs, RelocatedRootHoldsEveryDirectoryWithItsMode) {
  testsupport::ScopedPlatformRoot root;
  struct Case {
    std::string dir;
    const char* leaf;
    mode_t mode;
  };
  const Case cases[] = {
      {winlayer::MachineStateDir(), "/machine", 0755},
      {winlayer::UserStateDir(), "/user", 0700},
      {winlayer::GlobalRuntimeDir(), "/global", 01777},
      {winlayer::LogonRuntimeDir(), "/logon", 0700},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.dir, root.path() + c.leaf);
    EXPECT_EQ(ModeOf(c.dir), c.mode) << c.dir;
  }
}

TEST(StateDirs, LogonDirectoryFollowsXdgRuntimeDirWhenNotRelocated) {
  testsupport::TempDir xdg;
  testsupport::ScopedEnv noRoot(winlayer::kRootVariable, nullptr);
  testsupport::ScopedEnv env("XDG_RUNTIME_DIR", xdg.path().c_str());
  EXPECT_EQ(winlayer::LogonRuntimeDir(), xdg.path() + "/winlayer");
}

TEST(StateDirs, RelocatedRootIsCreatedWithItsParents) {
  testsupport::TempDir tmp;
  const std::string root = tmp.path() + "/a/b";
  testsupport::ScopedEnv env(winlayer::kRootVariable, root.c_str());
  EXPECT_EQ(winlayer::UserStateDir(), root + "/user");
  EXPECT_EQ(ModeOf(root + "/user"), 0700u);
}

TEST(StateDirs, AFileWhereADirectoryBelongsIsLeftAlone) {
  testsupport::TempDir tmp;
  testsupport::ScopedEnv env(winlayer::kRootVariable, tmp.path().c_str());
  const std::string file = tmp.path() + "/user";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("kept", f);
  fclose(f);
  EXPECT_EQ(winlayer::UserStateDir(), file);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 4);
}

}  // namespace
