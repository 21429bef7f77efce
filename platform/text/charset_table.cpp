#include "charset_table.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdlib>
#include <utility>

namespace winlayer::text {
namespace {

struct CodePageEntry {
  UINT codePage;
  const char* iconvName;
  const char* localeCharsets[3];  // names nl_langinfo(CODESET) may report
};

constexpr CodePageEntry kCodePages[] = {
    {65001, "UTF-8", {"UTF-8", "UTF8", nullptr}},
    {65000, "UTF-7", {"UTF-7", nullptr, nullptr}},
    {20127, "ASCII", {"ANSI_X3.4-1968", "US-ASCII", "ASCII"}},
    {28591, "ISO-8859-1", {"ISO-8859-1", "ISO8859-1", nullptr}},
    {28592, "ISO-8859-2", {"ISO-8859-2", nullptr, nullptr}},
    {28593, "ISO-8859-3", {"ISO-8859-3", nullptr, nullptr}},
    {28594, "ISO-8859-4", {"ISO-8859-4", nullptr, nullptr}},
    {28595, "ISO-8859-5", {"ISO-8859-5", nullptr, nullptr}},
    {28596, "ISO-8859-6", {"ISO-8859-6", nullptr, nullptr}},
    {28597, "ISO-8859-7", {"ISO-8859-7", nullptr, nullptr}},
    {28598, "ISO-8859-8", {"ISO-8859-8", nullptr, nullptr}},
    {28599, "ISO-8859-9", {"ISO-8859-9", nullptr, nullptr}},
    {28603, "ISO-8859-13", {"ISO-8859-13", nullptr, nullptr}},
    {28605, "ISO-8859-15", {"ISO-8859-15", nullptr, nullptr}},
    {1250, "CP1250", {"CP1250", nullptr, nullptr}},
    {1251, "CP1251", {"CP1251", nullptr, nullptr}},
    {1252, "CP1252", {"CP1252", nullptr, nullptr}},
    {1253, "CP1253", {"CP1253", nullptr, nullptr}},
    {1254, "CP1254", {"CP1254", nullptr, nullptr}},
    {1255, "CP1255", {"CP1255", nullptr, nullptr}},
    {1256, "CP1256", {"CP1256", nullptr, nullptr}},
    {1257, "CP1257", {"CP1257", nullptr, nullptr}},
    {1258, "CP1258", {"CP1258", nullptr, nullptr}},
    {874, "CP874", {"TIS-620", "CP874", nullptr}},
    {932, "CP932", {"SHIFT_JIS", "SJIS", "CP932"}},
    {20932, "EUC-JP", {"EUC-JP", nullptr, nullptr}},
    {936, "CP936", {"GBK", "GB2312", "CP936"}},
    {54936, "GB18030", {"GB18030", nullptr, nullptr}},
    {949, "CP949", {"EUC-KR", "UHC", "CP949"}},
    {950, "CP950", {"BIG5", "BIG5-HKSCS", "CP950"}},
    {20866, "KOI8-R", {"KOI8-R", nullptr, nullptr}},
    {21866, "KOI8-U", {"KOI8-U", nullptr, nullptr}},
    {437, "CP437", {"CP437", "IBM437", nullptr}},
    {850, "CP850", {"CP850", "IBM850", nullptr}},
    {866, "CP866", {"CP866", "IBM866", nullptr}},
};

// The locale name that the environment selects for character handling.
std::string EnvironmentLocaleName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

UINT CodePageOfCharset(const std::string& charset) {
  for (const auto& entry : kCodePages)
    for (const char* name : entry.localeCharsets)
      if (name != nullptr && strcasecmp(name, charset.c_str()) == 0) return entry.codePage;
  return 0;
}

std::string IconvNameOfCodePage(UINT codePage) {
  for (const auto& entry : kCodePages)
    if (entry.codePage == codePage) return entry.iconvName;
  return {};
}

std::string UserLocaleCharset() {
  // Making a locale object costs far more than a conversion, and every text conversion asks
  // for the ANSI code page: the answer is kept per thread for the locale name last seen.
  thread_local std::string lastName, lastCharset;
  std::string name = EnvironmentLocaleName();
  if (!lastCharset.empty() && name == lastName) return lastCharset;
  // A private locale object: the process's own setlocale state is neither read nor changed.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return "ANSI_X3.4-1968";
  std::string charset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  lastName = std::move(name);
  lastCharset = charset;
  return charset;
}

std::string UserLocaleLanguage() {
  std::string name = EnvironmentLocaleName();
  const auto cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  return name.empty() ? "C" : name;
}

}  // namespace winlayer::text
