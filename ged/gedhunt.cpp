// Tag hunting: pairing a line of one tree with a line of another by tag.
#include "ged/gedview.h"

#include "ged/gednode.h"

// Neither the end of the text nor whitespace (tab, LF, VT, FF, CR, space).
static inline bool is_word_char(char ch)
{
    return ch != '\0' && ch != ' ' && (ch < '\t' || ch > '\r');
}

// First node of the chain from nd on whose tag equals dataCtxt's tag, as
// ged_match_tags compares them. The data tag is found once. A candidate
// whose text starts with an ordinary character (not blank, not "@") has its
// tag right there, so a first character that differs from the data tag's
// rules it out at once; the others get the full comparison. Contexts under
// a record number in the hundreds, and every data line passes them.
static NODE* hunt_chain(NODE* dataCtxt, NODE* nd)
{
    const char* lpTag = ged_get_tag(dataCtxt);
    if (lpTag == nullptr)
        return nullptr;
    const char chFirst = lpTag[0];
    for (; nd != nullptr; nd = nd->sibling) {
        const char* lpLine = nd->line;
        if (lpLine == nullptr)
            continue;
        const char ch = lpLine[0];
        if (ch != chFirst && ch != '@' && is_word_char(ch))
            continue;
        if (ged_match(lpTag, ged_get_tag(nd)) == 0)
            return nd;
    }
    return nullptr;
}

NODE* huntForTags(NODE* dataCtxt, NODE* grammarCtxt)
{
    if (grammarCtxt == nullptr)
        return nullptr;
    return hunt_chain(dataCtxt, grammarCtxt->child);
}

NODE* huntForMoreTags(NODE* dataCtxt, NODE* grammarCtxt)
{
    if (grammarCtxt == nullptr)
        return nullptr;
    return hunt_chain(dataCtxt, grammarCtxt->sibling);
}
