// A ZelCtl object made in the test's own process from the class's library, without
// registration, and helpers for its text results.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com_owners.h"
#include "text_forms.h"
#include "zelctl_object.h"

namespace zelctltest {

// The module object every process that makes objects of the class needs.
class CTestModule : public CAtlDllModuleT<CTestModule> {};

// One object with a reference held for the test.
class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CComObject<CQuorinZelInterface>::CreateInstance(object_.Put()), S_OK);
    object_->AddRef();  // made with no reference
  }

  CTestModule module_;
  testsupport::ComPtr<CComObject<CQuorinZelInterface>> object_;  // released before the module
};

// A text result as narrow text; "<unset>" for a null BSTR. Frees the BSTR.
inline std::string Take(BSTR text) {
  std::string narrow = text ? zelctl::NarrowText(text) : "<unset>";
  SysFreeString(text);
  return narrow;
}

// A BSTR argument the test owns.
class Arg {
 public:
  explicit Arg(const std::string& text) { zelctl::ToBstr(text, &text_); }
  ~Arg() { SysFreeString(text_); }
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  operator BSTR() const { return text_; }

 private:
  BSTR text_ = nullptr;
};

}  // namespace zelctltest
