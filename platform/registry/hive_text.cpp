#include "hive_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>

#include "core/hex_digits.h"
#include "core/utf8_sequence.h"
#include "winlayer/utf8.h"

namespace winlayer::registry {
namespace {

constexpr const char* kHeader = "winlayer-hive 1";

std::string Quote(const std::wstring& text) {
  std::string out = "\"";
  for (wchar_t wc : text) {
    const auto c = static_cast<std::uint32_t>(wc);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F || !IsUnicodeScalar(c)) {
          char escape[16];
          std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(c));
          out += escape;
        } else {
          std::string encoded;
          WideToUtf8(std::wstring_view(&wc, 1), encoded);  // a scalar value always encodes
          out += encoded;
        }
    }
  }
  out.push_back('"');
  return out;
}

std::wstring JoinPath(const KeyPath& path) {
  std::wstring joined;
  for (const auto& name : path) {
    if (!joined.empty()) joined.push_back(L'\\');
    joined += name;
  }
  return joined;
}

std::wstring CharsOf(const std::vector<BYTE>& data) {
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  return text;
}

void WriteKey(std::ostringstream& out, const Key& key, KeyPath& path) {
  out << "key " << Quote(JoinPath(path)) << "\n";
  for (const auto& [folded, value] : key.values) {
    out << "value " << Quote(value.name) << " ";
    if (IsStringType(value.type)) {
      out << (value.type == 1 ? "sz " : "expand_sz ") << Quote(CharsOf(value.data)) << "\n";
    } else {
      out << value.type << " hex ";
      static constexpr char kHex[] = "0123456789abcdef";
      for (BYTE b : value.data) out << kHex[b >> 4] << kHex[b & 0xF];
      if (value.data.empty()) out << "-";
      out << "\n";
    }
  }
  for (const auto& [folded, child] : key.subkeys) {
    path.push_back(child->name);
    WriteKey(out, *child, path);
    path.pop_back();
  }
}

// Reads the parts of one line.
class LineReader {
 public:
  explicit LineReader(const std::string& line) : line_(line) {}

  bool Word(std::string& word) {
    SkipBlanks();
    const std::size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ') ++pos_;
    word = line_.substr(start, pos_ - start);
    return !word.empty();
  }

  bool Quoted(std::wstring& text, std::string& error) {
    SkipBlanks();
    if (pos_ >= line_.size() || line_[pos_] != '"') return Fail(error, "expected a quoted text");
    ++pos_;
    text.clear();
    while (pos_ < line_.size()) {
      const auto c = static_cast<unsigned char>(line_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (!Escape(text, error)) return false;
        continue;
      }
      // A run of plain characters up to the next quote or escape.
      const std::size_t end = std::min(line_.find('"', pos_), line_.find('\\', pos_));
      const std::size_t stop = end == std::string::npos ? line_.size() : end;
      std::wstring run;
      if (!Utf8ToWide(std::string_view(line_).substr(pos_, stop - pos_), run))
        return Fail(error, "invalid UTF-8");
      text += run;
      pos_ = stop;
    }
    return Fail(error, "unterminated quoted text");
  }

  bool AtEnd() {
    SkipBlanks();
    return pos_ == line_.size();
  }

 private:
  void SkipBlanks() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
  }
  static bool Fail(std::string& error, const char* message) {
    error = message;
    return false;
  }

  bool Escape(std::wstring& text, std::string& error) {
    if (++pos_ >= line_.size()) return Fail(error, "dangling escape");
    const char e = line_[pos_++];
    switch (e) {
      case '\\':
        text.push_back(L'\\');
        return true;
      case '"':
        text.push_back(L'"');
        return true;
      case 'n':
        text.push_back(L'\n');
        return true;
      case 'r':
        text.push_back(L'\r');
        return true;
      case 't':
        text.push_back(L'\t');
        return true;
      case 'u': {
        if (pos_ >= line_.size() || line_[pos_] != '{') return Fail(error, "bad \\u escape");
        const std::size_t close = line_.find('}', pos_);
        if (close == std::string::npos || close == pos_ + 1 || close - pos_ > 9)
          return Fail(error, "bad \\u escape");
        const std::optional<std::uint64_t> code =
            ParseHexNumber(std::string_view(line_).substr(pos_ + 1, close - pos_ - 1));
        if (!code) return Fail(error, "bad \\u escape");
        text.push_back(static_cast<wchar_t>(*code));
        pos_ = close + 1;
        return true;
      }
      default:
        return Fail(error, "unknown escape");
    }
  }

  const std::string& line_;
  std::size_t pos_ = 0;
};

// The bytes of a value: "-" for none, else two digits a byte.
bool ParseHex(const std::string& text, std::vector<BYTE>& out) {
  out.clear();
  return text == "-" || AppendHexBytes(std::string_view(text), out);
}

}  // namespace

std::string SerializeHive(const Hive& hive) {
  std::ostringstream out;
  out << kHeader << "\n";
  KeyPath path;
  WriteKey(out, hive.root(), path);
  return out.str();
}

std::variant<Hive, HiveParseError> ParseHive(const std::string& text) {
  Hive hive;
  if (text.empty()) return hive;
  std::istringstream in(text);
  std::string line;
  std::size_t number = 0;
  Key* current = nullptr;
  auto error = [&](const std::string& message) { return HiveParseError{number, message}; };
  while (std::getline(in, line)) {
    ++number;
    if (number == 1) {
      if (line != kHeader) return error("not a winlayer hive (bad header)");
      continue;
    }
    if (line.empty()) continue;
    LineReader reader(line);
    std::string word;
    std::string problem;
    reader.Word(word);
    if (word == "key") {
      std::wstring pathText;
      if (!reader.Quoted(pathText, problem)) return error(problem);
      if (!reader.AtEnd()) return error("text after the key name");
      const auto path = SplitKeyPath(pathText.c_str());
      if (!path) return error("key name too long");
      bool created = false;
      current = &hive.Create(*path, created);
    } else if (word == "value") {
      if (current == nullptr) return error("value before any key");
      Value value;
      if (!reader.Quoted(value.name, problem)) return error(problem);
      std::string kind;
      if (!reader.Word(kind)) return error("missing value type");
      if (kind == "sz" || kind == "expand_sz") {
        std::wstring chars;
        if (!reader.Quoted(chars, problem)) return error(problem);
        value.type = kind == "sz" ? 1 : 2;
        value.data.resize(chars.size() * sizeof(wchar_t));
        if (!chars.empty()) std::memcpy(value.data.data(), chars.data(), value.data.size());
      } else {
        char* end = nullptr;
        const unsigned long type = std::strtoul(kind.c_str(), &end, 10);
        std::string format;
        std::string hex;
        if (*end != '\0' || type > 0xFFFFFFFFul || !reader.Word(format) || format != "hex" ||
            !reader.Word(hex) || !ParseHex(hex, value.data))
          return error("malformed value");
        value.type = static_cast<DWORD>(type);
      }
      if (!reader.AtEnd()) return error("text after the value");
      current->values[FoldAscii(value.name)] = std::move(value);
    } else {
      return error("unknown line");
    }
  }
  return hive;
}

}  // namespace winlayer::registry
