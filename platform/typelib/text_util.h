// Small text helpers shared by the type-library module. Names compare without regard to
// ASCII case (core/ascii_case.h), GUIDs are written as core/guid_text.h does.
#pragma once

#include <string_view>

#include "core/ascii_case.h"
#include "core/guid_text.h"
#include "winlayer/oleauto.h"

namespace winlayer::typelib {

// A new BSTR of the text, or nullptr (throws std::bad_alloc when out of memory).
BSTR NewBstr(std::wstring_view text);

}  // namespace winlayer::typelib
