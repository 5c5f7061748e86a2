// Word functions: clipping, skipping and comparing the words of a line text.
#include "ged/gednode.h"

// Finds, cuts and compares blank-separated words directly in the caller's text, with no copying.
// Forward scans stop at the terminating zero because it counts as a word end but not as a blank.
// The equality tests share one first-word walk, while ged_matchn runs its own loop because it
// counts words and orders the texts.
static bool is_white(char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

static bool is_word_end(char ch)
{
    return ch == '\0' || is_white(ch);
}

void ged_clip_word(char* ptr)
{
    if (ptr == nullptr)
        return;
    while (!is_word_end(*ptr))
        ptr++;
    *ptr = '\0';
}

const char* ged_skip_word(const char* wordPtr)
{
    if (wordPtr == nullptr || *wordPtr == '\0')
        return nullptr;
    while (!is_word_end(*wordPtr))
        wordPtr++;
    // From a blank, the loop above does not move, so this one alone reaches the following word.
    while (is_white(*wordPtr))
        wordPtr++;
    return *wordPtr == '\0' ? nullptr : wordPtr;
}

char* ged_skip_word(char* wordPtr)
{
    return const_cast<char*>(ged_skip_word(static_cast<const char*>(wordPtr)));
}

const char* ged_prev_word(const char* wordPtr, const char* startLine)
{
    if (wordPtr == nullptr || startLine == nullptr || *wordPtr == '\0')
        return nullptr;
    // Puts startLine on the first word, so that the equality tests below mean "on the first word"
    // even in an indented text.
    while (is_white(*startLine))
        startLine++;
    while (is_white(*wordPtr))
        wordPtr++;
    if (wordPtr == startLine)
        return nullptr;
    // Back to the blank before the current word (the end counts as part of
    // the word at it). Reaching the start on the word means it is the first.
    while (!is_white(*wordPtr) && wordPtr != startLine)
        wordPtr--;
    if (wordPtr == startLine && !is_white(*wordPtr))
        return nullptr;
    // From "Doe" in "NAME John Doe", wordPtr is now on the blank before it; this loop reaches the
    // "n" of "John" and the next one the blank before "John".
    while (is_white(*wordPtr) && wordPtr != startLine)
        wordPtr--;
    while (!is_white(*wordPtr) && wordPtr != startLine)
        wordPtr--;
    // Steps off that blank onto the word; does nothing when the walk stopped at startLine.
    while (is_white(*wordPtr))
        wordPtr++;
    return wordPtr;
}

char* ged_prev_word(char* wordPtr, char* startLine)
{
    return const_cast<char*>(ged_prev_word(static_cast<const char*>(wordPtr),
                                           static_cast<const char*>(startLine)));
}

static char fold_upper(char ch)
{
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// Shared walk of ged_match and ged_imatch: bFold compares a-z as A-Z.
static int16_t match_words(const char* line1, const char* line2, bool bFold)
{
    if (line1 == nullptr || line2 == nullptr)
        return 1;
    char c1 = bFold ? fold_upper(*line1) : *line1;
    char c2 = bFold ? fold_upper(*line2) : *line2;
    while (c1 == c2 && !is_word_end(c1)) {
        line1++;
        line2++;
        c1 = bFold ? fold_upper(*line1) : *line1;
        c2 = bFold ? fold_upper(*line2) : *line2;
    }
    // Different end characters still match: "NAME" and "NAME John" stop at zero and a blank,
    // giving 0. "NAM" and "NAME" stop at zero and "E", giving 1.
    if (c1 == c2 || (is_word_end(c1) && is_word_end(c2)))
        return 0;
    return 1;
}

int16_t ged_match(const char* line1, const char* line2)
{
    return match_words(line1, line2, false);
}

int16_t ged_imatch(const char* line1, const char* line2)
{
    return match_words(line1, line2, true);
}

int16_t ged_match_tags(NODE* node1, NODE* node2)
{
    const char* lpTag1 = ged_get_tag(node1);
    const char* lpTag2 = ged_get_tag(node2);
    if (lpTag1 == nullptr || lpTag2 == nullptr)
        return 1;
    return ged_match(lpTag1, lpTag2);
}

int16_t ged_matchn(const char* line1, const char* line2, int16_t n)
{
    if (line1 == nullptr || line2 == nullptr)
        return -1;
    // Characters compare unsigned; the word count is kept wide so that a
    // negative n cannot wrap.
    int32_t nWords = n;
    unsigned char c1 = static_cast<unsigned char>(*line1);
    unsigned char c2 = static_cast<unsigned char>(*line2);
    bool bWordEnd = false;
    while (c1 == c2 && nWords != 0 && c1 != '\0') {
        c1 = static_cast<unsigned char>(*++line1);
        c2 = static_cast<unsigned char>(*++line2);
        if (is_word_end(static_cast<char>(c1))) {
            // Only the first blank of a run ends a word, so "John  Doe" counts one word before
            // "Doe". Words are counted in line1 alone.
            if (!bWordEnd) {
                nWords--;
                bWordEnd = true;
            }
        } else {
            bWordEnd = false;
        }
    }
    bool bWhite1 = is_white(static_cast<char>(c1));
    bool bWhite2 = is_white(static_cast<char>(c2));
    if (nWords > 0) {
        // Must come before the ordering tests, since a blank is greater than zero and would give
        // 3.
        if (bWhite1 && c2 == '\0')
            return 2;
        if (c1 > c2)
            return 3;
        if (c1 < c2)
            return 4;
        return -1;
    }
    // With n = 1, "John" against "John Doe" uses up its word at zero against a blank, giving 1.
    if (c1 == '\0' && bWhite2)
        return 1;
    if (c1 == '\0' && c2 == '\0')
        return 0;
    if (c1 > c2)
        return 3;
    if (bWhite1 && bWhite2)
        return 3;
    if (c1 < c2)
        return 4;
    return -1;
}
