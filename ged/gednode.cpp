// Field accessors and copying accessors of the line node.
#include "ged/gednode.h"

// The six whitespace characters of plain ASCII; independent of the locale
// and safe for bytes above 127.
static bool is_white(char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

static char* skip_white(char* p)
{
    while (is_white(*p))
        p++;
    return p;
}

// Position of the closing "@" of an identifier that opens at p (p is on the
// "@"), or null when no second "@" follows within the same word.
static char* xref_close(char* p)
{
    for (char* q = p + 1; *q != '\0' && !is_white(*q); q++)
        if (*q == '@')
            return q;
    return nullptr;
}

char* ged_get_line(NODE* nd)
{
    return nd == nullptr ? nullptr : nd->line;
}

char* ged_find_xref(NODE* nd)
{
    if (nd == nullptr || nd->line == nullptr)
        return nullptr;
    char* p = skip_white(nd->line);
    if (*p != '@' || xref_close(p) == nullptr)
        return nullptr;
    return p;
}

char* ged_find_tag(NODE* nd)
{
    if (nd == nullptr || nd->line == nullptr)
        return nullptr;
    char* p = skip_white(nd->line);
    if (*p == '@') {
        char* q = xref_close(p);
        if (q != nullptr)
            p = skip_white(q + 1);
    }
    return p;
}

// End of the tag: the first whitespace character or the end of the text.
static char* tag_end(char* p)
{
    while (*p != '\0' && !is_white(*p))
        p++;
    return p;
}

char* ged_find_value(NODE* nd)
{
    char* p = ged_find_tag(nd);
    if (p == nullptr)
        return nullptr;
    return skip_white(tag_end(p));
}

char* ged_find_tag_word(NODE* nd, size_t* lpLength)
{
    char* p = ged_find_tag(nd);
    *lpLength = p != nullptr ? static_cast<size_t>(tag_end(p) - p) : 0;
    return p;
}

void ged_note_fields(NODE* nd)
{
    if (nd == nullptr)
        return;
    ged_forget_fields(nd);
    char* line = nd->line;
    if (line == nullptr || is_white(*line))
        return;
    char* tag = line;
    uint16_t xref = 0;
    if (*line == '@') {
        char* q = xref_close(line);
        if (q != nullptr) {
            tag = skip_white(q + 1);
            xref = GED_NODE_XREF;
        }
    }
    char* end = tag_end(tag);
    char* value = skip_white(end);
    size_t tagAt = static_cast<size_t>(tag - line), tagLength = static_cast<size_t>(end - tag);
    size_t valueAt = static_cast<size_t>(value - line);
    if (tagAt > UINT8_MAX || tagLength > UINT8_MAX || valueAt > UINT16_MAX)
        return;
    nd->tagAt = static_cast<uint8_t>(tagAt);
    nd->tagLength = static_cast<uint8_t>(tagLength);
    nd->valueAt = static_cast<uint16_t>(valueAt);
    nd->flags = static_cast<uint16_t>(nd->flags | GED_NODE_FIELDS | xref);
}

char* ged_get_value_raw(NODE* nd)
{
    char* p = ged_get_tag(nd);
    if (p == nullptr)
        return nullptr;
    p = tag_end(p);
    if (*p != '\0')
        p++;   // the one delimiter
    return p;
}

char* ged_get_tag_with_null(NODE* nd, char* lpTag, int16_t nLength)
{
    if (nd == nullptr || lpTag == nullptr || nLength < 1)
        return nullptr;
    const char* p = ged_get_tag(nd);
    if (p == nullptr) {   // a node without text has no tag
        lpTag[0] = '\0';
        return nullptr;
    }
    int n = 0;
    for (; p[n] != '\0' && p[n] != ' '; n++) {
        if (n >= nLength - 1) {
            lpTag[0] = '\0';
            return nullptr;
        }
        lpTag[n] = p[n];
    }
    lpTag[n] = '\0';
    return lpTag;
}

char* ged_get_xref_with_null(NODE* nd, char* lpXref, int16_t nLength)
{
    if (nd == nullptr || lpXref == nullptr || nLength < 1)
        return nullptr;
    lpXref[0] = '\0';
    const char* p = ged_get_xref(nd);
    if (p == nullptr)
        return lpXref;
    p++;   // the opening "@"
    int n = 0;
    for (; p[n] != '\0' && p[n] != '@'; n++) {
        if (n >= nLength - 1) {
            lpXref[0] = '\0';
            return nullptr;
        }
        lpXref[n] = p[n];
    }
    lpXref[n] = '\0';
    return lpXref;
}

char* ged_get_ptr_with_null(NODE* nd, char* lpPtr, int16_t nLength)
{
    if (nd == nullptr || lpPtr == nullptr || nLength < 1)
        return nullptr;
    lpPtr[0] = '\0';
    const char* p = ged_get_value(nd);
    if (p == nullptr || *p != '@')
        return lpPtr;
    p++;
    int n = 0;
    for (; p[n] != '\0' && p[n] != '@'; n++) {
        if (n >= nLength - 1) {
            lpPtr[0] = '\0';
            return lpPtr;
        }
        lpPtr[n] = p[n];
    }
    // Only a non-empty pointer with its closing "@" counts.
    lpPtr[p[n] == '@' ? n : 0] = '\0';
    return lpPtr;
}
