// The GEDCOM line node: one line held as text without its level number,
// linked to its parent, first child and next sibling; accessors that find
// the fields of the text, and the word functions the library compares tags
// and names with.
//
// Text layout: optional blanks, an optional cross-reference identifier
// ("@...@" then blanks), the tag (up to whitespace or the end), then
// optionally blanks and the value (to the end, blanks included).
// Whitespace is tab, LF, VT, FF, CR and space.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct InternalNode NODE;

struct InternalNode {
    char* line;        // the line's text, zero-terminated
    NODE* parent;      // the node this one hangs under; null for a top node
    NODE* child;       // first child
    NODE* sibling;     // next node under the same parent (or next top node)
    uint16_t length;   // characters in line, terminating zero not counted
    uint16_t flags;    // GED_NODE_ bits; 0 for a node made from a whole line
    // Where the fields of line lie, valid only with GED_NODE_FIELDS (set by
    // ged_note_fields): what the field accessors below find in the text.
    uint8_t tagAt;     // offset of the tag
    uint8_t tagLength; // the tag up to its first whitespace character or the end
    uint16_t valueAt;  // offset of the value
};

// The reader made the node from the first part of a line that was too
// long: its text is not the line's whole value.
inline constexpr uint16_t GED_NODE_CUT = 1;
// tagAt, tagLength and valueAt hold the fields of the text as it stands,
// and the text begins with no whitespace. Whatever changes a node's text
// in place or gives it another clears the bit (ged_forget_fields).
inline constexpr uint16_t GED_NODE_FIELDS = 2;
// With GED_NODE_FIELDS: the text begins with an identifier.
inline constexpr uint16_t GED_NODE_XREF = 4;

// 1 when nd was made from a line cut at the length limit.
inline int ged_node_is_cut(const NODE* nd) { return nd != nullptr && (nd->flags & GED_NODE_CUT) != 0; }

// ---- Field accessors ------------------------------------------------------
// Each returns a position inside the node's own text (not a copy); only the
// value is terminated where it ends. A null node gives null.

char* ged_get_line(NODE* nd);
// The opening "@" of the identifier, when the first non-blank character is
// "@" and a second "@" follows within that word; otherwise null.
char* ged_get_xref(NODE* nd);
// First non-blank character after the identifier, or of the text when there
// is none; the empty text when nothing follows the identifier.
char* ged_get_tag(NODE* nd);
// After the tag and all the whitespace that follows it; "" when no value.
char* ged_get_value(NODE* nd);
// ged_get_tag, with the tag's length up to its first whitespace character
// or the end in *lpLength (0 for a null node).
inline char* ged_get_tag_word(NODE* nd, size_t* lpLength);

// The same found in the text, whatever the node holds; the accessors above
// read the offsets of a node with GED_NODE_FIELDS instead.
char* ged_find_xref(NODE* nd);
char* ged_find_tag(NODE* nd);
char* ged_find_value(NODE* nd);
char* ged_find_tag_word(NODE* nd, size_t* lpLength);

// Notes where the fields of the node's text lie (GED_NODE_FIELDS), when
// they fit the offsets and the text begins with no whitespace.
void ged_note_fields(NODE* nd);
// The node's text is about to change or be replaced: its offsets no longer hold.
inline void ged_forget_fields(NODE* nd) { nd->flags &= static_cast<uint16_t>(~(GED_NODE_FIELDS | GED_NODE_XREF)); }

inline char* ged_get_xref(NODE* nd)
{
    if (nd != nullptr && (nd->flags & GED_NODE_FIELDS) != 0)
        return (nd->flags & GED_NODE_XREF) != 0 ? nd->line : nullptr;
    return ged_find_xref(nd);
}

inline char* ged_get_tag(NODE* nd)
{
    if (nd != nullptr && (nd->flags & GED_NODE_FIELDS) != 0)
        return nd->line + nd->tagAt;
    return ged_find_tag(nd);
}

inline char* ged_get_tag_word(NODE* nd, size_t* lpLength)
{
    if (nd != nullptr && (nd->flags & GED_NODE_FIELDS) != 0) {
        *lpLength = nd->tagLength;
        return nd->line + nd->tagAt;
    }
    return ged_find_tag_word(nd, lpLength);
}

inline char* ged_get_value(NODE* nd)
{
    if (nd != nullptr && (nd->flags & GED_NODE_FIELDS) != 0)
        return nd->line + nd->valueAt;
    return ged_find_value(nd);
}
// As ged_get_value, but only the one delimiter after the tag is skipped.
char* ged_get_value_raw(NODE* nd);

// ---- Copying accessors ----------------------------------------------------
// Copy at most nLength - 1 characters into the buffer and terminate it.
// A null node or buffer (or nLength below 1) gives null and touches nothing.

// The tag, up to a space (code 32 only) or the end. Null, with lpTag made
// empty, when the tag does not fit.
char* ged_get_tag_with_null(NODE* nd, char* lpTag, int16_t nLength);
// The identifier without its "@" delimiters; empty when the line has none.
// Null, with lpXref made empty, when it does not fit.
char* ged_get_xref_with_null(NODE* nd, char* lpXref, int16_t nLength);
// The pointer in a value that begins with "@", without its delimiters.
// Always returns lpPtr; it holds the empty text unless a non-empty pointer
// closed by "@" fitted.
char* ged_get_ptr_with_null(NODE* nd, char* lpPtr, int16_t nLength);

// ---- Word functions -------------------------------------------------------
// A word runs up to the first whitespace character or the end of the text.

// Terminates the text in place at its first whitespace character.
void ged_clip_word(char* ptr);
// Start of the next word after the one at wordPtr; null when the text is
// null or empty or no further word follows.
char* ged_skip_word(char* wordPtr);
const char* ged_skip_word(const char* wordPtr);
// Start of the word before the one at wordPtr, within the text that starts
// at startLine; null when wordPtr is on the first word (or either is null,
// or the text at wordPtr is empty).
char* ged_prev_word(char* wordPtr, char* startLine);
const char* ged_prev_word(const char* wordPtr, const char* startLine);
// Compare first words, case significant: 0 equal, 1 different or a null.
int16_t ged_match(const char* line1, const char* line2);
// As ged_match with a to z compared as upper case.
int16_t ged_imatch(const char* line1, const char* line2);
// ged_match of the two nodes' tags; 1 when either tag is null.
int16_t ged_match_tags(NODE* node1, NODE* node2);
// Compares the first n words of line1 with line2:
//   0   the n words equal line2 exactly
//   1   line2 goes on (with whitespace) after the n words
//   2   line1 ended its word at whitespace where line2 ended, before n words
//   3   line1 orders after line2 (or both go on with whitespace)
//   4   line1 orders before line2
//   -1  a null text, or line1 ran out before n words
int16_t ged_matchn(const char* line1, const char* line2, int16_t n);
