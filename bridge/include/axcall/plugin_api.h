// The two functions a plug-in host binds by name, and the return codes of Invoke.
#pragma once

namespace axcall {

// Return codes of Invoke. There is no code 2.
enum InvokeCode : int {
  // A candidate succeeded and its result was converted (a text was stored, or the result
  // type carries no text but counts as done: VT_CY, VT_DATE, VT_BOOL).
  INVOKE_OK = 0,
  // The CLSID part of the call text is empty.
  INVOKE_NO_CLSID = 1,
  // The parameter text is refused, the CLSID text names no class that can be created, the
  // object has no function of the name, no function of the name takes that many arguments,
  // every candidate failed, a text could not be read in the code page, or memory ran out.
  // Never stores a text.
  INVOKE_BAD_CALL = 3,
  // A candidate succeeded but its result has no text form (e.g. a method without result).
  INVOKE_NO_TEXT_RESULT = 4,
};

}  // namespace axcall

extern "C" {
// Calls the method named in `function` ("Name|{CLSID}") with the arguments of the JSON text
// `param` ("{}" or an array; null counts as "{}"). On INVOKE_OK it may store a new text in
// *response, which the caller hands back to Myfree. Never throws.
int Invoke(const char* function, const char* param, char** response);
// Releases the text that Invoke stored in *response (nothing when it is null); leaves
// *response unchanged. Returns 0.
int Myfree(char** response);
}
