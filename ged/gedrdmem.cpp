// The record reader. See gedrdmem.h for the record text and the contract;
// the notes here are about how it is done.
//
// Room and position. The room count follows the rules the readers state
// (some steps lower it before they know whether they store), so it is never
// more than the bytes physically left from the position; every store checks
// it first, and the record readers, which know where the buffer ends,
// terminate the text within it whatever happened.
//
// Byte counts. Every byte taken from the stream counts once and a byte
// pushed back uncounts, so that seeking back by a count returns exactly to
// where the count began. The building blocks count into a wide counter; only
// their public 16-bit bytesRead saturates.
//
// Stream errors. A read can only set the error indicator by failing, and a
// failing read returns EOF, so the indicator is looked at when a read gives
// EOF rather than after every byte.
#include "ged/gedrdmem.h"

#include <climits>
#include <cstring>

#include "ged/gedcopy.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gedrules.h"
#include "ged/gedset.h"

namespace {

constexpr int kEofMark = 0x1A;
// Longest identifier (its at-signs counted) and tag of the line rules in
// force; 0 in the rules means no maximum.
int32_t max_xref() {
    int32_t n = ged_line_rules().nMaxXref;
    return n > 0 ? n + 2 : INT32_MAX;
}
int32_t max_tag() {
    int32_t n = ged_line_rules().nMaxTag;
    return n > 0 ? n : INT32_MAX;
}
constexpr size_t kSkipLineMax = 2499;   // longest text skip_this_level can find
const char kSkipEnd[] = "2 UDER";

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_white(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_line_end(int c) { return c == '\r' || c == '\n'; }
inline bool is_blank(int c) { return c == ' ' || c == '\t'; }
inline bool outside_ascii(int c) { return c < 0x20 || c > 0x7F; }

inline int16_t saturate16(int64_t n)
{
    return n > INT16_MAX ? INT16_MAX : static_cast<int16_t>(n);
}

// A stream being read, with the bytes taken since the count was last set.
struct Input {
    FILE* fp;
    int64_t used;
    bool eof;       // a read gave EOF

    // The next byte, counted, or EOF; code is raised when the read failed
    // with the error indicator set (0: not checked).
    int get(int16_t code)
    {
        int c = getc_unlocked(fp);
        if (c == EOF) {
            eof = true;
            if (code != 0 && ferror(fp))
                ged_error(code, nullptr);
        } else {
            used++;
        }
        return c;
    }

    void unget(int c)
    {
        if (c != EOF && ungetc(c, fp) != EOF)
            used--;
    }
};

// Gives back the last n bytes taken from the stream; 108 when it cannot.
void give_back(FILE* fp, int64_t n)
{
    if (n == 0)
        return;
    if (n > LONG_MAX || fseek(fp, -static_cast<long>(n), SEEK_CUR) != 0 || ferror(fp))
        ged_error(108, nullptr);
}

// What a level read found besides the level.
struct LevelField {
    bool levelChar;    // a digit or plus sign was read
    bool plus;         // a plus sign was among them
    bool digit;        // a digit was among them
    bool handedBack;   // the line was given back to the stream
    bool endNul;       // the input ended: a NUL was stored and passed
};

int16_t read_level(FILE* fp, char** buf, int32_t* room, int16_t startLevel, int16_t* status,
                   int64_t* bytes, LevelField* field)
{
    Input in{fp, 0, false};
    const int32_t entryRoom = *room;
    *field = LevelField{false, false, false, false, false};
    int32_t level = 0;
    int32_t stored = 0;

    int ch = in.get(101);
    while (ch != EOF && !is_digit(ch) && ch != '+') {
        if (!is_white(ch) && ch != kEofMark)
            ged_error(2060, nullptr);
        ch = in.get(101);
    }
    while (ch != EOF && (is_digit(ch) || ch == '+')) {
        field->levelChar = true;
        if (ch == '+') {
            field->plus = true;
            level = 19;
        } else {
            field->digit = true;
            level = level * 10 + (ch - '0');
            if (level > INT16_MAX)
                level = INT16_MAX;
            if (*room < 1) {
                *bytes += in.used;
                return GED_RDMEM_NO_ROOM;
            }
            *(*buf)++ = static_cast<char>(ch);
            --*room;
            stored++;
            if (*room < 1) {
                *bytes += in.used;
                return GED_RDMEM_NO_ROOM;
            }
        }
        ch = in.get(102);
    }

    if (stored > 0 && level <= startLevel) {
        give_back(fp, in.used);
        in.used = 0;
        for (int32_t k = 0; k < stored; k++)
            *--*buf = '\0';
        --*buf;  // onto the previous line's end
        *room += stored + 1;
        field->handedBack = true;
        *status = GED_RDMEM_MORE;  // the line will be read again
    } else if (ch == EOF) {
        if (*room >= 1) {
            *(*buf)++ = '\0';
            --*room;
            field->endNul = true;
        }
        *status = GED_RDMEM_LAST;
    } else {
        *status = GED_RDMEM_MORE;
    }
    if (*room < 1)
        *status = GED_RDMEM_FULL;
    if (!field->levelChar && (*room == entryRoom || *room == entryRoom - 1))
        *status = GED_RDMEM_NOTHING;
    *bytes += in.used;
    return static_cast<int16_t>(level);
}

// Stores ch at the position when the room, lowered first, is still 1 or
// more; false (nothing stored) when it is not.
inline bool store(char** buf, int32_t* room, int ch)
{
    if (--*room < 1)
        return false;
    *(*buf)++ = static_cast<char>(ch);
    return true;
}

void read_line(FILE* fp, char** buf, int32_t* room, int16_t* status, int64_t* bytes, bool* atEnd)
{
    Input in{fp, 0, false};
    const int32_t entryRoom = *room;
    bool full = false;       // the room ran out: copying stopped
    bool inXref = false;
    bool inTag = true;
    int xrefLength = 0;
    int tagLength = 0;

    int ch = in.get(103);
    while (is_blank(ch)) {
        if (!store(buf, room, ch)) {
            full = true;
            break;
        }
        ch = in.get(104);
    }
    if (!full && ch == '@') {
        if (store(buf, room, ch)) {
            inXref = true;
            ch = in.get(105);
        } else {
            full = true;
        }
    }

    while (!full && ch != EOF) {
        if (--*room < 1) {
            full = true;
            break;
        }
        if (inXref) {
            if (ch == '@') {
                *(*buf)++ = '@';
                inXref = false;
                ch = in.get(107);
                while (is_blank(ch)) {
                    if (!store(buf, room, ch)) {
                        full = true;
                        break;
                    }
                    ch = in.get(106);
                }
                continue;  // the tag begins at ch
            }
            if (!is_line_end(ch)) {
                xrefLength++;
                if (outside_ascii(ch))
                    ged_error(201, nullptr);
                if (xrefLength > max_xref())
                    ged_error(202, nullptr);
            }
        } else if (inTag) {
            if (is_white(ch)) {
                inTag = false;  // copied as the start of the value
            } else {
                tagLength++;
                if (outside_ascii(ch))
                    ged_error(203, nullptr);
                if (tagLength > max_tag())
                    ged_error(204, nullptr);
            }
        }
        *(*buf)++ = static_cast<char>(ch);
        if (is_line_end(ch))
            break;
        ch = in.get(107);
    }

    if (full) {
        // The rest of a line that no longer fits: nothing more is stored or
        // checked, but the line is still consumed whole.
        while (ch != EOF && !is_line_end(ch))
            ch = in.get(107);
    } else if (inXref) {
        ged_error(205, nullptr);
    }

    if (ch != EOF) {
        ch = in.get(0);
        while (ch != EOF && !is_digit(ch) && ch != '+') {
            if (!is_white(ch) && ch != kEofMark) {
                fprintf(stderr, "\nERROR 216 occured on byte position %ld\n", ftell(fp));
                ged_error(216, nullptr);
            }
            ch = in.get(0);
        }
        in.unget(ch);
    }

    int16_t st = in.eof ? GED_RDMEM_LAST : GED_RDMEM_MORE;
    if (*room < 1)
        st = GED_RDMEM_FULL;
    if (*room == entryRoom || *room == entryRoom - 1)
        st = GED_RDMEM_NOTHING;
    *status = st;
    if (*room >= 1)
        **buf = '\0';
    *bytes += in.used;
    *atEnd = in.eof;
}

// True when the line text from text to end (NUL at end) has endTag as its
// tag: the first word after any identifier.
bool is_stop_line(char* text, int16_t level, int16_t endLevel, const char* endTag)
{
    if (!endTag || level != endLevel)
        return false;
    NODE probe{};
    probe.line = text;
    return ged_match(ged_get_tag(&probe), endTag) == 0;
}

char* read_record(FILE* fp, char* gedBuf, int32_t limit, int16_t* status, bool partial,
                  int16_t endLevel, const char* endTag)
{
    int16_t localStatus;
    if (!status)
        status = &localStatus;
    if (!fp)
        return nullptr;
    if (!gedBuf || limit <= 0) {
        *status = GED_RDMEM_FULL;
        return nullptr;
    }
    *status = GED_RDMEM_STARTED;

    char* const end = gedBuf + limit;
    char* pos = gedBuf;
    int32_t room = limit;
    int64_t bytes = 0;
    bool atEnd = false;
    LevelField field;

    const int16_t recordLevel = read_level(fp, &pos, &room, -1, status, &bytes, &field);
    const bool anything = field.levelChar;
    read_line(fp, &pos, &room, status, &bytes, &atEnd);

    const int16_t lastLevel = partial ? 0 : recordLevel;  // lines up to it end the record
    int16_t previous = recordLevel;
    char* lineStart = pos;
    int32_t roomAtLine = room;
    bytes = 0;
    bool endsInNul = false;   // the text ends in the NUL just before pos

    while (*status != GED_RDMEM_FULL && *status != GED_RDMEM_LAST) {
        int16_t level = read_level(fp, &pos, &room, lastLevel, status, &bytes, &field);
        if (level <= lastLevel || *status == GED_RDMEM_FULL) {
            endsInNul = field.endNul;
            break;
        }
        if (partial && field.plus && !field.digit) {
            // A marked stretch: pass over it up to the line that ends it.
            pos = lineStart;
            room = roomAtLine;
            skip_this_level(fp, kSkipEnd);
        } else if (level > previous + 1 || field.plus) {
            // Dropped: consumed from the stream, nothing kept.
            pos = lineStart;
            room = roomAtLine;
            read_line(fp, &pos, &room, status, &bytes, &atEnd);
            pos = lineStart;
            room = roomAtLine;
            *status = atEnd ? GED_RDMEM_LAST : GED_RDMEM_MORE;
        } else {
            char* text = pos;
            read_line(fp, &pos, &room, status, &bytes, &atEnd);
            previous = level;
            if (partial && room >= 1 && is_stop_line(text, level, endLevel, endTag)) {
                give_back(fp, bytes);
                pos = lineStart;
                room = roomAtLine;
                *status = GED_RDMEM_MORE;
                break;
            }
        }
        bytes = 0;
        lineStart = pos;
        roomAtLine = room;
    }

    // The byte at pos is only looked at when this read wrote it: past the
    // NUL of the input's end, or with the room gone, it may be whatever the
    // buffer held before.
    if (endsInNul) {
        // already terminated
    } else if (pos < end) {
        if (room < 1 || *reinterpret_cast<unsigned char*>(pos) != 0)
            *pos++ = '\0';
    } else {
        end[-1] = '\0';  // the room ran out: the text still ends within the buffer
    }
    if (!anything) {
        // The input had ended: no record, whatever room the NUL took.
        *status = GED_RDMEM_NOTHING;
        return pos;
    }
    if (room < 1) {
        if (!partial)
            fprintf(stderr, "gedread rec long = %lu \n",
                    static_cast<unsigned long>(platform_free_heap_size()));
        *status = GED_RDMEM_FULL;
    }
    if (*status == GED_RDMEM_NOTHING)
        *status = GED_RDMEM_LAST;  // only the end of the input gives 0 here
    return pos;
}

// The level at *ged for a line after one at level previous: the longest
// run of leading digits whose value is not above previous + 1, and at least
// one digit. 0 at the end of the text.
int16_t find_level_after(char** ged, int32_t previous)
{
    int32_t most = previous >= INT16_MAX ? INT16_MAX : previous + 1;
    char* p = *ged;
    while (*p != '\0' && !is_digit(static_cast<unsigned char>(*p)))
        p++;
    if (*p == '\0') {
        *ged = p;
        return 0;
    }
    int32_t level = *p++ - '0';
    while (is_digit(static_cast<unsigned char>(*p))) {
        int32_t longer = level * 10 + (*p - '0');
        if (longer > most)
            break;
        level = longer;
        p++;
    }
    *ged = p;
    return static_cast<int16_t>(level);
}

int32_t clamp_limit(uint32_t limit)
{
    return limit > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(limit);
}

} // namespace

// ---- Building blocks -------------------------------------------------------

int16_t ged_read_level(FILE* fp, char** gedBuf, int32_t* limit, int16_t startLevel,
                       int16_t* status, int16_t* bytesRead)
{
    int16_t localStatus;
    if (!status)
        status = &localStatus;
    if (!fp || !gedBuf || !*gedBuf || !limit) {
        *status = GED_RDMEM_NOTHING;
        return 0;
    }
    int64_t bytes = bytesRead ? *bytesRead : 0;
    LevelField field;
    int16_t level = read_level(fp, gedBuf, limit, startLevel, status, &bytes, &field);
    if (bytesRead)
        *bytesRead = saturate16(bytes);
    return level;
}

void ged_read_line(FILE* fp, char** gedBuf, int32_t* limit, int16_t* status, int16_t* bytesRead)
{
    int16_t localStatus;
    if (!status)
        status = &localStatus;
    if (!fp || !gedBuf || !*gedBuf || !limit) {
        *status = GED_RDMEM_NOTHING;
        return;
    }
    int64_t bytes = bytesRead ? *bytesRead : 0;
    bool atEnd;
    read_line(fp, gedBuf, limit, status, &bytes, &atEnd);
    if (bytesRead)
        *bytesRead = saturate16(bytes);
}

void skip_this_level(FILE* fp, const char* endString)
{
    if (!fp || !endString)
        return;
    size_t m = std::strlen(endString);
    if (m == 0)
        return;
    const unsigned char* pat = reinterpret_cast<const unsigned char*>(endString);

    // Failure table of the search; a text too long to be found is not
    // searched for, only read past.
    int16_t fail[kSkipLineMax];
    bool searchable = m <= kSkipLineMax;
    if (searchable) {
        fail[0] = 0;
        for (size_t i = 1; i < m; i++) {
            int16_t k = fail[i - 1];
            while (k > 0 && pat[i] != pat[k])
                k = fail[k - 1];
            if (pat[i] == pat[k])
                k++;
            fail[i] = k;
        }
    }

    long start = ftell(fp);
    int64_t offset = 0;       // bytes read since start
    int64_t lineStart = 0;    // offset of the current line's first byte
    size_t matched = 0;
    for (int ch; (ch = getc_unlocked(fp)) != EOF;) {
        offset++;
        if (is_line_end(ch)) {
            matched = 0;
            lineStart = offset;
            continue;
        }
        if (!searchable)
            continue;
        while (matched > 0 && ch != pat[matched])
            matched = static_cast<size_t>(fail[matched - 1]);
        if (ch == pat[matched])
            matched++;
        if (matched == m) {
            if (start >= 0)
                fseek(fp, start + static_cast<long>(lineStart), SEEK_SET);
            return;
        }
    }
}

// ---- Record readers ----------------------------------------------------------

char* ged_read_rec(FILE* fp, char* gedBuf, int32_t limit, int16_t* status)
{
    return read_record(fp, gedBuf, limit, status, false, 0, nullptr);
}

char* ged_read_partial_rec(FILE* fp, char* gedBuf, int32_t limit, int16_t* status,
                           int16_t endLevel, const char* endTag)
{
    return read_record(fp, gedBuf, limit, status, true, endLevel, endTag);
}

// ---- Trees over record text --------------------------------------------------

int16_t ged_find_level(char** ged)
{
    if (!ged || !*ged)
        return 0;
    char* p = *ged;
    while (*p != '\0' && !is_digit(static_cast<unsigned char>(*p)))
        p++;
    int16_t level = 0;
    if (*p != '\0')
        level = static_cast<int16_t>(*p++ - '0');
    *ged = p;
    return level;
}

char* ged_find_line(char** ged, int16_t* status)
{
    int16_t localStatus;
    if (!status)
        status = &localStatus;
    if (!ged || !*ged) {
        *status = 2;
        return nullptr;
    }
    char* p = *ged;
    while (is_blank(static_cast<unsigned char>(*p)))
        p++;
    char* text = p;
    while (*p != '\0' && !is_line_end(static_cast<unsigned char>(*p)))
        p++;
    if (*p != '\0') {
        *p++ = '\0';
        *status = 1;
    } else {
        *status = 2;
    }
    *ged = p;
    return text;
}

NODE* ged_to_tree(char** ged, int16_t* status)
{
    int16_t localStatus;
    if (!status)
        status = &localStatus;
    if (!ged || !*ged)
        return nullptr;

    const int16_t startLevel = ged_find_level(ged);
    NODE* root = ged_clone_node(ged_find_line(ged, status), nullptr, nullptr);
    if (!root)
        return nullptr;
    NODE* current = root;     // the last node made: the end of the tree so far
    int32_t previous = startLevel;
    for (;;) {
        int16_t level = find_level_after(ged, previous);
        if (level <= startLevel)
            return root;
        if (level > previous + 1)
            return nullptr;
        NODE* nd = ged_clone_node(ged_find_line(ged, status), nullptr, nullptr);
        if (!nd)
            return nullptr;
        if (level > previous) {
            // current has no children yet: this becomes its first.
            if (!ged_connect_child(current, nd, -1))
                return nullptr;
        } else {
            // Every node on the way up is the last of its chain.
            NODE* up = current;
            for (int32_t k = previous - level; k > 0 && up->parent; k--)
                up = up->parent;
            ged_connect_sibling(up, nd, -1);
        }
        current = nd;
        previous = level;
    }
}

NODE* ged_read_tree(FILE* fp, char* gedBuf, uint32_t limit, int16_t* status)
{
    if (!ged_read_rec(fp, gedBuf, clamp_limit(limit), status))
        return nullptr;
    char* text = gedBuf;
    int16_t treeStatus;
    return ged_to_tree(&text, &treeStatus);
}

NODE* ged_read_partial_tree(FILE* fp, char* gedBuf, uint32_t limit, int16_t* status,
                            int16_t endLevel, const char* endTag)
{
    if (!ged_read_partial_rec(fp, gedBuf, clamp_limit(limit), status, endLevel, endTag))
        return nullptr;
    char* text = gedBuf;
    int16_t treeStatus;
    return ged_to_tree(&text, &treeStatus);
}

NODE* read_tree(FILE* fg, int16_t* status, uint32_t limit, int16_t endLevel,
                const char* endTag, int16_t partial)
{
    int16_t localStatus = GED_RDMEM_NOTHING;
    if (!status)
        status = &localStatus;
    POOL* pool = ged_get_pool();
    char* buf = pool ? static_cast<char*>(pool->ged_alloc_pool(limit)) : nullptr;
    NODE* root = nullptr;
    if (partial > 0) {
        if (buf)
            root = ged_read_partial_tree(fg, buf, limit, status, endLevel, endTag);
    } else {
        if (buf)
            root = ged_read_tree(fg, buf, limit, status);
        if (!root || *status == GED_RDMEM_FULL)
            fprintf(stderr, "\nbefore dataPool out of memory\n");
    }
    if (root && *status != GED_RDMEM_FULL)
        return root;
    ged_error(304, nullptr);
    return nullptr;
}
