#include "text_util.h"

#include <new>

namespace winlayer::typelib {

BSTR NewBstr(std::wstring_view text) {
  BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!bstr) throw std::bad_alloc();
  return bstr;
}

}  // namespace winlayer::typelib
