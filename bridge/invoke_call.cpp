#include "invoke_call.h"

#include <algorithm>
#include <new>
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

CallResult Failed(int code, FailureCause cause, std::string detail) {
  return {code, std::string(), false, {cause, std::move(detail)}};
}

// The outcome of one candidate: its converted result, or why it did not succeed.
struct Attempt {
  std::optional<ResultText> converted;
  CallFailure failure;
  VARTYPE resultType = VT_EMPTY;
};

// Builds the arguments of one candidate and calls it. No result when the call did not
// succeed (an element the candidate cannot take, or any HRESULT but S_OK).
Attempt TryCandidate(const DispatchObject& object, const std::wstring& method,
                     const MethodRecord& record, const ParamText& params) {
  VariantScope result;
  ExcepInfoScope exception;
  HRESULT hr;
  {
    ArgumentBlock arguments(params.ArgumentCount());
    std::size_t refused = 0;
    if (!arguments.Fill(record, params, &refused)) {
      if (refused >= params.ArgumentCount()) {
        return {std::nullopt,
                {FailureCause::kArgumentNotConverted,
                 "the type information lists no types for its parameters"}};
      }
      return {
          std::nullopt,
          {FailureCause::kArgumentNotConverted,
           "argument " + std::to_string(refused + 1) + " (" + JsonKind(params.Argument(refused)) +
               ") does not convert to " + VarTypeName(record.paramTypes[refused])}};
    }
    hr = object.CallMethod(record.invokeKind, method, static_cast<UINT>(arguments.count()),
                           arguments.arguments(), result.get(), exception.get());
  }  // arguments and their scratch slots are released before the result is read
  if (hr != S_OK) {
    EXCEPINFO& info = *exception.get();
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    std::string detail = "the call returned " + HresultText(hr);
    const std::string thrown = ExceptionText(info);
    if (!thrown.empty()) detail += ", " + thrown;
    return {std::nullopt, {FailureCause::kCallFailed, std::move(detail)}};
  }
  return {ConvertResult(result.value()), {}, result.value().vt};
}

std::string CandidateCounts(const std::vector<MethodRecord>& records) {
  std::vector<int> counts;
  for (const MethodRecord& record : records) counts.push_back(record.paramCount);
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  std::string text;
  for (int count : counts) text += (text.empty() ? "" : ", ") + std::to_string(count);
  return text;
}

CallResult NotFound(const ObjectCache::Result& lookup) {
  switch (lookup.lookup) {
    case ObjectCache::Lookup::kEmptyText:
      return Failed(INVOKE_NO_CLSID, FailureCause::kNoClsid, "the call text has no CLSID part");
    case ObjectCache::Lookup::kNotAClsid:
      return Failed(INVOKE_BAD_CALL, FailureCause::kNotAClsid,
                    "the CLSID part is neither a CLSID in braces nor a registered ProgID");
    case ObjectCache::Lookup::kComUnavailable:
      return Failed(INVOKE_BAD_CALL, FailureCause::kComUnavailable,
                    "COM could not be initialised: " + HresultText(lookup.hr));
    case ObjectCache::Lookup::kNotCreated:
    case ObjectCache::Lookup::kFound:
      break;
  }
  if (lookup.hr == REGDB_E_CLASSNOTREG) {
    return Failed(INVOKE_BAD_CALL, FailureCause::kClassNotRegistered,
                  "the class is not registered as an in-process server");
  }
  return Failed(INVOKE_BAD_CALL, FailureCause::kCreationFailed,
                "the object could not be created: " + HresultText(lookup.hr));
}

// For the paths where something was thrown: the report itself may run out of memory.
void ReportQuietly(const char* function, const char* detail) noexcept {
  try {
    ReportFailure(function, {FailureCause::kThrown, detail});
  } catch (...) {
    // Nothing more can be said.
  }
}

}  // namespace

CallResult RunCall(ObjectCache& cache, const char* function, const char* param) {
  const auto callText = AnsiToWide(function ? function : "");
  if (!callText) {
    return Failed(INVOKE_BAD_CALL, FailureCause::kCallTextUnreadable,
                  "the call text is not text of the user's code page");
  }
  const CallText split = SplitCallText(*callText);

  ParamText params;
  if (!params.Parse(param)) {
    const FailureCause cause =
        params.refusal() == ParamText::Refusal::kNotJson    ? FailureCause::kParamNotJson
        : params.refusal() == ParamText::Refusal::kNotArray ? FailureCause::kParamNotArray
                                                            : FailureCause::kParamTextUnreadable;
    return Failed(INVOKE_BAD_CALL, cause, params.RefusalText());
  }

  const ObjectCache::Result lookup = cache.GetOrCreate(split.clsid);
  if (lookup.lookup != ObjectCache::Lookup::kFound) return NotFound(lookup);
  DispatchObject* object = lookup.object;

  int count = 0;
  object->FindMethods(split.method, &count, nullptr);
  if (count <= 0) {
    return Failed(INVOKE_BAD_CALL, FailureCause::kNoSuchMethod,
                  "the object has no method of that name");
  }
  std::vector<MethodRecord> records(static_cast<std::size_t>(count));
  object->FindMethods(split.method, &count, records.data());
  records.resize(static_cast<std::size_t>(std::min<int>(count, static_cast<int>(records.size()))));

  const int argumentCount = static_cast<int>(params.ArgumentCount());
  Attempt attempt;
  int candidates = 0;
  for (const MethodRecord& record : records) {
    if (record.paramCount != argumentCount) continue;
    ++candidates;
    attempt = TryCandidate(*object, split.method, record, params);
    if (attempt.converted) break;  // each candidate is tried once, in order
  }
  // Nothing ran, or nothing succeeded: a failure, never a silent success.
  if (candidates == 0) {
    return Failed(INVOKE_BAD_CALL, FailureCause::kNoMethodWithThatCount,
                  "no method of that name takes " + std::to_string(argumentCount) +
                      (argumentCount == 1 ? " parameter" : " parameters") + "; they take " +
                      CandidateCounts(records));
  }
  if (!attempt.converted) {
    if (candidates > 1) {
      attempt.failure.detail = "each of " + std::to_string(candidates) +
                               " methods of that name failed; the last: " + attempt.failure.detail;
    }
    return Failed(INVOKE_BAD_CALL, attempt.failure.cause, std::move(attempt.failure.detail));
  }
  CallResult result{
      attempt.converted->code, std::string(), attempt.converted->text.has_value(), {}};
  if (attempt.converted->text) result.text = std::move(*attempt.converted->text);
  if (result.code == INVOKE_NO_TEXT_RESULT) {
    const VARTYPE type = attempt.resultType;
    const bool textType = type == VT_BSTR || type == VT_LPSTR || type == VT_LPWSTR;
    result.failure = {
        FailureCause::kNoTextResult,
        "the call succeeded, but its result (" + VarTypeName(type) +
            (textType ? ") does not convert to the thread's code page" : ") has no text form")};
  }
  return result;
}

int InvokeNoThrow(ObjectCache& cache, const char* function, const char* param,
                  char** response) noexcept {
  try {
    const CallResult result = RunCall(cache, function, param);
    if (result.hasText) {
      char* block = NewResultBlock(result.text);
      if (!block) throw std::bad_alloc();
      if (response) {
        *response = block;
      } else {
        FreeResultBlock(block);
      }
    }
    if (result.code != INVOKE_OK) ReportFailure(function, result.failure);
    return result.code;
  } catch (const std::bad_alloc&) {
    ReportQuietly(function, "memory ran out");
  } catch (...) {
    ReportQuietly(function, "the call ended in an exception");
  }
  return INVOKE_BAD_CALL;
}

}  // namespace axcall
