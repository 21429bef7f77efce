// Pure parsing and formatting of the braced GUID text form, for every module of the layer.
#pragma once

#include <optional>
#include <string>

#include "winlayer/guid.h"

namespace winlayer {

// Parses exactly "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either case), nothing around it.
std::optional<GUID> ParseGuidText(const wchar_t* text);
// The braced upper-case text form (38 characters).
std::wstring FormatGuidText(const GUID& guid);

}  // namespace winlayer
