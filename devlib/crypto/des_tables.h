// DES lookup tables, derived at compile time from the standard's permutations and S-boxes so
// that only the published tables are written out by hand.
#pragma once

#include <array>
#include <cstdint>

namespace devlib::crypto_detail::des {

// Published tables; entries are 1-based bit numbers, bit 1 being the most significant.
constexpr int kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr int kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr int kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr int kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kSBox[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                      {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                      {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                      {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                     {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                      {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                      {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                      {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                     {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                      {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                      {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                      {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                     {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                      {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                      {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                      {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                     {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                      {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                      {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                      {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                     {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                      {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                      {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                      {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                     {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                      {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                      {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                      {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                     {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                      {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                      {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                      {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Value mask of 1-based bit `bit` in a word of `width` bits (bit 1 most significant).
constexpr uint64_t Bit(int width, int bit) { return uint64_t{1} << (width - bit); }

// A 64-bit permutation as 16 tables, one per input nibble: output = OR of table[n][nibble n].
using NibbleTables = std::array<std::array<uint64_t, 16>, 16>;

// perm has `count` entries; output bit k (1-based) of a 64-bit word comes from input bit perm[k-1].
constexpr NibbleTables MakeNibbleTables(const int* perm, int count) {
  NibbleTables t{};
  for (int n = 0; n < 16; ++n) {
    for (int v = 0; v < 16; ++v) {
      const uint64_t in = uint64_t(v) << (60 - 4 * n);
      uint64_t out = 0;
      for (int k = 1; k <= count; ++k) {
        if (in & Bit(64, perm[k - 1])) out |= Bit(64, k);
      }
      t[n][v] = out;
    }
  }
  return t;
}

// PC-1: the result holds C (28 bits) and D (28 bits) as its top 56 bits.
constexpr NibbleTables kPc1Tables = MakeNibbleTables(kPc1, 56);

// S-box j followed by P, for every 6-bit input (first input bit most significant).
constexpr std::array<std::array<uint32_t, 64>, 8> MakeSpTables() {
  std::array<std::array<uint32_t, 64>, 8> t{};
  for (int j = 0; j < 8; ++j) {
    for (int x = 0; x < 64; ++x) {
      const int row = ((x >> 4) & 2) | (x & 1);
      const int col = (x >> 1) & 15;
      const uint32_t s = uint32_t(kSBox[j][row][col]) << (28 - 4 * j);
      uint32_t out = 0;
      for (int k = 1; k <= 32; ++k) {
        if (s & Bit(32, kP[k - 1])) out |= uint32_t(Bit(32, k));
      }
      t[j][x] = out;
    }
  }
  return t;
}
constexpr auto kSpTables = MakeSpTables();

// Position of subkey bit k (1..48) in the two-word form of DesKeySchedule.
struct PackedBit {
  int word;
  int shift;
};
constexpr PackedBit PackedPosition(int k) {
  const int group = (k - 1) / 6 + 1;
  const int within = (k - 1) % 6;
  return {group % 2 == 1 ? 0 : 1, 8 * (3 - (group - 1) / 2) + (5 - within)};
}

// PC-2 on one 7-bit chunk of C (half 0) or D (half 1): chunk q holds bits 7q+1..7q+7 of its
// half. The entry holds subkey word 0 in its low and word 1 in its high 32 bits.
using Pc2Tables = std::array<std::array<uint64_t, 128>, 4>;
constexpr Pc2Tables MakePc2Tables(int half) {
  Pc2Tables t{};
  for (int q = 0; q < 4; ++q) {
    for (int v = 0; v < 128; ++v) {
      uint64_t out = 0;
      for (int k = 1; k <= 48; ++k) {
        const int src = kPc2[k - 1] - 28 * half;  // bit number within the half
        if (src < 1 || src > 28 || (src - 1) / 7 != q) continue;
        const int inChunk = (src - 1) % 7;  // 0 = most significant of the chunk
        if (v & (64 >> inChunk)) {
          const PackedBit p = PackedPosition(k);
          out |= uint64_t{1} << (p.shift + 32 * p.word);
        }
      }
      t[q][v] = out;
    }
  }
  return t;
}
constexpr Pc2Tables kPc2CTables = MakePc2Tables(0);
constexpr Pc2Tables kPc2DTables = MakePc2Tables(1);

}  // namespace devlib::crypto_detail::des
