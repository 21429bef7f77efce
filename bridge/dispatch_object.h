// One cached COM object: its IDispatch pointer, the lookup of its functions by name in its
// type information, and the late-bound call.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "method_record.h"
#include "winlayer/objbase.h"

namespace axcall {

// Locale of every lookup and call: the system default.
constexpr LCID kCallLocale = LOCALE_SYSTEM_DEFAULT;

// What creating an object gave: its IDispatch reference, or why there is none.
struct Creation {
  IDispatch* dispatch = nullptr;
  HRESULT hr = S_OK;      // of the step that failed
  bool comReady = false;  // COM was initialised on this thread
};

// Initialises COM on the calling thread (never balanced) and creates the in-process object
// of `clsid` for IDispatch.
Creation CreateDispatch(const CLSID& clsid);

class DispatchObject {
 public:
  // Takes over one reference, released when the object is destroyed.
  explicit DispatchObject(IDispatch* dispatch) : dispatch_(dispatch) {}
  ~DispatchObject();
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  // Keeps the reference for the rest of the process instead.
  void Abandon();

  IDispatch* dispatch() const { return dispatch_; }

  // Searches the functions that the type information at index 0 lists itself (no base type)
  // for `name`, exact and case-sensitive. With *count 0 only counts them; with *count > 0
  // fills up to *count records, in type-information order. Stores the number found in *count.
  // Returns 1 (count untouched) without an object; 0 otherwise, also when the object has no
  // type information (then nothing is found). A name found by a complete search is answered
  // from memory afterwards.
  int FindMethods(const std::wstring& name, int* count, MethodRecord* records) const;

  // IDispatch::Invoke of `name` with LCID 0x800 and `invokeKind` as flags; property puts
  // (4, 8) name their argument DISPID_PROPERTYPUT. A failed name lookup lets its HRESULT
  // stand as the DISPID, and the call decides. Returns the call's HRESULT, 1 without object.
  // The DISPID of a name that FindMethods found is looked up once.
  // What the object put in the exception record of a failed call goes to `exception`.
  HRESULT CallMethod(WORD invokeKind, const std::wstring& name, UINT argCount, VARIANT* args,
                     VARIANT* result, EXCEPINFO* exception) const;

 private:
  // Appends the functions named `name` to found; false when the type information or one of
  // its functions could not be read.
  bool WalkTypeInfo(const std::wstring& name, std::vector<MethodRecord>& found) const;

  IDispatch* dispatch_ = nullptr;
  // Lookups kept for names the type information lists; calls come on one thread.
  mutable std::map<std::wstring, std::vector<MethodRecord>> knownMethods_;
  mutable std::map<std::wstring, DISPID> knownDispids_;
};

}  // namespace axcall
