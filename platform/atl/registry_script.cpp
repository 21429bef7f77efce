#include "winlayer/atl/registry_script.h"

#include <optional>

#include "core/ascii_case.h"
#include "core/hex_digits.h"

namespace winlayer::atl {

namespace {

constexpr size_t kMaxKeyNameLength = 255;

// Script whitespace, the same in every locale.
bool IsSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

struct Token {
  enum class Kind { kEnd, kOpen, kClose, kEquals, kWord, kQuoted };
  Kind kind = Kind::kEnd;
  std::wstring text;  // after replacements
  int line = 1;
};

class Lexer {
 public:
  Lexer(std::wstring_view text, const ScriptReplacements& replacements)
      : text_(text), replacements_(replacements) {}

  // False with error() set when the input is malformed.
  bool Next(Token& token) {
    SkipSpace();
    token = Token{};
    token.line = line_;
    if (pos_ >= text_.size()) return true;
    if (text_[pos_] == L'\'') return ReadQuoted(token);
    std::wstring raw;
    while (pos_ < text_.size() && !IsSpace(text_[pos_]) && text_[pos_] != L'\'')
      raw.push_back(text_[pos_++]);
    if (raw == L"{") {
      token.kind = Token::Kind::kOpen;
    } else if (raw == L"}") {
      token.kind = Token::Kind::kClose;
    } else if (raw == L"=") {
      token.kind = Token::Kind::kEquals;
    } else {
      token.kind = Token::Kind::kWord;
      if (!Replace(raw, token.text)) return false;
    }
    return true;
  }

  const std::string& error() const { return error_; }
  int line() const { return line_; }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) {
      if (text_[pos_] == L'\n') ++line_;
      ++pos_;
    }
  }

  bool ReadQuoted(Token& token) {
    ++pos_;  // opening quote
    std::wstring raw;
    for (;;) {
      if (pos_ >= text_.size()) return Fail("unterminated quoted text");
      wchar_t c = text_[pos_++];
      if (c == L'\'') {
        if (pos_ < text_.size() && text_[pos_] == L'\'') {
          raw.push_back(L'\'');
          ++pos_;
          continue;
        }
        break;
      }
      if (c == L'\n') ++line_;
      raw.push_back(c);
    }
    token.kind = Token::Kind::kQuoted;
    return Replace(raw, token.text);
  }

  // Expands %NAME% and %% in one token's text; the result is never lexed again.
  bool Replace(const std::wstring& raw, std::wstring& out) {
    out.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != L'%') {
        out.push_back(raw[i]);
        continue;
      }
      size_t end = raw.find(L'%', i + 1);
      if (end == std::wstring::npos) return Fail("unterminated %replacement%");
      if (end == i + 1) {
        out.push_back(L'%');
      } else {
        auto it = replacements_.find(raw.substr(i + 1, end - i - 1));
        if (it == replacements_.end()) return Fail("unknown replacement in '" + Narrow(raw) + "'");
        out += it->second;
      }
      i = end;
    }
    return true;
  }

  bool Fail(const std::string& what) {
    error_ = what;
    return false;
  }

  static std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c >= 0x20 && c < 0x7F ? char(c) : '?');
    return out;
  }

  std::wstring_view text_;
  const ScriptReplacements& replacements_;
  size_t pos_ = 0;
  int line_ = 1;
  std::string error_;
};

class Parser {
 public:
  Parser(std::wstring_view text, const ScriptReplacements& replacements)
      : lexer_(text, replacements) {}

  ScriptParseResult Parse() {
    ScriptParseResult result;
    if (!Advance()) return Failed();
    while (current_.kind != Token::Kind::kEnd) {
      ScriptRootKey root;
      if (current_.kind != Token::Kind::kWord || !RootOf(current_.text, root.root))
        return Failed("expected a root key (HKCR, HKCU, HKLM, HKU)");
      if (!Advance() || !Expect(Token::Kind::kOpen, "'{' after the root key")) return Failed();
      if (!ParseBody(root.keys, nullptr, 1)) return Failed();
      result.script.roots.push_back(std::move(root));
    }
    result.ok = true;
    return result;
  }

 private:
  static bool RootOf(const std::wstring& word, ScriptRoot& root) {
    struct Name {
      const wchar_t* shortName;
      const wchar_t* longName;
      ScriptRoot root;
    };
    static const Name kNames[] = {
        {L"HKCR", L"HKEY_CLASSES_ROOT", ScriptRoot::kClassesRoot},
        {L"HKCU", L"HKEY_CURRENT_USER", ScriptRoot::kCurrentUser},
        {L"HKLM", L"HKEY_LOCAL_MACHINE", ScriptRoot::kLocalMachine},
        {L"HKU", L"HKEY_USERS", ScriptRoot::kUsers},
    };
    for (const auto& name : kNames) {
      if (EqualsNoCase(word, name.shortName) || EqualsNoCase(word, name.longName)) {
        root = name.root;
        return true;
      }
    }
    return false;
  }

  // Reads keys (and, inside a key, named values) up to and including the closing brace.
  bool ParseBody(std::vector<ScriptKey>& keys, std::vector<ScriptNamedValue>* values, int depth) {
    if (depth > kMaxScriptDepth) return Fail("keys nested too deeply");
    for (;;) {
      if (current_.kind == Token::Kind::kClose) return Advance();
      if (current_.kind == Token::Kind::kEnd) return Fail("missing '}'");
      if (current_.kind == Token::Kind::kWord && EqualsNoCase(current_.text, L"val")) {
        if (!values) return Fail("a named value must stand inside a key");
        ScriptNamedValue value;
        if (!Advance() || !ReadName(value.name, "value name")) return false;
        if (!Expect(Token::Kind::kEquals, "'=' after the value name")) return false;
        if (!ParseValue(value.value)) return false;
        values->push_back(std::move(value));
        continue;
      }
      ScriptKey key;
      if (!ParseKey(key, depth)) return false;
      keys.push_back(std::move(key));
    }
  }

  bool ParseKey(ScriptKey& key, int depth) {
    if (current_.kind == Token::Kind::kWord) {
      if (EqualsNoCase(current_.text, L"NoRemove"))
        key.flag = KeyFlag::kNoRemove;
      else if (EqualsNoCase(current_.text, L"ForceRemove"))
        key.flag = KeyFlag::kForceRemove;
      else if (EqualsNoCase(current_.text, L"Delete"))
        key.flag = KeyFlag::kDelete;
      if (key.flag != KeyFlag::kNone && !Advance()) return false;
    }
    if (!ReadName(key.name, "key name")) return false;
    if (key.name.empty() || key.name.size() > kMaxKeyNameLength ||
        key.name.find(L'\\') != std::wstring::npos)
      return Fail("invalid key name");
    if (current_.kind == Token::Kind::kEquals) {
      if (!Advance() || !ParseValue(key.defaultValue)) return false;
      key.hasDefault = true;
    }
    if (current_.kind == Token::Kind::kOpen) {
      if (!Advance()) return false;
      return ParseBody(key.subkeys, &key.values, depth + 1);
    }
    return true;
  }

  // A type letter (s, d or b) and the value's text.
  bool ParseValue(ScriptValue& value) {
    if (current_.kind != Token::Kind::kWord) return Fail("expected a value type (s, d or b)");
    std::wstring type = current_.text;
    if (!Advance()) return false;
    if (current_.kind != Token::Kind::kWord && current_.kind != Token::Kind::kQuoted)
      return Fail("expected a value");
    const std::wstring text = current_.text;
    if (EqualsNoCase(type, L"s")) {
      value.type = ScriptValue::Type::kString;
      value.text = text;
    } else if (EqualsNoCase(type, L"d")) {
      value.type = ScriptValue::Type::kDword;
      std::optional<std::uint32_t> number = ParseNumber(text);
      if (!number) return Fail("invalid number for a d value");
      value.dword = *number;
    } else if (EqualsNoCase(type, L"b")) {
      value.type = ScriptValue::Type::kBinary;
      if (!AppendHexBytes(std::wstring_view(text), value.bytes))
        return Fail("invalid hex digits for a b value");
    } else {
      return Fail("unsupported value type");
    }
    return Advance();
  }

  static std::optional<std::uint32_t> ParseNumber(const std::wstring& text) {
    unsigned base = 10;
    size_t i = 0;
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
      base = 16;
      i = 2;
    }
    if (i >= text.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
      int digit = HexDigitValue(text[i]);
      if (digit < 0 || unsigned(digit) >= base) return std::nullopt;
      value = value * base + unsigned(digit);
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return std::uint32_t(value);
  }

  bool ReadName(std::wstring& name, const char* what) {
    if (current_.kind != Token::Kind::kWord && current_.kind != Token::Kind::kQuoted)
      return Fail(std::string("expected a ") + what);
    name = current_.text;
    return Advance();
  }

  bool Expect(Token::Kind kind, const char* what) {
    if (current_.kind != kind) return Fail(std::string("expected ") + what);
    return Advance();
  }

  bool Advance() {
    if (lexer_.Next(current_)) return true;
    error_ = lexer_.error();
    errorLine_ = lexer_.line();
    return false;
  }

  bool Fail(const std::string& what) {
    if (error_.empty()) {
      error_ = what;
      errorLine_ = current_.line;
    }
    return false;
  }

  ScriptParseResult Failed(const std::string& what = {}) {
    if (!what.empty()) Fail(what);
    ScriptParseResult result;
    result.error = "line " + std::to_string(errorLine_) + ": " + error_;
    return result;
  }

  Lexer lexer_;
  Token current_;
  std::string error_;
  int errorLine_ = 1;
};

}  // namespace

bool CaseInsensitiveLess::operator()(const std::wstring& a, const std::wstring& b) const {
  return LessNoCase(a, b);
}

ScriptParseResult ParseRegistryScript(std::wstring_view text,
                                      const ScriptReplacements& replacements) {
  return Parser(text, replacements).Parse();
}

}  // namespace winlayer::atl
