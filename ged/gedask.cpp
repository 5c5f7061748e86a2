// Queries by tag path. Every search here is iterative: it climbs back with
// the nodes' parent links and the query's words, so a tree of any depth is
// searched in constant space.
#include "ged/gedask.h"

#include "ged/gedtree.h"

namespace {

inline bool is_white(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skip_white(const char* s) {
    while (is_white(static_cast<unsigned char>(*s))) ++s;
    return s;
}

} // namespace

int16_t ged_inherits(NODE* node, const char* tag) {
    return ged_match(ged_get_tag(node), tag);
}

NODE* ged_hunt_tags(NODE* obj, const char* msg, int16_t* nth) {
    if (obj == nullptr || msg == nullptr || nth == nullptr) return nullptr;
    const char* start = skip_white(msg);
    const char* word = start;
    NODE* cur = obj;
    NODE* levelParent = obj->parent;  // parent of the level being searched

    for (;;) {
        while (cur != nullptr && ged_inherits(cur, word) != 0) cur = cur->sibling;

        if (cur != nullptr) {
            const char* next = ged_skip_word(word);
            if (next != nullptr) {
                if (cur->child != nullptr) {
                    levelParent = cur;
                    cur = cur->child;
                    word = next;
                    continue;
                }
            } else {
                // Complete match: count it (without running past the type's floor).
                if (*nth > INT16_MIN) --*nth;
                if (*nth <= 0) return cur;
            }
            // cur is exhausted; go on after it
        } else {
            // Nothing more at this level: back to the node that led here.
            cur = levelParent;
            word = ged_prev_word(word, start);
            if (word == nullptr || cur == nullptr) return nullptr;
        }

        while (cur->sibling == nullptr) {
            cur = cur->parent;
            word = ged_prev_word(word, start);
            if (word == nullptr || cur == nullptr) return nullptr;
        }
        cur = cur->sibling;
        levelParent = cur->parent;
    }
}

NODE* ged_ask(NODE* obj, const char* msg, int16_t nth) {
    if (msg == nullptr && nth < 2) return obj;
    if (msg == nullptr || *msg == '\0') return nullptr;
    if (obj == nullptr || obj->child == nullptr) return nullptr;
    int16_t count = nth;
    return ged_hunt_tags(obj->child, msg, &count);
}

NODE* ged_ask_string(NODE* obj, const char* msg, int16_t nth) {
    return ged_ask(obj, msg, nth);
}

NODE* ged_ask_partial(NODE* obj, const char* msg, int16_t nth) {
    if (msg == nullptr && nth < 2) return obj;
    if (msg == nullptr || *msg == '\0') return nullptr;
    if (nth < 1) nth = 1;
    NODE* result = nullptr;
    for (NODE* nd = obj; nd != nullptr && nth > 0; nd = ged_get_next_node(nd)) {
        if (nd->child != nullptr) result = ged_hunt_tags(nd->child, msg, &nth);
    }
    return result;
}

int16_t ged_match_xrefs(int16_t unreferencedLevel, NODE* obj, void* xref, void* unreferencedArg) {
    (void)unreferencedLevel;
    (void)unreferencedArg;
    return ged_match(ged_get_xref(obj), static_cast<const char*>(xref));
}

NODE* ged_ask_xref(NODE* obj, const char* xref) {
    if (obj == nullptr || xref == nullptr) return nullptr;
    // obj, its descendants, its following siblings and theirs, in pre-order.
    return ged_apply_tree(obj, 0, 1, ged_match_xrefs, const_cast<char*>(xref), nullptr);
}
