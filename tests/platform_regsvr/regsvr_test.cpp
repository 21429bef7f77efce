// The regsvr tool registers the fixture into a private root; a separate client process then
// creates it with CoCreateInstance and calls it late-bound by name.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixture_test_support.h"
#include "registry_probe.h"
#include "winlayer/registry.h"

namespace {

using comfixture::KeyExists;
using comfixture::StringValue;

struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr together
};

std::string Quote(const std::string& text) { return "'" + text + "'"; }

Outcome RunCommand(const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return outcome;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) outcome.output += buffer;
  int raw = pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

Outcome Regsvr(const std::string& options, const std::string& library = comfixture::FixturePath()) {
  return RunCommand(Quote(comfixture::BuildOutputDir() + "/bin/regsvr") + " " + options + " " +
                    Quote(library));
}

Outcome Client(const std::string& method, const std::string& args = "") {
  return RunCommand(Quote(comfixture::BuildOutputDir() + "/bin/fixture_client") + " '" +
                    kComFixtureClsidText + "' " + method + " " + args);
}

const std::wstring kClassKey = L"CLSID\\{5E0C7A21-3B4D-4F6E-9A81-2C7D0E4B9F13}";
const std::wstring kLibKey = L"TypeLib\\{C3D92B7E-0F15-4A6C-8E24-5B7A3C9D1E62}";
const std::wstring kAppIdKey = L"AppID\\{E7A3C915-6D2B-4C80-A1F4-93B8D05E2C76}";

class RegsvrTest : public ::testing::Test {
 protected:
  testsupport::ScopedPlatformRoot root_;
};

TEST_F(RegsvrTest, RegistersForAClientProcessAndUnregisters) {
  Outcome registered = Regsvr("");
  ASSERT_EQ(registered.status, 0) << registered.output;
  EXPECT_NE(registered.output.find("DllRegisterServer"), std::string::npos);
  char real[4096];
  ASSERT_NE(realpath(comfixture::FixturePath().c_str(), real), nullptr);
  const std::string path = real;
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kClassKey + L"\\InprocServer32"),
            std::wstring(path.begin(), path.end()));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kLibKey + L"\\1.0"));
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kAppIdKey), L"ComFixture");

  Outcome call = Client("Concat3", "1 2 3");
  ASSERT_EQ(call.status, 0) << call.output;
  EXPECT_EQ(call.output, "1,2,3\n");
  Outcome coerced = Client("EchoUI2", "65535");
  EXPECT_EQ(coerced.output, "65535\n");
  Outcome overflow = Client("EchoUI2", "65536");
  EXPECT_EQ(overflow.status, 1);
  EXPECT_NE(overflow.output.find("0x8002000A"), std::string::npos) << overflow.output;
  Outcome failing = Client("Fail", "-2147024891");  // E_ACCESSDENIED from the method
  EXPECT_NE(failing.output.find("the method failed with 0x80070005"), std::string::npos)
      << failing.output;

  Outcome unregistered = Regsvr("-u");
  ASSERT_EQ(unregistered.status, 0) << unregistered.output;
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, L"CLSID"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kLibKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kAppIdKey));
  Outcome gone = Client("Concat3", "1 2 3");
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.output.find("CoCreateInstance failed with 0x80040154"), std::string::npos)
      << gone.output;
}

TEST_F(RegsvrTest, InstallWithUserRegistersForTheCurrentUserOnly) {
  Outcome installed = Regsvr("-i:USER");
  ASSERT_EQ(installed.status, 0) << installed.output;
  EXPECT_TRUE(
      KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\" + kClassKey + L"\\InprocServer32"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\" + kLibKey + L"\\1.0"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + kClassKey));
  Outcome call = Client("EchoBstr", "hello");
  ASSERT_EQ(call.status, 0) << call.output;
  EXPECT_EQ(call.output, "hello\n");

  Outcome removed = Regsvr("-u -i:user");
  ASSERT_EQ(removed.status, 0) << removed.output;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\" + kClassKey));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\" + kLibKey));
}

TEST_F(RegsvrTest, InstallWithOtherCommandLinesRegistersMachineWide) {
  for (const char* options : {"-i", "-i:userx"}) {
    Outcome installed = Regsvr(options);
    ASSERT_EQ(installed.status, 0) << installed.output;
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + kClassKey)) << options;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\" + kClassKey)) << options;
    ASSERT_EQ(Regsvr("-u -i").status, 0);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  }
}

TEST_F(RegsvrTest, ManyCreateCallReleaseCyclesInOneProcess) {
  ASSERT_EQ(Regsvr("-s").status, 0);
  // Under the sanitizer build a leak in any cycle makes the client fail at exit.
  Outcome call = Client("EchoBstrRef", "--cycles 200 text");
  ASSERT_EQ(call.status, 0) << call.output;
  EXPECT_EQ(call.output, "text\n");
}

TEST_F(RegsvrTest, UnregisteringAPartialRegistrationRemovesTheRestAndReportsTheGap) {
  ASSERT_EQ(Regsvr("-s").status, 0);
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + kLibKey).c_str()),
            ERROR_SUCCESS);
  Outcome outcome = Regsvr("-u");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.output.find("0x8002801C"), std::string::npos) << outcome.output;
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kAppIdKey));
}

TEST_F(RegsvrTest, ARegistryThatCannotBeReadFailsRegistrationAndStaysUntouched) {
  const std::string hive = root_.path() + "/machine/HKLM.hive";
  ASSERT_EQ(std::system(("mkdir -p '" + root_.path() + "/machine'").c_str()), 0);
  const std::string garbage = "this is not a hive {{{\n";
  FILE* file = std::fopen(hive.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(garbage.c_str(), file);
  std::fclose(file);
  for (const char* options : {"", "-i"}) {
    Outcome outcome = Regsvr(options);
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("failed with 0x800703F7: the registry cannot be read"),
              std::string::npos)
        << outcome.output;
  }
  FILE* again = std::fopen(hive.c_str(), "r");
  ASSERT_NE(again, nullptr);
  char buffer[128] = {};
  ASSERT_NE(std::fgets(buffer, sizeof buffer, again), nullptr);
  std::fclose(again);
  EXPECT_EQ(std::string(buffer), garbage);
}

TEST_F(RegsvrTest, BadUsageAndUnloadableLibrariesFailWithAReason) {
  Outcome noLibrary = RunCommand(Quote(comfixture::BuildOutputDir() + "/bin/regsvr"));
  EXPECT_EQ(noLibrary.status, 2);
  EXPECT_NE(noLibrary.output.find("usage:"), std::string::npos);
  for (const char* help : {"--help", "-h"}) {
    Outcome usage = RunCommand(Quote(comfixture::BuildOutputDir() + "/bin/regsvr") + " " + help);
    EXPECT_EQ(usage.status, 0) << help;
    EXPECT_EQ(usage.output.rfind("usage: regsvr", 0), 0u) << usage.output;
  }
  Outcome unknown = Regsvr("-x");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.output.find("unknown option -x"), std::string::npos);
  Outcome missing = Regsvr("", "/nonexistent/libnothing.so");
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.output.find("cannot load /nonexistent/libnothing.so"), std::string::npos);
  Outcome notServer = Regsvr("", comfixture::BuildOutputDir() + "/lib/libwinlayer.so");
  EXPECT_EQ(notServer.status, 3);
  EXPECT_NE(notServer.output.find("does not export DllRegisterServer"), std::string::npos);
}

}  // namespace
