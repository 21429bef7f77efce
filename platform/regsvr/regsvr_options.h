// Command line of the regsvr tool.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace regsvr {

struct Options {
  bool unregister = false;  // -u
  bool install = false;     // -i[:cmdline]: call DllInstall instead of Dll(Un)RegisterServer
  std::optional<std::wstring> installCommandLine;
  bool silent = false;   // -s: no text on success
  bool verbose = false;  // -v: the layer's debugger output (script errors) on stderr
  bool help = false;     // -h, --help: print the usage and do nothing else
  std::string library;
};

// Parses the arguments after the program name. nullopt with error set for bad usage.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;

// A short explanation of a registration failure, or "" when none is known.
const char* DescribeFailure(long hr);

}  // namespace regsvr
