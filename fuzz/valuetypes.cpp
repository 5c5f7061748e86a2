// Feeds arbitrary bytes to every value-type parser: the first byte picks the
// syntax, the rest is the value. A parser must answer within the value (OK,
// or an offset from 0 to its length), answer the same twice, and a value it
// accepts must also be accepted without regard to letter case.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/valuetypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t nSize)
{
    if (nSize == 0) return 0;
    ValueSyntax eSyntax = (ValueSyntax)(aData[0] % (uint8_t)ValueSyntax::Count);
    // A copy of exactly the value's bytes, so that reading past it is caught.
    std::vector<char> aValue(aData + 1, aData + nSize);
    const char* p = aValue.empty() ? "" : aValue.data();
    size_t n = aValue.size();
    int32_t nFail = value_syntax_check(eSyntax, p, n, false);
    int32_t nFolded = value_syntax_check(eSyntax, p, n, true);
    if (nFail != VALUE_OK && (nFail < 0 || (size_t)nFail > n)) abort();
    if (nFolded != VALUE_OK && (nFolded < 0 || (size_t)nFolded > n)) abort();
    if (value_syntax_check(eSyntax, p, n, false) != nFail) abort();
    if (nFail == VALUE_OK && nFolded != VALUE_OK) abort();
    return 0;
}
