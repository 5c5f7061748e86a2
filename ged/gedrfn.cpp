// Base-30 record file numbers. See gedrfn.h for the code layout.
#include "ged/gedrfn.h"

#include <cstring>

namespace {

const char kSymbols[] = "0123456789BCDFGHJKLMNPQRSTVWXZ";
constexpr int32_t kBase = 30;
constexpr int32_t kCheckModulus = 29;

// Longest code accepted on input, hyphens included, and the work area that
// holds it with its terminating zero byte.
constexpr size_t kMaxInput = 19;

// Value of an alphabet symbol, or -1.
int symbol_value(char ch)
{
    const char* at = ch != '\0' ? std::strchr(kSymbols, ch) : nullptr;
    return at ? static_cast<int>(at - kSymbols) : -1;
}

} // namespace

char* ged_long_to_base30(int32_t conv, char* num, int16_t include_dash)
{
    if (!num)
        return nullptr;
    if (conv < 0) {
        num[0] = '\0';
        return num;
    }

    int d = 1;
    for (int32_t q = conv / kBase; q > 0; q /= kBase)
        d++;

    // Digits from the least significant up, each weighted by its position
    // counted from the left.
    int32_t sum = 0;
    int32_t rest = conv;
    for (int k = 0; k < d; k++) {
        int32_t value = rest % kBase;
        rest /= kBase;
        num[d - 1 - k] = kSymbols[value];
        sum += value * (d - k);
    }
    num[d] = kSymbols[sum % kCheckModulus];
    num[d + 1] = '\0';

    int length = d + 1;
    if (include_dash == 1 && length >= 4) {
        std::memmove(num + 5, num + 4, static_cast<size_t>(length - 4 + 1));
        num[4] = '-';
    }
    return num;
}

int32_t ged_base30_to_long(const char* num)
{
    if (!num)
        return -1;

    // Upper-cased, without hyphens. Reading stops one past the limit, so a
    // code of any length is measured without running through it.
    char work[kMaxInput + 1];
    size_t n = 0;
    size_t i = 0;
    for (; num[i] != '\0' && i <= kMaxInput; i++) {
        char ch = num[i];
        if (ch == '-')
            continue;
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
        work[n++] = ch;
    }
    if (i > kMaxInput)
        return -3;
    if (n == 0)
        return -1;

    int32_t number = 0;
    int32_t sum = 0;
    for (size_t k = 0; k + 1 < n; k++) {
        int value = symbol_value(work[k]);
        if (value < 0)
            return -1;
        if (number > (INT32_MAX - value) / kBase)
            return -3;
        number = number * kBase + value;
        sum += static_cast<int32_t>(k + 1) * value;  // at most 18 * 29 per digit
    }
    if (work[n - 1] != kSymbols[sum % kCheckModulus])
        return -2;
    return number;
}
