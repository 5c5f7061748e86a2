// Helpers of the report tests: what a piece of code writes to a stream, and
// work files made from text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace reporttest {

// The whole text of a stream, read from its start; the position is kept.
inline std::string stream_text(FILE* fp)
{
    std::string s;
    if (!fp) return s;
    fflush(fp);
    long nAt = ftell(fp);
    rewind(fp);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
    fseek(fp, nAt, SEEK_SET);
    return s;
}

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
