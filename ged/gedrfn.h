// Record file numbers as short base-30 codes with a check character, for
// people to read out and type back in.
//
// Alphabet: "0123456789BCDFGHJKLMNPQRSTVWXZ" (digits, then the upper-case
// consonants without Y); a symbol's position is its value. A code is the
// number in base 30, most significant digit first and without leading
// zeros (0 is the single digit 0), followed by the check character: the
// symbol of (sum of position * value over the digits, the leftmost at
// position 1) mod 29. Z is therefore never a check character. A hyphen may
// follow the fourth character of a code for reading: 12345 is FPHF or
// FPHF-, 810000 is 100001 or 1000-01.
#pragma once

#include <cstdint>

// Room a caller's buffer needs for any code: 7 digits, the check
// character, the hyphen and the terminating zero byte.
inline constexpr int GED_BASE30_SIZE = 10;

// Writes the code of conv into num (at least GED_BASE30_SIZE bytes) and
// returns num. With include_dash exactly 1 a hyphen goes after the fourth
// character of a code of four characters or more (a code of exactly four
// then ends with it). A negative conv has no code: num is made empty. A
// null num gives null.
char* ged_long_to_base30(int32_t conv, char* num, int16_t include_dash);

// The number a code stands for. Letters may be in either case and hyphens
// may stand anywhere; they are dropped before the code is read. Results:
//   0 and up  the number
//   -1  a digit that is not an alphabet symbol (reported at the first one),
//       or no code at all (null, or nothing left once hyphens are dropped)
//   -2  the check character is wrong (a one-character code has no digits:
//       only "0" is valid and gives 0)
//   -3  out of range: more than 19 characters, or a number above
//       2147483647 (found before it can overflow)
int32_t ged_base30_to_long(const char* num);
