#include "numeric_value.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include "core/hex_digits.h"

namespace winlayer::com {
namespace {

constexpr int kMaxDecimalScale = 28;
constexpr UInt128 kDecimalLimit = static_cast<UInt128>(1) << 96;  // mantissa must stay below
constexpr int kMaxExactDigits = 36;

UInt128 Pow10(int n) {
  UInt128 v = 1;
  for (int i = 0; i < n; ++i) v *= 10;
  return v;
}

// mantissa / 10^digits, rounded half to even.
UInt128 DivideRounded(UInt128 mantissa, int digits) {
  if (digits <= 0) return mantissa;
  if (digits > 38) return 0;
  const UInt128 divisor = Pow10(digits);
  UInt128 q = mantissa / divisor;
  const UInt128 r = mantissa % divisor;
  const UInt128 half = divisor / 2;
  if (r > half || (r == half && (q & 1) != 0)) ++q;
  return q;
}

// The exact decimal rounded to a whole number; nullopt when it exceeds 128 bits.
std::optional<Int128> RoundDecimal(const ExactDecimal& d) {
  const UInt128 q = DivideRounded(d.mantissa, d.scale);
  if (q > static_cast<UInt128>(~static_cast<UInt128>(0) >> 1)) return std::nullopt;
  const auto v = static_cast<Int128>(q);
  return d.negative ? -v : v;
}

std::wstring Widen(const char* text) {
  std::wstring out;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<wchar_t>(*p));
  return out;
}

}  // namespace

NumericValue NumericValue::OfInteger(Int128 v) {
  NumericValue n;
  n.kind = Kind::Integer;
  n.integer = v;
  return n;
}

NumericValue NumericValue::OfReal(double v) {
  NumericValue n;
  n.kind = Kind::Real;
  n.real = v;
  return n;
}

NumericValue NumericValue::OfDecimal(const ExactDecimal& v) {
  NumericValue n;
  n.kind = Kind::Decimal;
  n.decimal = v;
  return n;
}

HRESULT ToInteger(const NumericValue& v, Int128 low, Int128 high, Int128& out) {
  Int128 value = 0;
  switch (v.kind) {
    case NumericValue::Kind::Integer:
      value = v.integer;
      break;
    case NumericValue::Kind::Real: {
      if (!std::isfinite(v.real)) return DISP_E_OVERFLOW;
      const double rounded = std::nearbyint(v.real);  // the default mode rounds half to even
      if (std::fabs(rounded) >= 0x1p100) return DISP_E_OVERFLOW;
      value = static_cast<Int128>(rounded);
      break;
    }
    case NumericValue::Kind::Decimal: {
      const auto rounded = RoundDecimal(v.decimal);
      if (!rounded) return DISP_E_OVERFLOW;
      value = *rounded;
      break;
    }
  }
  if (value < low || value > high) return DISP_E_OVERFLOW;
  out = value;
  return S_OK;
}

double ToReal(const NumericValue& v) {
  if (v.textReal) return *v.textReal;
  switch (v.kind) {
    case NumericValue::Kind::Integer:
      return static_cast<double>(v.integer);
    case NumericValue::Kind::Real:
      return v.real;
    case NumericValue::Kind::Decimal: {
      const long double magnitude =
          static_cast<long double>(v.decimal.mantissa) / std::pow(10.0L, v.decimal.scale);
      return static_cast<double>(v.decimal.negative ? -magnitude : magnitude);
    }
  }
  return 0;
}

bool IsNonZero(const NumericValue& v) {
  switch (v.kind) {
    case NumericValue::Kind::Integer:
      return v.integer != 0;
    case NumericValue::Kind::Real:
      return v.real != 0.0;
    case NumericValue::Kind::Decimal:
      return v.decimal.mantissa != 0;
  }
  return false;
}

HRESULT ToDecimal(const NumericValue& v, DECIMAL& out) {
  ExactDecimal d;
  switch (v.kind) {
    case NumericValue::Kind::Integer:
      d.negative = v.integer < 0;
      d.mantissa = static_cast<UInt128>(d.negative ? -v.integer : v.integer);
      break;
    case NumericValue::Kind::Real: {
      if (!std::isfinite(v.real)) return DISP_E_OVERFLOW;
      char text[64];
      std::snprintf(text, sizeof text, "%.15e", v.real);
      const auto parsed = ParseNumberText(Widen(text));
      if (!parsed || parsed->kind != NumericValue::Kind::Decimal) return DISP_E_OVERFLOW;
      d = parsed->decimal;
      break;
    }
    case NumericValue::Kind::Decimal:
      d = v.decimal;
      break;
  }
  // Drop digits below the smallest scale, then while the mantissa is too wide.
  if (d.scale > kMaxDecimalScale) {
    d.mantissa = DivideRounded(d.mantissa, d.scale - kMaxDecimalScale);
    d.scale = kMaxDecimalScale;
  }
  while (d.mantissa >= kDecimalLimit && d.scale > 0) {
    d.mantissa = DivideRounded(d.mantissa, 1);
    --d.scale;
  }
  while (d.scale < 0) {
    if (d.mantissa >= kDecimalLimit / 10) return DISP_E_OVERFLOW;
    d.mantissa *= 10;
    ++d.scale;
  }
  if (d.mantissa >= kDecimalLimit) return DISP_E_OVERFLOW;
  // Trailing zeros of the fraction carry no value.
  while (d.scale > 0 && d.mantissa % 10 == 0) {
    d.mantissa /= 10;
    --d.scale;
  }
  out = DECIMAL{};
  out.scale = static_cast<BYTE>(d.scale);
  out.sign = (d.negative && d.mantissa != 0) ? DECIMAL_NEG : 0;
  out.Hi32 = static_cast<ULONG>(d.mantissa >> 64);
  out.Lo64 = static_cast<ULONGLONG>(d.mantissa);
  return S_OK;
}

HRESULT ToCurrency(const NumericValue& v, LONGLONG& out) {
  constexpr Int128 kLow = INT64_MIN;
  constexpr Int128 kHigh = INT64_MAX;
  Int128 units = 0;
  switch (v.kind) {
    case NumericValue::Kind::Integer:
      units = v.integer * 10000;
      break;
    case NumericValue::Kind::Real: {
      if (!std::isfinite(v.real)) return DISP_E_OVERFLOW;
      const double scaled = std::nearbyint(v.real * 10000.0);
      if (std::fabs(scaled) >= 0x1p100) return DISP_E_OVERFLOW;
      units = static_cast<Int128>(scaled);
      break;
    }
    case NumericValue::Kind::Decimal: {
      ExactDecimal d = v.decimal;
      if (d.scale > 4) {
        d.mantissa = DivideRounded(d.mantissa, d.scale - 4);
      } else {
        for (int i = d.scale; i < 4; ++i) {
          if (d.mantissa > (static_cast<UInt128>(1) << 100)) return DISP_E_OVERFLOW;
          d.mantissa *= 10;
        }
      }
      if (d.mantissa > (static_cast<UInt128>(1) << 100)) return DISP_E_OVERFLOW;
      units = d.negative ? -static_cast<Int128>(d.mantissa) : static_cast<Int128>(d.mantissa);
      break;
    }
  }
  if (units < kLow || units > kHigh) return DISP_E_OVERFLOW;
  out = static_cast<LONGLONG>(units);
  return S_OK;
}

NumericValue FromDecimal(const DECIMAL& d) {
  ExactDecimal e;
  e.mantissa = (static_cast<UInt128>(d.Hi32) << 64) | d.Lo64;
  e.scale = d.scale;
  e.negative = (d.sign & DECIMAL_NEG) != 0;
  return NumericValue::OfDecimal(e);
}

NumericValue FromCurrency(LONGLONG units) {
  ExactDecimal e;
  e.negative = units < 0;
  e.mantissa =
      e.negative ? static_cast<UInt128>(-static_cast<Int128>(units)) : static_cast<UInt128>(units);
  e.scale = 4;
  return NumericValue::OfDecimal(e);
}

std::optional<NumericValue> ParseNumberText(const std::wstring& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::iswspace(static_cast<wint_t>(text[begin]))) ++begin;
  while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1]))) --end;
  if (begin == end) return std::nullopt;
  const std::wstring s = text.substr(begin, end - begin);

  // "&H1F" (hexadecimal) and "&O17" (octal) integers.
  if (s.size() > 2 && s[0] == L'&') {
    const wchar_t radixMark = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(s[1])));
    const int radix = radixMark == L'H' ? 16 : radixMark == L'O' ? 8 : 0;
    if (radix == 0) return std::nullopt;
    UInt128 value = 0;
    for (std::size_t i = 2; i < s.size(); ++i) {
      const int digit = HexDigitValue(s[i]);
      if (digit < 0 || digit >= radix) return std::nullopt;
      value = value * static_cast<UInt128>(radix) + static_cast<UInt128>(digit);
      if (value > static_cast<UInt128>(UINT64_MAX)) return std::nullopt;
    }
    return NumericValue::OfInteger(static_cast<Int128>(value));
  }

  std::size_t i = 0;
  bool negative = false;
  if (s[i] == L'+' || s[i] == L'-') negative = s[i++] == L'-';
  std::string plain = negative ? "-" : "";  // the text for strtod, separators removed
  ExactDecimal d;
  d.negative = negative;
  int digits = 0;
  int significant = 0;
  bool exact = true;
  auto takeDigit = [&](wchar_t c, bool fraction) {
    plain.push_back(static_cast<char>(c));
    ++digits;
    if (significant == 0 && c == L'0') {
      if (fraction) ++d.scale;
      return;
    }
    if (significant >= kMaxExactDigits) {
      exact = false;
      if (!fraction) --d.scale;  // whole-number digit beyond what the mantissa keeps
      return;
    }
    ++significant;
    d.mantissa = d.mantissa * 10 + static_cast<UInt128>(c - L'0');
    if (fraction) ++d.scale;
  };
  for (; i < s.size(); ++i) {
    if (s[i] >= L'0' && s[i] <= L'9') {
      takeDigit(s[i], false);
    } else if (s[i] == L',' && digits > 0) {
      continue;
    } else {
      break;
    }
  }
  if (i < s.size() && s[i] == L'.') {
    plain.push_back('.');
    for (++i; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) takeDigit(s[i], true);
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == L'e' || s[i] == L'E')) {
    plain.push_back('e');
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) expNegative = s[i++] == L'-';
    if (expNegative) plain.push_back('-');
    long exponent = 0;
    int expDigits = 0;
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i, ++expDigits) {
      plain.push_back(static_cast<char>(s[i]));
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - L'0');
    }
    if (expDigits == 0) return std::nullopt;
    d.scale -= static_cast<int>(expNegative ? -exponent : exponent);
  }
  if (i != s.size()) return std::nullopt;

  const double real = std::strtod(plain.c_str(), nullptr);
  NumericValue v;
  if (exact && d.mantissa == 0) {
    v = NumericValue::OfDecimal(ExactDecimal{0, 0, negative});
    v.textReal = real;
    return v;
  }
  while (exact && d.scale < 0 && d.mantissa < (static_cast<UInt128>(1) << 120) / 10) {
    d.mantissa *= 10;
    ++d.scale;
  }
  if (exact && d.scale >= 0 && d.scale <= 38) {
    v = NumericValue::OfDecimal(d);
  } else {
    v = NumericValue::OfReal(real);
  }
  v.textReal = real;
  return v;
}

std::wstring FormatInteger(Int128 v) {
  if (v == 0) return L"0";
  const bool negative = v < 0;
  UInt128 magnitude = negative ? static_cast<UInt128>(-v) : static_cast<UInt128>(v);
  std::wstring out;
  while (magnitude > 0) {
    out.insert(out.begin(), static_cast<wchar_t>(L'0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  if (negative) out.insert(out.begin(), L'-');
  return out;
}

std::wstring FormatReal(double v, int significantDigits) {
  if (v == 0.0) return L"0";  // also for -0
  char text[64];
  std::snprintf(text, sizeof text, "%.*G", significantDigits, v);
  return Widen(text);
}

std::wstring FormatDecimal(const ExactDecimal& v) {
  std::wstring digits = FormatInteger(static_cast<Int128>(v.mantissa));
  if (v.scale > 0) {
    if (static_cast<int>(digits.size()) <= v.scale)
      digits.insert(0, static_cast<std::size_t>(v.scale) - digits.size() + 1, L'0');
    digits.insert(digits.size() - static_cast<std::size_t>(v.scale), 1, L'.');
    while (digits.back() == L'0') digits.pop_back();
    if (digits.back() == L'.') digits.pop_back();
  }
  if (v.negative && digits != L"0") digits.insert(digits.begin(), L'-');
  return digits;
}

}  // namespace winlayer::com
