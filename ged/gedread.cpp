// The verifying reader. See gedread.h for the contract; the notes here are
// about how it is done.
//
// Characters come one at a time from the stream's own buffer (getc_unlocked:
// no lock and no system call per character), so ftell and fseek stay exact
// and an error handler that asks the stream for its position sees the byte
// offset the reader stands at. A line that ends a record is given back with
// one relative seek, which the C library serves inside its buffer.
#include "ged/gedread.h"

#include <climits>
#include <cstring>

#include "ged/gedcopy.h"
#include "ged/gederror.h"
#include "ged/gedset.h"
#include "ged/gedtree.h"

namespace {

#if defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || \
    defined(__OpenBSD__)
inline int next_char(FILE* fp) { return getc_unlocked(fp); }
#else
inline int next_char(FILE* fp) { return getc(fp); }
#endif

#if defined(__GLIBC__)
inline bool at_end(FILE* fp) { return feof_unlocked(fp) != 0; }
inline bool has_error(FILE* fp) { return ferror_unlocked(fp) != 0; }
#else
inline bool at_end(FILE* fp) { return feof(fp) != 0; }
inline bool has_error(FILE* fp) { return ferror(fp) != 0; }
#endif

// Plain ASCII classes; bytes from 0x80 up belong to none of them.
inline bool is_white(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_tag_char(int c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '+' || c == '-';
}
inline bool is_escape_char(int c) { return is_letter(c) || is_digit(c) || c == '_' || c == ' '; }

// True when the fault may be passed over (the handler did not answer 0).
inline bool go_on(int16_t code) { return ged_error(code, nullptr) != 0; }

// Called when the first non-white byte read is 0xEF: if it is the first
// byte of the stream and the next two complete a UTF-8 byte-order mark,
// consume them and say so; otherwise leave the stream just after the 0xEF.
bool skip_byte_order_mark(FILE* fp) {
    if (ftell(fp) != 1) return false;
    int c2 = next_char(fp);
    if (c2 == 0xBB) {
        int c3 = next_char(fp);
        if (c3 == 0xBF) return true;
    }
    clearerr(fp);
    fseek(fp, 1L, SEEK_SET);
    return false;
}

// The body of ged_read_a_line, for a buffer known to hold at least
// GED_LINE_KEEP + 1 bytes. Only the terminator of the stored text is
// written, not the whole buffer. Returns the bytes consumed, or -1.
long read_line(FILE* fp, int16_t* status, char* line) {
    long count = 0;
    int ch;

    // Leading white space, blank lines, and a byte-order mark at the start.
    for (;;) {
        ch = next_char(fp);
        if (ch == EOF) break;
        ++count;
        if (is_white(ch)) continue;
        if (ch == 0xEF && skip_byte_order_mark(fp)) {
            count += 2;
            continue;
        }
        break;
    }
    if (ch == EOF) {
        // Nothing left. A stream that failed here counts as ended too, so
        // that a persistent read error cannot make the caller loop.
        if (!at_end(fp) && has_error(fp) && !go_on(103)) return -1;
        *status = GED_READ_END;
        return -1;
    }
    if (has_error(fp) && !go_on(103)) return -1;

    int n = 0;
    line[n++] = static_cast<char>(ch);
    for (;;) {
        ch = next_char(fp);
        if (ch == EOF) break;
        ++count;
        if (ch == '\r' || ch == '\n') break;
        if (n >= GED_LINE_KEEP) break;  // consumed and counted, not stored
        if (has_error(fp) && !go_on(104)) return -1;
        line[n++] = static_cast<char>(ch);
    }
    line[n] = '\0';

    if (has_error(fp) && !go_on(105)) return -1;

    if (n >= GED_LINE_KEEP) {
        if (!go_on(297)) return -1;
        if (ch != '\r' && ch != '\n' && ch != EOF) {
            for (;;) {
                ch = next_char(fp);
                if (ch == EOF) break;
                ++count;
                if (ch == '\r' || ch == '\n') break;
            }
            if (has_error(fp) && !go_on(106)) return -1;
        }
    }

    if (at_end(fp)) ged_error(296, nullptr);  // the line is taken whatever the answer

    // The line end, blank lines and the indentation of the next line.
    for (;;) {
        ch = next_char(fp);
        if (ch == EOF) {
            if (at_end(fp)) *status = GED_READ_LAST;
            break;
        }
        if (!is_white(ch)) {
            ungetc(ch, fp);
            break;
        }
        ++count;
    }
    return count;
}

} // namespace

int32_t ged_read_a_line(FILE* fp, int16_t* status, char* line, int16_t size) {
    if (size < GED_LINE_KEEP + 1 || fp == nullptr || status == nullptr || line == nullptr) return -1;
    memset(line, 0, static_cast<size_t>(size));
    long count = read_line(fp, status, line);
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

char* ged_get_level(char* line, int16_t* level) {
    if (line == nullptr) {
        if (level) *level = -1;
        return nullptr;
    }
    unsigned char* p = reinterpret_cast<unsigned char*>(line);
    int value = -1;
    if (is_digit(*p)) {
        // Saturates at INT16_MAX: no level of a real file comes near it, and
        // the lines below a saturated level still nest one by one.
        value = 0;
        while (is_digit(*p)) {
            value = value * 10 + (*p - '0');
            if (value > INT16_MAX) value = INT16_MAX;
            ++p;
        }
        if (*p == ' ') ++p;
    }
    if (level) *level = static_cast<int16_t>(value);
    return reinterpret_cast<char*>(p);
}

char* ged_verify_level(char* line, int16_t* level) {
    int16_t value;
    char* p = ged_get_level(line, &value);
    if (p == nullptr) return nullptr;
    if (value == -1) {
        if (!go_on(280)) {
            if (level) *level = -1;
            return nullptr;
        }
        value = 0;
    }
    if (level) *level = value;
    return p;
}

char* ged_verify_xref(char* line, int16_t errorBase) {
    if (line == nullptr) return nullptr;
    unsigned char* p = reinterpret_cast<unsigned char*>(line);
    if (*p != '@') return line;
    size_t count = 1;
    bool bad = false;
    for (++p; *p != '\0' && *p != '@'; ++p) {
        if (*p < 0x20) bad = true;
        ++count;
    }
    if (bad && !go_on(static_cast<int16_t>(errorBase + 1))) return nullptr;
    if (*p == '\0' && !go_on(static_cast<int16_t>(errorBase + 5))) return nullptr;
    ++count;  // the closing at-sign, also where it is missing
    if ((count > 22 || count < 3) && !go_on(static_cast<int16_t>(errorBase + 2))) return nullptr;
    if (*p == '@') ++p;
    if (*p == ' ') ++p;
    return reinterpret_cast<char*>(p);
}

char* ged_verify_tag(char* line) {
    if (line == nullptr) return nullptr;
    unsigned char* p = reinterpret_cast<unsigned char*>(line);
    size_t count = 0;
    bool bad = false;
    for (; *p != '\0' && *p != ' '; ++p) {
        if (!is_tag_char(*p)) bad = true;
        ++count;
    }
    if (bad && !go_on(203)) return nullptr;
    if ((count > 31 || count < 1) && !go_on(204)) return nullptr;
    if (*p == ' ') ++p;
    return reinterpret_cast<char*>(p);
}

char* ged_verify_escape(char* line) {
    if (line == nullptr) return nullptr;
    unsigned char* p = reinterpret_cast<unsigned char*>(line);
    if (p[0] != '@' || p[1] != '#') return line;
    size_t count = 2;
    bool bad = false;
    for (p += 2; *p != '\0' && *p != '@'; ++p) {
        if (!is_escape_char(*p)) bad = true;
        ++count;
    }
    if (bad && !go_on(295)) return nullptr;
    if (*p == '\0' && !go_on(293)) return nullptr;
    if (count > 23 && !go_on(294)) return nullptr;
    if (*p == '@') ++p;
    if (*p == ' ') ++p;
    return reinterpret_cast<char*>(p);
}

int16_t ged_verify_value(char* line) {
    if (line == nullptr) return 0;
    unsigned char* p = reinterpret_cast<unsigned char*>(line);
    if (p[0] == '@' && p[1] != '#') {
        char* after = ged_verify_xref(line, 220);
        if (after == nullptr) return 0;
        p = reinterpret_cast<unsigned char*>(after);
        if (*p != '\0' && !go_on(292)) return 0;
    }
    bool bad = false;
    while (*p != '\0') {
        unsigned char c = *p;
        if ((c < 0x20 && c != '\t') || c == 0xFF) {
            bad = true;
            ++p;
        } else if (c == '@') {
            if (p[1] == '@') {
                p += 2;
            } else if (p[1] == '#') {
                char* after = ged_verify_escape(reinterpret_cast<char*>(p));
                if (after == nullptr) return 0;
                p = reinterpret_cast<unsigned char*>(after);
            } else {
                if (!go_on(290)) return 0;
                ++p;
            }
        } else {
            ++p;
        }
    }
    if (bad && !go_on(291)) return 0;
    return 1;
}

char* ged_verify_line(char* line) {
    if (line == nullptr || *line == '\0') return nullptr;
    if (strlen(line) > static_cast<size_t>(GED_MAX_LINE) && !go_on(297)) return nullptr;
    int16_t level;
    char* start = ged_verify_level(line, &level);
    if (start == nullptr) return nullptr;
    char* p = ged_verify_xref(start, 200);
    if (p == nullptr) return nullptr;
    p = ged_verify_tag(p);
    if (p == nullptr) return nullptr;
    if (!ged_verify_value(p)) return nullptr;
    return start;
}

int16_t ged_read_node(FILE* fp, int16_t startLevel, int16_t* status, NODE** node) {
    if (node) *node = nullptr;
    if (fp == nullptr || status == nullptr) return -10;
    *status = GED_READ_MORE;

    char line[GED_LINE_BUFFER];
    long count = read_line(fp, status, line);
    if (count <= 0) return -10;

    int16_t level;
    ged_get_level(line, &level);
    if (level < 0) level = 0;

    if (level <= startLevel) {
        // The line begins the next record: give it back, from its leading
        // white space on, to be read again.
        fseek(fp, -count, SEEK_CUR);
        *status = GED_READ_MORE;
        return level;
    }

    char* text = ged_verify_line(line);
    if (at_end(fp)) *status = text ? GED_READ_LAST : GED_READ_END;
    if (text != nullptr) {
        NODE* nd = ged_copy_node(text, nullptr, nullptr);
        if (node) *node = nd;
    }
    return level;
}

NODE* ged_read_nodetree(FILE* fp, int16_t* status) {
    if (fp == nullptr || status == nullptr) return nullptr;

    NODE* root = nullptr;
    int16_t recordLevel = ged_read_node(fp, -1, status, &root);
    if (recordLevel == -10) return nullptr;

    NODE* current = root;
    int previous = recordLevel;
    while (*status != GED_READ_LAST && *status != GED_READ_END) {
        NODE* nd = nullptr;
        int16_t level = ged_read_node(fp, recordLevel, status, &nd);
        if (level <= recordLevel) break;

        if (level > previous + 1) {
            // Skipped a level: the line is left out. When it was the last
            // line of the input, the record still ends with the input (it
            // is not lost with the line).
            bool last = *status == GED_READ_LAST;
            *status = GED_READ_SKIPPED;
            int16_t answer = ged_error(281, nd);
            if (last) *status = GED_READ_LAST;
            if (answer == 0) break;
            continue;
        }

        // Every line is appended at the end of the tree, so the current line
        // and each of its ancestors is the last of its chain: the appends
        // below take constant time.
        if (level == previous + 1) {
            current = ged_connect_child(current, nd, -1);
        } else {
            for (int up = previous - level; up > 0 && current != nullptr; --up)
                current = ged_get_parent(current);
            current = current != nullptr ? ged_connect_sibling(current, nd, -1) : nullptr;
        }
        // A line that failed verification leaves no current line, so the
        // lines after it in the record are left out as well.
        previous = level;
    }
    return root;
}
