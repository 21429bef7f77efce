// Registry scripts of COM servers: the parsed form and the parser.
//
// A script names root keys, each with a tree of keys, default values and named values:
//   HKCR { NoRemove CLSID { ForceRemove {GUID} = s 'Text' { val Name = s 'x' } } }
// Replacements (%NAME%, matched without regard to letter case; %% is a literal %) are applied
// inside each token after it has been read, so a replacement value can never change the shape
// of the script, whatever characters it holds.
// Parsing is pure: it touches no registry. Registering and unregistering live in registrar.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "winlayer/export.h"

namespace winlayer::atl {

enum class KeyFlag {
  kNone,
  kNoRemove,     // kept on unregistration (its children are still visited)
  kForceRemove,  // deleted with everything below it before registration and on unregistration
  kDelete,       // deleted with everything below it on registration and on unregistration
};

struct ScriptValue {
  enum class Type { kString, kDword, kBinary };
  Type type = Type::kString;
  std::wstring text;                // kString
  std::uint32_t dword = 0;          // kDword
  std::vector<std::uint8_t> bytes;  // kBinary
};

struct ScriptNamedValue {
  std::wstring name;
  ScriptValue value;
};

struct ScriptKey {
  std::wstring name;
  KeyFlag flag = KeyFlag::kNone;
  bool hasDefault = false;
  ScriptValue defaultValue;
  std::vector<ScriptNamedValue> values;
  std::vector<ScriptKey> subkeys;
};

enum class ScriptRoot { kClassesRoot, kCurrentUser, kLocalMachine, kUsers };

struct ScriptRootKey {
  ScriptRoot root = ScriptRoot::kClassesRoot;
  std::vector<ScriptKey> keys;
};

struct RegistryScript {
  std::vector<ScriptRootKey> roots;
};

// Replacement names compare without regard to ASCII letter case.
struct WINLAYER_API CaseInsensitiveLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};
using ScriptReplacements = std::map<std::wstring, std::wstring, CaseInsensitiveLess>;

struct ScriptParseResult {
  bool ok = false;
  RegistryScript script;
  std::string error;  // empty when ok; otherwise "line N: what is wrong"
};

// Keys may nest at most this deep; deeper scripts are refused rather than recursed into.
inline constexpr int kMaxScriptDepth = 64;

// Parses a whole script. Never throws for bad input: a malformed script gives ok = false and
// an error text naming the line.
WINLAYER_API ScriptParseResult ParseRegistryScript(std::wstring_view text,
                                                   const ScriptReplacements& replacements);

}  // namespace winlayer::atl
