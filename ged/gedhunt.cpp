// Tag hunting: pairing a line of one tree with a line of another by tag.
#include "ged/gedview.h"

#include "ged/gednode.h"

// First node of the chain from nd on whose tag equals dataCtxt's tag. The
// data tag is found once; each candidate then costs one tag lookup and one
// word comparison, exactly what ged_match_tags does for the pair.
static NODE* hunt_chain(NODE* dataCtxt, NODE* nd)
{
    const char* lpTag = ged_get_tag(dataCtxt);
    if (lpTag == nullptr)
        return nullptr;
    for (; nd != nullptr; nd = nd->sibling) {
        const char* lpOther = ged_get_tag(nd);
        if (lpOther != nullptr && ged_match(lpTag, lpOther) == 0)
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
