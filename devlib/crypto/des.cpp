#include "devlib/crypto/des.h"

#include "byte_order.h"
#include "des_tables.h"

namespace devlib {
namespace {

using crypto_detail::LoadBe64;
using crypto_detail::Rotl32;
using crypto_detail::Rotr32;
using crypto_detail::StoreBe64;
namespace tables = crypto_detail::des;

inline uint64_t Permute(const tables::NibbleTables& t, uint64_t in) {
  uint64_t out = 0;
  for (int n = 0; n < 16; ++n) out |= t[n][(in >> (60 - 4 * n)) & 15];
  return out;
}

// The initial permutation and its inverse as five exchanges of bit groups between the two
// halves (each exchange swaps the bits that `mask` selects in `b` with those `shift` places
// higher in `a`), far cheaper than a table walk over all 64 bits.
inline void SwapBits(uint32_t& a, uint32_t& b, int shift, uint32_t mask) {
  const uint32_t t = ((a >> shift) ^ b) & mask;
  b ^= t;
  a ^= t << shift;
}

// Exchanges the odd bits of `a` with the even bits of `b` one place to their left.
inline void SwapOddBits(uint32_t& a, uint32_t& b) {
  b = Rotl32(b, 1);
  const uint32_t t = (a ^ b) & 0xAAAAAAAAu;
  a ^= t;
  b = Rotr32(b ^ t, 1);
}

inline void InitialPermutation(uint32_t& l, uint32_t& r) {
  SwapBits(l, r, 4, 0x0F0F0F0Fu);
  SwapBits(l, r, 16, 0x0000FFFFu);
  SwapBits(r, l, 2, 0x33333333u);
  SwapBits(r, l, 8, 0x00FF00FFu);
  SwapOddBits(l, r);
}

// Undoes InitialPermutation: `high` and `low` are the output's halves.
inline void FinalPermutation(uint32_t& high, uint32_t& low) {
  SwapOddBits(high, low);
  SwapBits(low, high, 8, 0x00FF00FFu);
  SwapBits(low, high, 2, 0x33333333u);
  SwapBits(high, low, 16, 0x0000FFFFu);
  SwapBits(high, low, 4, 0x0F0F0F0Fu);
}

inline uint32_t Rotl28(uint32_t x, int n) { return ((x << n) | (x >> (28 - n))) & 0x0FFFFFFFu; }

inline uint64_t Pc2(uint32_t c, uint32_t d) {
  uint64_t k = 0;
  for (int q = 0; q < 4; ++q) {
    k |= tables::kPc2CTables[q][(c >> (21 - 7 * q)) & 0x7F];
    k |= tables::kPc2DTables[q][(d >> (21 - 7 * q)) & 0x7F];
  }
  return k;
}

inline uint32_t Feistel(uint32_t r, const uint32_t* k) {
  const uint32_t u = Rotr32(r, 3) ^ k[0];
  const uint32_t v = Rotl32(r, 1) ^ k[1];
  const auto& sp = tables::kSpTables;
  return sp[0][(u >> 24) & 63] | sp[2][(u >> 16) & 63] | sp[4][(u >> 8) & 63] | sp[6][u & 63] |
         sp[1][(v >> 24) & 63] | sp[3][(v >> 16) & 63] | sp[5][(v >> 8) & 63] | sp[7][v & 63];
}

// The schedule computed round by round from the key's bits.
void DirectKeySchedule(const uint8_t* key, DesKeySchedule& schedule) {
  const uint64_t cd = Permute(tables::kPc1Tables, LoadBe64(key));
  uint32_t c = static_cast<uint32_t>(cd >> 36) & 0x0FFFFFFFu;
  uint32_t d = static_cast<uint32_t>(cd >> 8) & 0x0FFFFFFFu;
  for (int r = 0; r < 16; ++r) {
    c = Rotl28(c, tables::kRotations[r]);
    d = Rotl28(d, tables::kRotations[r]);
    const uint64_t k = Pc2(c, d);
    schedule.words[r][0] = static_cast<uint32_t>(k);
    schedule.words[r][1] = static_cast<uint32_t>(k >> 32);
  }
}

// Every step of the key schedule (PC-1, the rotations, PC-2) only moves or drops bits, so the
// schedule of a key is the XOR of the schedules of its nibbles. The channel changes its key
// with every block, so this table of nibble schedules (24 KiB, built once) replaces the
// round-by-round work. The low nibble of each byte holds the ignored parity bit: its eight
// distinct values are indexed without it.
class NibbleSchedules {
 public:
  NibbleSchedules() {
    for (int byte = 0; byte < 8; ++byte) {
      for (int value = 0; value < 16; ++value) {
        uint8_t key[8] = {};
        key[byte] = static_cast<uint8_t>(value << 4);
        Fill(high_[byte][value], key);
      }
      for (int value = 0; value < 8; ++value) {
        uint8_t key[8] = {};
        key[byte] = static_cast<uint8_t>(value << 1);
        Fill(low_[byte][value], key);
      }
    }
  }

  void Schedule(const uint8_t* key, DesKeySchedule& schedule) const {
    uint64_t words[16] = {};
    for (int byte = 0; byte < 8; ++byte) {
      const uint64_t* high = high_[byte][key[byte] >> 4];
      const uint64_t* low = low_[byte][(key[byte] >> 1) & 7];
      for (int r = 0; r < 16; ++r) words[r] ^= high[r] ^ low[r];
    }
    for (int r = 0; r < 16; ++r) {
      schedule.words[r][0] = static_cast<uint32_t>(words[r]);
      schedule.words[r][1] = static_cast<uint32_t>(words[r] >> 32);
    }
  }

 private:
  static void Fill(uint64_t (&entry)[16], const uint8_t* key) {
    DesKeySchedule schedule;
    DirectKeySchedule(key, schedule);
    for (int r = 0; r < 16; ++r)
      entry[r] = schedule.words[r][0] | (uint64_t{schedule.words[r][1]} << 32);
  }

  uint64_t high_[8][16][16];
  uint64_t low_[8][8][16];
};

}  // namespace

void Des_KeySchedule(const uint8_t* key, DesKeySchedule& schedule) {
  static const NibbleSchedules nibbles;
  nibbles.Schedule(key, schedule);
}

void Des_Block(const uint8_t* input, uint8_t* output, const uint8_t* key, int32_t direction) {
  DesKeySchedule ks;
  Des_KeySchedule(key, ks);
  const uint64_t block = LoadBe64(input);
  uint32_t l = static_cast<uint32_t>(block >> 32);
  uint32_t r = static_cast<uint32_t>(block);
  InitialPermutation(l, r);
  // Subkey of round n: K(n+1) going forward; otherwise K16 stepped by `direction`, taken
  // modulo 16 (unsigned arithmetic, as 16 divides 2^32) so every index stays in range.
  const uint32_t step = static_cast<uint32_t>(direction);
  for (uint32_t n = 0; n < 16; ++n) {
    const uint32_t index = direction == kDesEncrypt ? n : (15u + n * step) & 15u;
    const uint32_t t = l ^ Feistel(r, ks.words[index]);
    l = r;
    r = t;
  }
  // The halves leave swapped: the output is the inverse permutation of R16 L16.
  FinalPermutation(r, l);
  StoreBe64(output, (uint64_t{r} << 32) | l);
}

}  // namespace devlib
