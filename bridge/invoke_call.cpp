#include "invoke_call.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "ansi_text.h"
#include "argument_block.h"
#include "axcall/plugin_api.h"
#include "call_text.h"
#include "com_scope.h"
#include "param_text.h"
#include "result_block.h"
#include "result_text.h"

namespace axcall {
namespace {

CallResult Code(int code) { return {code, std::string(), false}; }

// Builds the arguments of one candidate and calls it. Empty when the call did not succeed
// (an element the candidate cannot take, or any HRESULT but S_OK).
std::optional<ResultText> TryCandidate(const DispatchObject& object, const std::wstring& method,
                                       const MethodRecord& record, const ParamText& params) {
  VariantScope result;
  HRESULT hr;
  {
    ArgumentBlock arguments(params.ArgumentCount());
    if (!arguments.Fill(record, params)) return std::nullopt;
    hr = object.CallMethod(record.invokeKind, method, static_cast<UINT>(arguments.count()),
                           arguments.arguments(), result.get());
  }  // arguments and their scratch slots are released before the result is read
  if (hr != S_OK) return std::nullopt;
  return ConvertResult(result.value());
}

}  // namespace

CallResult RunCall(ObjectCache& cache, const char* function, const char* param) {
  const auto callText = AnsiToWide(function ? function : "");
  if (!callText) return Code(INVOKE_BAD_CALL);
  const CallText split = SplitCallText(*callText);

  ParamText params;
  if (!params.Parse(param)) return Code(INVOKE_BAD_CALL);

  const ObjectCache::Result lookup = cache.GetOrCreate(split.clsid);
  if (lookup.lookup == ObjectCache::Lookup::kEmptyText) return Code(INVOKE_NO_CLSID);
  // A text that cannot name a class, or no room for another: as for a class that cannot
  // be created.
  if (lookup.lookup != ObjectCache::Lookup::kFound) return Code(INVOKE_BAD_CALL);
  DispatchObject* object = lookup.object;

  int count = 0;
  object->FindMethods(split.method, &count, nullptr);
  if (count <= 0) return Code(INVOKE_BAD_CALL);
  std::vector<MethodRecord> records(static_cast<std::size_t>(count));
  object->FindMethods(split.method, &count, records.data());
  records.resize(static_cast<std::size_t>(std::min<int>(count, static_cast<int>(records.size()))));

  const int argumentCount = static_cast<int>(params.ArgumentCount());
  std::optional<ResultText> converted;
  for (const MethodRecord& record : records) {
    if (record.paramCount != argumentCount) continue;
    converted = TryCandidate(*object, split.method, record, params);
    if (converted) break;  // each candidate is tried once, in order
  }
  FreeMethodRecords(records);
  // Nothing ran, or nothing succeeded: a failure, never a silent success.
  if (!converted) return Code(INVOKE_BAD_CALL);
  CallResult result{converted->code, std::string(), converted->text.has_value()};
  if (converted->text) result.text = std::move(*converted->text);
  return result;
}

int InvokeNoThrow(ObjectCache& cache, const char* function, const char* param,
                  char** response) noexcept {
  try {
    const CallResult result = RunCall(cache, function, param);
    if (result.hasText) {
      char* block = NewResultBlock(result.text);
      if (!block) return INVOKE_BAD_CALL;
      if (response) {
        *response = block;
      } else {
        FreeResultBlock(block);
      }
    }
    return result.code;
  } catch (...) {
    return INVOKE_BAD_CALL;
  }
}

}  // namespace axcall
