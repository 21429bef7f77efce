// The registrar: registers and unregisters registry scripts (see registry_script.h).
//
// Registration creates each key (after deleting a ForceRemove key with everything below it),
// sets its default and named values, and goes on with its subkeys; a Delete key is removed.
// Unregistration removes the named values a script lists, deletes ForceRemove and Delete keys
// with everything below them, and deletes any other key that, once its own subkeys are
// handled, has no subkeys and no named values left; NoRemove keys stay. With per-user
// registration HKEY_CLASSES_ROOT stands for HKEY_CURRENT_USER\Software\Classes.
#pragma once

#include <string>

#include "winlayer/atl/registry_script.h"
#include "winlayer/export.h"
#include "winlayer/hresult.h"

namespace ATL {

// What a module's AddCommonRGSReplacements is given. An interface: nothing of it is defined
// out of line, so (like IUnknown) it needs no export.
class IRegistrarBase {
 public:
  virtual HRESULT AddReplacement(const wchar_t* key, const wchar_t* item) = 0;
  virtual HRESULT ClearReplacements() = 0;

 protected:
  ~IRegistrarBase() = default;
};

class WINLAYER_API CRegObject final : public IRegistrarBase {
 public:
  // E_INVALIDARG for a null or empty name or a null item.
  HRESULT AddReplacement(const wchar_t* key, const wchar_t* item) override;
  HRESULT ClearReplacements() override;
  void SetPerUser(bool perUser) { perUser_ = perUser; }

  // DISP_E_EXCEPTION for a malformed script (nothing is written then; LastError() says why),
  // else the HRESULT of the first registry call that failed, else S_OK.
  HRESULT StringRegister(const wchar_t* script);
  HRESULT StringUnregister(const wchar_t* script);
  const std::string& LastError() const { return lastError_; }

 private:
  WINLAYER_LOCAL HRESULT Run(const wchar_t* script, bool doRegister);

  winlayer::atl::ScriptReplacements replacements_;
  bool perUser_ = false;
  std::string lastError_;
};

}  // namespace ATL
