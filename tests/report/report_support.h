// Helpers of the report tests: what a piece of code writes to a stream, and
// work files made from text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/paths.h"

namespace reporttest {

using testsupport::stream_text;

// What fn writes to a fresh stream.
template <class Fn>
std::string capture(Fn fn)
{
    FILE* fp = tmpfile();
    if (!fp) {
        ADD_FAILURE() << "no temporary file";
        return "";
    }
    fn(fp);
    std::string s = stream_text(fp);
    fclose(fp);
    return s;
}

// A work file holding text, left at its end as the analysis leaves it.
inline FILE* work_file(const std::string& text)
{
    FILE* fp = tmpfile();
    if (fp && !text.empty()) fwrite(text.data(), 1, text.size(), fp);
    return fp;
}

} // namespace reporttest
