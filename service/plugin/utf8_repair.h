// Makes any byte string well-formed UTF-8 for the wire.
#pragma once

#include <string>
#include <string_view>

namespace plugin {

// Length of the well-formed UTF-8 sequence at text[i] (i < text.size()), or the length of
// the maximal ill-formed subsequence there (at least 1), negated.
long Utf8SequenceAt(std::string_view text, std::size_t i);

// Copies text, replacing each maximal ill-formed subsequence (a stray byte, a truncated or
// overlong sequence, a surrogate, a value above U+10FFFF) by U+FFFD. Well-formed text
// comes back unchanged.
std::string RepairUtf8(std::string_view text);

}  // namespace plugin
