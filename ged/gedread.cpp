// The verifying reader. See gedread.h for the contract; the notes here are
// about how it is done.
//
// Bytes come from the stream's own buffer (getc_unlocked: no lock and no
// system call per byte), so ftell and fseek stay exact and an error handler
// that asks the stream for its position sees the byte offset the reader
// stands at. With the GNU C library the reader also works on the buffer
// directly: a line that lies whole in it is found and copied without a call
// per byte, and a line that ends a record is left there unread (or given
// back by moving the read pointer back), where fseek would cost a system
// call and a refill per record. Where SSE2 is there, the plainest lines (most
// of a file) are checked from bit masks of 32 bytes at a time (masked_line).
// All of them do exactly what the byte-by-byte path does; anything out of
// the ordinary (a line across a buffer refill, the end of the input, a
// stream error, a byte-order mark, an over-long line) takes that path.
#include "ged/gedread.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ged/gedcopy.h"
#include "ged/gederror.h"
#include "ged/gedrules.h"
#include "ged/gedset.h"
#include "ged/gedtree.h"

namespace {

// ---- Character classes ------------------------------------------------------
// Plain ASCII classes, from one table; bytes from 0x80 up belong to none of
// them. Tag, identifier and value characters follow the line rules (below).
enum : uint8_t {
    kWhite = 1,       // TAB, LF, VT, FF, CR, blank
    kDigit = 2,
    kEscape = 8,      // letters, digits, underscore, blank
};

constexpr std::array<uint8_t, 256> make_classes() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool digit = c >= '0' && c <= '9';
        uint8_t v = 0;
        if (c == ' ' || (c >= '\t' && c <= '\r')) v |= kWhite;
        if (digit) v |= kDigit;
        if (letter || digit || c == '_' || c == ' ') v |= kEscape;
        t[static_cast<size_t>(c)] = v;
    }
    return t;
}
constexpr std::array<uint8_t, 256> kClass = make_classes();

inline uint8_t class_of(int c) { return kClass[static_cast<unsigned char>(c)]; }
inline bool is_white(int c) { return (class_of(c) & kWhite) != 0; }
inline bool is_digit(int c) { return (class_of(c) & kDigit) != 0; }

// ---- The line rules in force ------------------------------------------------
// The classes that depend on the version's line rules (gedrules.h), compiled
// into a table of their own whenever the rules change. With the default
// rules they are exactly the fixed classes the reader always had.
enum : uint8_t {
    kRuleTag = 1,        // a tag character
    kRuleXref = 2,       // a character between an identifier's at-signs
    kRulePointer = 4,    // a character between a pointer's at-signs
    kRuleValueStop = 8,  // what a value scan must look at: NUL, a banned byte,
                         // "@" where "@@" may stand anywhere, and with UTF-8
                         // values every byte from 0x80 up
    kRuleBanned = 16,    // a banned byte (a banned ASCII character with UTF-8)
    kRuleTagFirst = 32,  // a character a tag may begin with
    kRuleTagPrefix = 64, // a first character that cannot be the whole tag
};

struct CompiledRules {
    uint32_t nGeneration;         // of the rules compiled
    std::array<uint8_t, 256> cls;
    std::array<uint8_t, 256> run;  // kRuleXref or kRulePointer for an allowed character other than NUL, "@"
                                   // and whitespace
    int32_t nMaxLine;             // 0: no maximum
    int32_t nKeep;                // bytes of a line stored
    int32_t nMaxTag;              // 0: no maximum
    int32_t nMaxXref;
    int32_t nMaxPointer;
    bool bLeadingZeros;
    bool bAtLeadingOnly;
    bool bUtf8;
    bool bNullPointer;            // the rules name a null pointer
    bool bPlainFields;            // no whitespace or NUL is a tag character
    bool bPlainXref;              // no whitespace is an identifier's character
    bool bShortTags;              // neither NUL nor blank is a tag character, and a tag may be four long
    bool bPrintableXref;          // every byte from "!" to DEL but "@" may stand in an identifier
    bool bPrintablePointer;       // and in a pointer
    bool bMaskedLines;            // plain fields, of the bytes from blank to "~" only "@" may stop a value
                                  // scan, and a line under 30 bytes is never too long
    int16_t nBanned;
    GED_CODE_RANGE aBanned[GED_RULES_MAX_RANGES];
};

bool code_banned(const GED_LINE_RULES& r, uint32_t c) {
    for (int16_t i = 0; i < r.nBanned; i++)
        if (c >= r.aBanned[i].nFirst && c <= r.aBanned[i].nLast) return true;
    return false;
}

CompiledRules compile_rules(const GED_LINE_RULES& r, uint32_t nGeneration) {
    CompiledRules cr{};
    cr.nGeneration = nGeneration;
    for (int c = 0; c < 256; ++c) {
        unsigned char b = static_cast<unsigned char>(c);
        uint8_t v = 0;
        if (ged_byte_in_set(r.tagChars, b)) v |= kRuleTag;
        if (ged_byte_in_set(r.tagFirstChars, b)) v |= kRuleTagFirst;
        if (ged_byte_in_set(r.tagPrefixChars, b)) v |= kRuleTagPrefix;
        if (ged_byte_in_set(r.xrefChars, b)) v |= kRuleXref;
        if (ged_byte_in_set(r.pointerChars, b)) v |= kRulePointer;
        bool bBanned = (!r.bUtf8Only || c < 0x80) && code_banned(r, static_cast<uint32_t>(c));
        if (bBanned) v |= kRuleBanned;
        if (c == 0 || bBanned || (c == '@' && !r.bAtEscapeLeadingOnly) || (r.bUtf8Only && c >= 0x80))
            v |= kRuleValueStop;
        cr.cls[static_cast<size_t>(c)] = v;
        bool bWhite = c == ' ' || (c >= '\t' && c <= '\r');
        cr.run[static_cast<size_t>(c)] =
            c == 0 || c == '@' || bWhite ? 0 : static_cast<uint8_t>(v & (kRuleXref | kRulePointer));
    }
    cr.nMaxLine = r.nMaxLine;
    cr.nKeep = r.nMaxLine > 0 ? r.nMaxLine + 1 : GED_LONG_LINE_KEEP;
    cr.nMaxTag = r.nMaxTag;
    cr.nMaxXref = r.nMaxXref;
    cr.nMaxPointer = r.nMaxPointer;
    cr.bLeadingZeros = r.bLevelLeadingZeros;
    cr.bAtLeadingOnly = r.bAtEscapeLeadingOnly;
    cr.bUtf8 = r.bUtf8Only;
    cr.bNullPointer = r.szNullPointer[0] != '\0';
    cr.bPlainFields = true;
    for (int c : {0, 9, 10, 11, 12, 13, 32})  // NUL and the six whitespace characters
        if (cr.cls[static_cast<size_t>(c)] & kRuleTag) cr.bPlainFields = false;
    cr.bShortTags = !(cr.cls[0] & kRuleTag) && !(cr.cls[' '] & kRuleTag) && (r.nMaxTag <= 0 || r.nMaxTag >= 4);
    cr.bMaskedLines = cr.bPlainFields && (r.nMaxLine <= 0 || r.nMaxLine >= 29);
    for (int c = 0x20; c < 0x7F; ++c)
        if (c != '@' && (cr.cls[static_cast<size_t>(c)] & kRuleValueStop)) cr.bMaskedLines = false;
    cr.bPrintableXref = cr.bPrintablePointer = true;
    for (int c = 0x21; c < 0x80; ++c) {
        if (c == '@') continue;
        if (!(cr.run[static_cast<size_t>(c)] & kRuleXref)) cr.bPrintableXref = false;
        if (!(cr.run[static_cast<size_t>(c)] & kRulePointer)) cr.bPrintablePointer = false;
    }
    cr.bPlainXref = true;
    for (int c : {9, 10, 11, 12, 13, 32})
        if (cr.cls[static_cast<size_t>(c)] & kRuleXref) cr.bPlainXref = false;
    cr.nBanned = r.nBanned;
    memcpy(cr.aBanned, r.aBanned, sizeof cr.aBanned);
    return cr;
}

bool code_banned_compiled(const CompiledRules& cr, uint32_t c) {
    for (int16_t i = 0; i < cr.nBanned; i++)
        if (c >= cr.aBanned[i].nFirst && c <= cr.aBanned[i].nLast) return true;
    return false;
}

CompiledRules gRead = compile_rules(ged_default_line_rules(), 0);

[[gnu::noinline, gnu::cold]] void recompile_rules() {
    gRead = compile_rules(ged_line_rules(), gnLineRulesGeneration);
}

// The compiled rules, compiled afresh when the rules in force changed.
inline const CompiledRules& rules() {
    if (__builtin_expect(gRead.nGeneration != gnLineRulesGeneration, 0)) recompile_rules();
    return gRead;
}

inline uint8_t rule_class(int c) { return gRead.cls[static_cast<unsigned char>(c)]; }

// Bytes of the UTF-8 sequence at p (NUL-terminated), with its character in
// *lpCode; 0 when the bytes are no well-formed UTF-8 (overlong forms,
// surrogates and codes past U+10FFFF included).
int decode_utf8(const unsigned char* p, uint32_t* lpCode) {
    unsigned char c = p[0];
    auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    if (c < 0x80) {
        *lpCode = c;
        return 1;
    }
    if (c < 0xC2) return 0;
    if (c < 0xE0) {
        if (!cont(p[1])) return 0;
        *lpCode = (static_cast<uint32_t>(c & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (c < 0xF0) {
        if (!cont(p[1]) || !cont(p[2])) return 0;
        uint32_t code = (static_cast<uint32_t>(c & 0x0F) << 12) |
                        (static_cast<uint32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
        *lpCode = code;
        return 3;
    }
    if (c < 0xF5) {
        if (!cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
        uint32_t code = (static_cast<uint32_t>(c & 0x07) << 18) |
                        (static_cast<uint32_t>(p[1] & 0x3F) << 12) |
                        (static_cast<uint32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        if (code < 0x10000 || code > 0x10FFFF) return 0;
        *lpCode = code;
        return 4;
    }
    return 0;
}

// The longest lines are read into this area rather than the caller's stack
// (the reader is not re-entered while a line is read).
char achLongLine[GED_LONG_LINE_KEEP + 2];

// The stream whose lines are measured in characters of UTF-8 (see
// ged_read_utf8_stream), as are those of every stream while the rules say
// values are UTF-8; other lines are measured in bytes.
FILE* fpUtf8 = nullptr;

inline bool measured_in_utf8(FILE* fp, const CompiledRules& r) {
    return r.bUtf8 || (fp != nullptr && fp == fpUtf8);
}

// Bytes kept of a line: one character more than the longest line allows,
// and for a line measured in UTF-8 (bUtf8) room for four bytes each.
inline int keep_for(bool bUtf8, const CompiledRules& r) {
    if (!bUtf8 || r.nMaxLine <= 0) return r.nKeep;
    int64_t n = 4 * static_cast<int64_t>(r.nKeep);
    return n > GED_LONG_LINE_KEEP ? GED_LONG_LINE_KEEP : static_cast<int>(n);
}

// Characters of UTF-8 among the n bytes at p: every byte that is not a
// continuation byte (10xxxxxx) begins one.
inline size_t utf8_characters(const char* p, size_t n) {
    size_t c = 0;
    for (size_t i = 0; i < n; ++i) c += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
    return c;
}

// Length in bytes of the first nChars characters of the n bytes at p.
inline size_t utf8_prefix(const char* p, size_t n, size_t nChars) {
    size_t c = 0;
    for (size_t i = 0; i < n; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80 && c++ == nChars) return i;
    return n;
}

// Index of the first CR or LF among the n bytes at p, or n.
inline size_t find_line_end(const char* p, size_t n) {
    size_t k = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, none read past the n.
    const __m128i lf16 = _mm_set1_epi8('\n'), cr16 = _mm_set1_epi8('\r');
    for (; k + 16 <= n; k += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        unsigned hit = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf16), _mm_cmpeq_epi8(v, cr16))));
        if (hit) return k + static_cast<size_t>(std::countr_zero(hit));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time. Of the bytes flagged in a word the lowest
        // is exact (only bytes above a match can be flagged falsely), and
        // on a little-endian machine it comes first in memory.
        constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
        for (; k + 8 <= n; k += 8) {
            uint64_t w;
            memcpy(&w, p + k, 8);
            uint64_t lf = w ^ (kOnes * '\n'), cr = w ^ (kOnes * '\r');
            uint64_t hit = (((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHighs;
            if (hit) return k + static_cast<size_t>(std::countr_zero(hit)) / 8;
        }
    }
    while (k < n && p[k] != '\n' && p[k] != '\r') ++k;
    return k;
}

// ---- The stream -------------------------------------------------------------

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

#if defined(__GLIBC__) && defined(_IO_EOF_SEEN) && defined(_IO_ERR_SEEN)
constexpr int kInBackup = 0x0100;          // the stream is reading pushed-back bytes
constexpr int kCurrentlyPutting = 0x0800;  // the stream holds output

// The buffer may be read and moved in directly: a byte stream in read mode
// that is not reading pushed-back bytes.
inline bool buffer_usable(FILE* fp) {
    return fp->_mode <= 0 && (fp->_flags & (kInBackup | kCurrentlyPutting)) == 0 &&
           fp->_IO_write_ptr <= fp->_IO_write_base && fp->_IO_read_ptr != nullptr &&
           fp->_IO_read_base != nullptr;
}

// buffer_usable, and the stream neither at its end nor in error, in one
// test of its flags.
inline bool buffer_readable(FILE* fp) {
    return fp->_mode <= 0 && (fp->_flags & (kInBackup | kCurrentlyPutting | _IO_EOF_SEEN | _IO_ERR_SEEN)) == 0 &&
           fp->_IO_write_ptr <= fp->_IO_write_base && fp->_IO_read_ptr != nullptr &&
           fp->_IO_read_base != nullptr;
}

inline bool can_move_back(FILE* fp, long count) {
    return buffer_usable(fp) && fp->_IO_read_ptr - fp->_IO_read_base >= count;
}

inline void put_back(FILE* fp, int ch) {
    if (can_move_back(fp, 1)) {
        --fp->_IO_read_ptr;
        fp->_flags &= ~_IO_EOF_SEEN;
    } else {
        ungetc(ch, fp);
    }
}

inline void give_back(FILE* fp, long count) {
    if (can_move_back(fp, count)) {
        fp->_IO_read_ptr -= count;
        fp->_flags &= ~_IO_EOF_SEEN;
    } else {
        fseek(fp, -count, SEEK_CUR);
    }
}

// Copies the bytes of a line that are already in the buffer, up to a CR or
// LF (not consumed), at most room of them; returns how many. Reading them
// one by one would store the same.
inline size_t copy_run(FILE* fp, char* dst, size_t room) {
    if (!buffer_usable(fp) || fp->_IO_read_end <= fp->_IO_read_ptr) return 0;
    const char* p = fp->_IO_read_ptr;
    size_t avail = static_cast<size_t>(fp->_IO_read_end - p);
    size_t k = find_line_end(p, avail < room ? avail : room);
    memcpy(dst, p, k);
    fp->_IO_read_ptr += k;
    return k;
}

// The common case of a whole line: white space, a line of at most 255
// characters ended by CR or LF, and the white space after it up to the next
// non-blank byte, all in the buffer, the stream neither at its end nor in
// error, no byte-order mark in question. Finds the line (its first byte,
// its length before the CR or LF, and where the white space after it ends)
// and consumes nothing; false when the line is not such a case.
inline bool find_line_in_buffer(FILE* fp, int keep, size_t nMaxChars, const char** lpLine, size_t* lpLen,
                                const char** lpNext) {
    if (!buffer_readable(fp)) return false;
    const char* end = fp->_IO_read_end;
    const char* q = fp->_IO_read_ptr;
    while (q < end && is_white(*q)) ++q;
    if (q == end || static_cast<unsigned char>(*q) == 0xEF) return false;
    size_t room = static_cast<size_t>(end - q);
    if (room > static_cast<size_t>(keep)) room = static_cast<size_t>(keep);
    size_t len = find_line_end(q, room);
    if (len == room) return false;  // no line end within reach: too long, or past the buffer
    if (nMaxChars > 0 && len > nMaxChars && utf8_characters(q, len) > nMaxChars)
        return false;  // too long
    const char* r = q + len + 1;  // past the CR or LF
    while (r < end && is_white(*r)) ++r;
    if (r == end) return false;  // the white space may go on past the buffer
    *lpLine = q;
    *lpLen = len;
    *lpNext = r;
    return true;
}

// Consumes the buffer up to next (from find_line_in_buffer), as reading
// it byte by byte would.
inline void consume_to(FILE* fp, const char* next) { fp->_IO_read_ptr = const_cast<char*>(next); }

// The end of the bytes in the buffer.
inline const char* buffer_end(FILE* fp) { return fp->_IO_read_end; }

// The level of the line that stands next in the buffer when that line
// begins the next record (its level not above startLevel) and its level
// number and the byte after it lie in the buffer; -1 otherwise. Nothing is
// consumed: such a line is left in the buffer as the common case leaves
// it, where reading it across a refill would have to give it back by a
// seek (glibc then reads the blocks again). A line that goes on being read
// takes the byte-by-byte path as before, so what it reports is unchanged.
[[gnu::noinline]] int16_t next_record_level(FILE* fp, int16_t startLevel, int keep, int32_t nMaxLine) {
    if (!buffer_readable(fp)) return -1;
    const char* end = fp->_IO_read_end;
    const char* q = fp->_IO_read_ptr;
    while (q < end && is_white(*q)) ++q;
    // A handful of digits, all of them within what the line keeps, so the
    // level is the one its stored text would give.
    const char* d = q;
    int value = 0;
    while (d < end && d - q < 8 && is_digit(*d)) value = value * 10 + (*d++ - '0');
    if (d == q || d == end || is_digit(*d) || d - q >= keep || (nMaxLine > 0 && d - q > nMaxLine)) return -1;
    return value <= startLevel ? static_cast<int16_t>(value) : -1;
}

// Stores the line of the common case (above) and consumes it as the
// byte-by-byte path would, and returns the count; returns -1 and consumes
// nothing when the line is not such a case.
inline long read_line_in_buffer(FILE* fp, char* line, int* stored, int keep, size_t nMaxChars) {
    const char* q;
    const char* r;
    size_t len;
    if (!find_line_in_buffer(fp, keep, nMaxChars, &q, &len, &r)) return -1;
    const char* p = fp->_IO_read_ptr;
    memcpy(line, q, len);
    line[len] = '\0';
    *stored = static_cast<int>(len);
    consume_to(fp, r);
    return static_cast<long>(r - p);
}

#if defined(__SSE2__)
// What 32 bytes of the buffer are, a bit for each byte (bit i for q[i]).
struct LineMasks {
    uint32_t look;   // a control character (CR and LF among them), DEL or a byte from 0x80 up
    uint32_t blank;
    uint32_t at;     // "@"
};

inline LineMasks classify_32(const char* q) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
    // Bytes that, plus one, lie below "!" as signed bytes: the control
    // characters, DEL and every byte from 0x80 up.
    const __m128i blank = _mm_set1_epi8(' '), at = _mm_set1_epi8('@'), one = _mm_set1_epi8(1),
                  bang = _mm_set1_epi8('!');
    auto bits = [](__m128i lo, __m128i hi) {
        return static_cast<uint32_t>(_mm_movemask_epi8(lo)) | static_cast<uint32_t>(_mm_movemask_epi8(hi)) << 16;
    };
    return LineMasks{bits(_mm_cmplt_epi8(_mm_add_epi8(a, one), bang), _mm_cmplt_epi8(_mm_add_epi8(b, one), bang)),
                     bits(_mm_cmpeq_epi8(a, blank), _mm_cmpeq_epi8(b, blank)),
                     bits(_mm_cmpeq_epi8(a, at), _mm_cmpeq_epi8(b, at))};
}

// Of 32 bits, those from i up (none for i from 32 to 63).
inline uint32_t from_bit(unsigned i) { return static_cast<uint32_t>(~uint64_t{0} << i); }

// Where a line with no byte to look at (LineMasks) among the first 32 of the
// avail bytes at q ends: the first such byte after them, looked for 16 bytes
// at a time within the avail bytes and the first 272; 0 when there is none.
// *lpAt is set when an "@" lies between the 32 and the end.
[[gnu::noinline]] unsigned long_line_end(const char* q, size_t avail, bool* lpAt) {
    const __m128i at = _mm_set1_epi8('@'), one = _mm_set1_epi8(1), bang = _mm_set1_epi8('!');
    uint32_t ats = 0;
    for (size_t k = 32; k + 16 <= avail && k < 272; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k));
        const uint32_t look = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(v, one), bang)));
        const uint32_t a = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, at)));
        if (look != 0) {
            const unsigned e = static_cast<unsigned>(std::countr_zero(look));
            *lpAt = ats != 0 || (a & ((1u << e) - 1)) != 0;
            return static_cast<unsigned>(k) + e;
        }
        ats |= a;
    }
    return 0;
}

inline bool in_run(const CompiledRules& r, const char* p, const char* e, uint8_t allowed) {
    for (; p < e; ++p)
        if (!(r.run[static_cast<unsigned char>(*p)] & allowed)) return false;
    return true;
}

// The stream's state allows reading masked lines: the rules (up to date)
// allow them, and the buffer may be read in directly, the stream neither at
// its end nor in error. Reading masked lines leaves that state as it is.
inline bool masked_stream(FILE* fp) {
    return gRead.nGeneration == gnLineRulesGeneration && gRead.bMaskedLines && fp->_mode <= 0 &&
           (fp->_flags & (kInBackup | kCurrentlyPutting | _IO_EOF_SEEN | _IO_ERR_SEEN)) == 0 &&
           fp->_IO_write_ptr <= fp->_IO_write_base;
}

// The plainest line, found from one look at the 32 bytes where it begins
// (all of them in the buffer) and, for a longer one, at its other bytes 16
// at a time: a level of one or two digits, an optional identifier, a tag
// and a value, each after one blank, the tag, the value's start and any
// pointer within the 32; bytes from blank to "~", no more than the rules
// allow, then CR, LF or CR LF, and the next line's first byte, no white
// space, all in the buffer. It raises no fault: whatever the line's checks
// would report (or look at more closely: an escape, a control character, a
// byte from 0x80 up, DEL, "@" in a value where it may stand for an escape)
// makes it no such line. The line is read as the common case reads it (a line
// that begins the next record left in the buffer) and its fields are noted
// where the masks put them. -2 when the line is no such line, with nothing
// consumed or raised; its level otherwise (*node is its node, or null for a
// line left for the next record).
// For a stream where masked_stream holds.
inline int16_t masked_line(FILE* fp, int16_t startLevel, NODE** node) {
    const CompiledRules& r = gRead;
    if (fp->_IO_read_end - fp->_IO_read_ptr < 32) return -2;
    const char* q = fp->_IO_read_ptr;
    const size_t avail = static_cast<size_t>(fp->_IO_read_end - q);
    const LineMasks m = classify_32(q);
    unsigned len;
    bool bAtAfter = false;  // an "@" past the 32
    if (m.look != 0) {
        len = static_cast<unsigned>(std::countr_zero(m.look));
    } else {
        len = long_line_end(q, avail, &bAtAfter);
        if (len == 0) return -2;
    }
    // The line end and the next line's first byte in the buffer (as they
    // are for a line under 30 bytes), and the line not too long.
    if (len >= 30 && (len + 2 >= avail || (r.nMaxLine > 0 && len > static_cast<unsigned>(r.nMaxLine)))) return -2;
    unsigned next = len + 1;
    if (q[len] == '\r') {
        if (q[next] == '\n') ++next;
    } else if (q[len] != '\n') {
        return -2;
    }
    if (is_white(q[next])) return -2;
    const uint32_t inLine = ~from_bit(std::min(len, 32u));  // of the 32

    unsigned p;
    int16_t level;
    if (is_digit(q[0]) && q[1] == ' ') {
        level = static_cast<int16_t>(q[0] - '0');
        p = 2;
    } else if (is_digit(q[0]) && is_digit(q[1]) && q[2] == ' ' && (q[0] != '0' || r.bLeadingZeros)) {
        level = static_cast<int16_t>(10 * (q[0] - '0') + (q[1] - '0'));
        p = 3;
    } else {
        return -2;
    }
    if (level <= startLevel) return level;
    const unsigned textAt = p;
    if (p >= len || q[p] == ' ') return -2;

    bool bXref = false;
    if (q[p] == '@') {
        const uint32_t close = m.at & inLine & from_bit(p + 1);
        if (close == 0) return -2;
        const unsigned c = static_cast<unsigned>(std::countr_zero(close));
        const unsigned count = c - p + 1;
        if (count < 3 || (r.nMaxXref > 0 && count > static_cast<unsigned>(r.nMaxXref) + 2) ||
            !(r.bPrintableXref ? (m.blank & from_bit(p + 1) & ~from_bit(c)) == 0
                               : in_run(r, q + p + 1, q + c, kRuleXref)) ||
            q[c + 1] != ' ' || q[c + 2] == ' ' ||
            (r.bNullPointer && ged_is_null_pointer(q + p, count)))
            return -2;
        p = c + 2;
        bXref = true;
        if (p >= len) return -2;
    }

    const unsigned tagAt = p;
    const uint32_t blank = m.blank & inLine & from_bit(p);
    if (blank == 0 && len > 32) return -2;  // the tag goes on past the 32
    const unsigned tagEnd = blank != 0 ? static_cast<unsigned>(std::countr_zero(blank)) : len;
    const unsigned tagLength = tagEnd - tagAt;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(q + tagAt);
    if ((rule_class(t[0]) & (kRuleTag | kRuleTagFirst)) != (kRuleTag | kRuleTagFirst) ||
        (tagLength == 1 && (rule_class(t[0]) & kRuleTagPrefix)) ||
        (r.nMaxTag > 0 && tagLength > static_cast<unsigned>(r.nMaxTag)))
        return -2;
    if (tagLength == 3 || tagLength == 4) {
        // Most tags: their other bytes in one test.
        const uint8_t last = tagLength == 4 ? rule_class(t[3]) : static_cast<uint8_t>(kRuleTag);
        if (!(rule_class(t[1]) & rule_class(t[2]) & last & kRuleTag)) return -2;
    } else {
        for (unsigned i = 1; i < tagLength; ++i)
            if (!(rule_class(t[i]) & kRuleTag)) return -2;
    }

    const unsigned v = tagEnd < len ? tagEnd + 1 : len;
    if (v < len && q[v] == '@') {
        // A pointer, the whole of the value.
        if (r.bAtLeadingOnly ? q[v + 1] == '@' : q[v + 1] == '#') return -2;
        const uint32_t close = m.at & inLine & from_bit(v + 1);
        if (close == 0) return -2;
        const unsigned c = static_cast<unsigned>(std::countr_zero(close));
        const unsigned count = c - v + 1;
        if (c != len - 1 || count < 3 || (r.nMaxPointer > 0 && count > static_cast<unsigned>(r.nMaxPointer) + 2) ||
            !(r.bPrintablePointer ? (m.blank & from_bit(v + 1) & ~from_bit(c)) == 0
                                  : in_run(r, q + v + 1, q + c, kRulePointer)))
            return -2;
    } else if (!r.bAtLeadingOnly && (bAtAfter || (m.at & inLine & from_bit(v)) != 0)) {
        return -2;
    }
    const uint32_t valueBits = ~m.blank & inLine & from_bit(v);
    if (valueBits == 0 && len > 32) return -2;  // blanks past the 32
    const unsigned valueAt = valueBits != 0 ? static_cast<unsigned>(std::countr_zero(valueBits)) : len;

    NODE* nd = ged_take_line_node(len);
    if (nd == nullptr) return -2;
    char* buf = nd->line;
    // The node's room is len + 1 bytes rounded up to the pool's alignment;
    // where that is a multiple of eight, a short line goes as whole words of
    // eight, all of them within the 32 bytes in the buffer.
    if (GED_POOL_ALIGN % 8 != 0 || len >= 32) {
        memcpy(buf, q, len);
    } else {
        memcpy(buf, q, 8);
        if (len >= 8) memcpy(buf + 8, q + 8, 8);
        if (len >= 16) memcpy(buf + 16, q + 16, 8);
        if (len >= 24) memcpy(buf + 24, q + 24, 8);
    }
    buf[len] = '\0';
    consume_to(fp, q + next);
    nd->line = buf + textAt;
    nd->length = static_cast<uint16_t>(len - textAt);
    nd->tagAt = static_cast<uint8_t>(tagAt - textAt);
    nd->tagLength = static_cast<uint8_t>(tagLength);
    nd->valueAt = static_cast<uint16_t>(valueAt - textAt);
    nd->flags = static_cast<uint16_t>(GED_NODE_FIELDS | (bXref ? GED_NODE_XREF : 0));
    *node = nd;
    return level;
}

// masked_line, when masked_stream holds.
inline int16_t read_masked_line(FILE* fp, int16_t startLevel, NODE** node) {
    return masked_stream(fp) ? masked_line(fp, startLevel, node) : -2;
}
#else
inline bool masked_stream(FILE*) { return false; }
inline int16_t masked_line(FILE*, int16_t, NODE**) { return -2; }
inline int16_t read_masked_line(FILE*, int16_t, NODE**) { return -2; }
#endif
#else
inline bool masked_stream(FILE*) { return false; }
inline int16_t masked_line(FILE*, int16_t, NODE**) { return -2; }
inline int16_t read_masked_line(FILE*, int16_t, NODE**) { return -2; }
inline bool find_line_in_buffer(FILE*, int, size_t, const char**, size_t*, const char**) { return false; }
inline void consume_to(FILE*, const char*) {}
inline const char* buffer_end(FILE*) { return nullptr; }
inline int16_t next_record_level(FILE*, int16_t, int, int32_t) { return -1; }
inline size_t copy_run(FILE*, char*, size_t) { return 0; }
inline long read_line_in_buffer(FILE*, char*, int*, int, size_t) { return -1; }
inline void put_back(FILE* fp, int ch) { ungetc(ch, fp); }
inline void give_back(FILE* fp, long count) { fseek(fp, -count, SEEK_CUR); }
#endif

// ---- Reading a line ---------------------------------------------------------

// Faults the reader has raised; a line that raised none is plain.
uint32_t gnRaised = 0;

// True when the fault may be passed over (the handler did not answer 0).
inline bool go_on(int16_t code) {
    ++gnRaised;
    return ged_error(code, nullptr) != 0;
}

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

// What reading a line found out about it beyond its text.
struct LineFaults {
    bool bTooLong = false;       // over the longest line: the text is its first part
    bool bUnterminated = false;  // the input ended before a CR or LF
};

// How a line is measured: the longest line in characters (0: no maximum,
// nothing is too long), counted as bytes or as characters of UTF-8; and
// whether a line that fills the bytes kept is too long whatever its
// characters (so when the bytes kept are four for each character allowed).
struct LineMeasure {
    int32_t nMaxLine;
    bool bUtf8;
    bool bFullIsLong = true;
};

// The body of ged_read_a_line, for a buffer known to hold at least keep + 1
// bytes. At most keep bytes of a line are stored, and the rest of a longer
// line is read past; a line too long keeps one character more than the
// longest line allows. Only the terminator of the stored text is written,
// not the whole buffer. Returns the bytes consumed, or -1; *stored is the
// number of bytes stored (a NUL byte of the input among them). When bReport
// is set the line's own faults (297, 296) are raised here; otherwise they
// are only noted in *faults, for the caller to raise once the line is taken
// (a line that ends a record is read twice).
long read_line(FILE* fp, int16_t* status, char* line, int* stored, int keep, LineMeasure measure, bool bReport,
               LineFaults* faults) {
    *faults = LineFaults{};
    const size_t nMaxChars = measure.bUtf8 && measure.nMaxLine > 0 ? static_cast<size_t>(measure.nMaxLine) : 0;
    long count = read_line_in_buffer(fp, line, stored, keep, nMaxChars);
    if (count >= 0) return count;
    count = 0;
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
        if (n < keep && !has_error(fp)) {
            size_t k = copy_run(fp, line + n, static_cast<size_t>(keep - n));
            n += static_cast<int>(k);
            count += static_cast<long>(k);
        }
        ch = next_char(fp);
        if (ch == EOF) break;
        ++count;
        if (ch == '\r' || ch == '\n') break;
        if (n >= keep) break;  // consumed and counted, not stored
        if (has_error(fp) && !go_on(104)) return -1;
        line[n++] = static_cast<char>(ch);
    }
    const bool bCut = n >= keep && ch != '\r' && ch != '\n' && ch != EOF;
    if (measure.nMaxLine > 0 && measure.bUtf8) {
        // A line cut at the byte limit is too long as well: no line within
        // the limit in characters fills it.
        size_t nChars = utf8_characters(line, static_cast<size_t>(n));
        faults->bTooLong = (bCut && measure.bFullIsLong) || nChars > nMaxChars;
        if (nChars > nMaxChars + 1) n = static_cast<int>(utf8_prefix(line, static_cast<size_t>(n), nMaxChars + 1));
    } else if (measure.nMaxLine > 0) {
        faults->bTooLong = n > measure.nMaxLine;
    }
    line[n] = '\0';
    *stored = n;

    if (has_error(fp) && !go_on(105)) return -1;

    if (faults->bTooLong && bReport && !go_on(297)) return -1;
    if (bCut) {
        for (;;) {
            ch = next_char(fp);
            if (ch == EOF) break;
            ++count;
            if (ch == '\r' || ch == '\n') break;
        }
        if (has_error(fp) && !go_on(106)) return -1;
    }

    if (at_end(fp)) {
        faults->bUnterminated = true;
        if (bReport) ged_error(296, nullptr);  // the line is taken whatever the answer
    }

    // The line end, blank lines and the indentation of the next line.
    for (;;) {
        ch = next_char(fp);
        if (ch == EOF) {
            if (at_end(fp)) *status = GED_READ_LAST;
            break;
        }
        if (!is_white(ch)) {
            put_back(fp, ch);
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
    int stored;
    const CompiledRules& r = rules();
    const bool bUtf8 = measured_in_utf8(fp, r);
    int keep = keep_for(bUtf8, r);
    LineMeasure measure{r.nMaxLine, bUtf8};
    if (keep > size - 1) {
        // Too small a buffer for the longest line of UTF-8: a line that
        // fills it is judged by the characters it holds.
        keep = size - 1;
        measure.bFullIsLong = false;
    }
    LineFaults faults;
    long count = read_line(fp, status, line, &stored, keep, measure, true, &faults);
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

void ged_read_utf8_stream(FILE* fp) { fpUtf8 = fp; }

int16_t ged_declares_utf8(FILE* fp) {
    if (fp == nullptr) return 0;
    long start = ftell(fp);
    if (start < 0) return 0;
    // Lines are read by hand, bounded: only the first record is looked at,
    // and of each line no more than a CHAR line needs.
    int16_t found = 0;
    char text[64];
    size_t n = 0;
    bool bFirstLine = true, bOverflow = false;
    long nBytes = 0;
    int ch = next_char(fp);
    if (ch == 0xEF) {
        int c2 = next_char(fp), c3 = c2 == 0xBB ? next_char(fp) : EOF;
        if (c2 == 0xBB && c3 == 0xBF) found = 1;
        ch = found ? EOF : next_char(fp);
        if (!found) {
            clearerr(fp);
            fseek(fp, start, SEEK_SET);
            ch = next_char(fp);
        }
    }
    for (; !found && ch != EOF; ch = next_char(fp), ++nBytes) {
        if (ch != '\r' && ch != '\n') {
            if (n < sizeof text - 1) text[n++] = static_cast<char>(ch);
            else bOverflow = true;
            continue;
        }
        text[n] = '\0';
        // Level, tag and value, blanks and TABs around them.
        const char* p = text;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != '\0') {
            if (!bFirstLine && p[0] == '0' && !is_digit(p[1])) break;  // the next record
            bFirstLine = false;
            if (!bOverflow && p[0] == '1' && (p[1] == ' ' || p[1] == '\t')) {
                p += 2;
                while (*p == ' ' || *p == '\t') ++p;
                if (strncmp(p, "CHAR", 4) == 0 && (p[4] == ' ' || p[4] == '\t')) {
                    p += 5;
                    while (*p == ' ' || *p == '\t') ++p;
                    const char* e = p + strlen(p);
                    while (e > p && (e[-1] == ' ' || e[-1] == '\t')) --e;
                    found = e - p == 5 && strncasecmp(p, "UTF-8", 5) == 0 ? 1 : 0;
                }
            }
        }
        n = 0;
        bOverflow = false;
    }
    clearerr(fp);
    fseek(fp, start, SEEK_SET);
    return found;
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

// The verify functions proper work by the compiled rules as they stand;
// their public forms bring the rules up to date first.
// The checks of a level number that ged_get_level has read already (value,
// and p after it and its blank).
static char* verify_read_level(char* line, int16_t value, char* p, int16_t* level) {
    if (p == nullptr) return nullptr;
    // Where the rules allow no leading zeros, "01" is no level number.
    if (value != -1 && !gRead.bLeadingZeros && line[0] == '0' && is_digit(line[1]) && !go_on(280)) {
        if (level) *level = -1;
        return nullptr;
    }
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

static char* verify_level(char* line, int16_t* level) {
    int16_t value;
    char* p = ged_get_level(line, &value);
    if (p == nullptr) return nullptr;
    return verify_read_level(line, value, p, level);
}

// Set by verify_xref for an identifier (not a pointer): its characters up
// to the closing "@" were one run, with no whitespace among them.
static bool gbIdentifierRun = false;

static char* verify_xref(char* line, int16_t errorBase) {
    if (line == nullptr) return nullptr;
    unsigned char* p = reinterpret_cast<unsigned char*>(line);
    if (*p != '@') return line;
    const CompiledRules& r = gRead;
    const bool pointer = errorBase != 200;
    const uint8_t allowed = pointer ? kRulePointer : kRuleXref;
    bool bad = false;
    // The allowed characters in one run, then any others up to the end.
    for (++p; gRead.run[*p] & allowed; ++p) {}
    if (!pointer) gbIdentifierRun = *p == '@';
    for (; *p != '\0' && *p != '@'; ++p)
        if (!(rule_class(*p) & allowed)) bad = true;
    size_t count = static_cast<size_t>(p - reinterpret_cast<unsigned char*>(line));
    // An identifier may not be the version's null pointer.
    if (!pointer && r.bNullPointer && *p == '@' && ged_is_null_pointer(line, count + 1)) bad = true;
    if (bad && !go_on(static_cast<int16_t>(errorBase + 1))) return nullptr;
    if (*p == '\0' && !go_on(static_cast<int16_t>(errorBase + 5))) return nullptr;
    ++count;  // the closing at-sign, also where it is missing
    size_t most = static_cast<size_t>(pointer ? r.nMaxPointer : r.nMaxXref);
    if ((count < 3 || (most > 0 && count > most + 2)) &&
        !go_on(static_cast<int16_t>(errorBase + 2)))
        return nullptr;
    if (*p == '@') ++p;
    if (*p == ' ') ++p;
    return reinterpret_cast<char*>(p);
}

static char* verify_tag(char* line) {
    if (line == nullptr) return nullptr;
    unsigned char* p = reinterpret_cast<unsigned char*>(line);
    const CompiledRules& r = gRead;
    // Most tags are three or four characters long, each read once here; no
    // NUL being a tag character, no byte is read past the text's end.
    if (r.bShortTags && (rule_class(p[0]) & (kRuleTag | kRuleTagFirst)) == (kRuleTag | kRuleTagFirst) &&
        (rule_class(p[1]) & kRuleTag) && (rule_class(p[2]) & kRuleTag)) {
        if (p[3] == ' ' || p[3] == '\0') return reinterpret_cast<char*>(p + (p[3] == ' ' ? 4 : 3));
        if ((rule_class(p[3]) & kRuleTag) && (p[4] == ' ' || p[4] == '\0'))
            return reinterpret_cast<char*>(p + (p[4] == ' ' ? 5 : 4));
    }
    const uint8_t first = rule_class(*p);
    bool bad = *p != '\0' && *p != ' ' && !(first & kRuleTagFirst);
    for (;;) {
        while (rule_class(*p) & kRuleTag) ++p;
        if (*p == '\0' || *p == ' ') break;
        bad = true;
        ++p;
    }
    size_t count = static_cast<size_t>(p - reinterpret_cast<unsigned char*>(line));
    if (bad && !go_on(203)) return nullptr;
    // A prefix character alone (7.0's "_") is too short a tag.
    bool bPrefixAlone = count == 1 && (first & kRuleTagPrefix);
    if ((count < 1 || bPrefixAlone || (r.nMaxTag > 0 && count > static_cast<size_t>(r.nMaxTag))) &&
        !go_on(204))
        return nullptr;
    if (*p == ' ') ++p;
    return reinterpret_cast<char*>(p);
}

char* ged_verify_escape(char* line) {
    if (line == nullptr) return nullptr;
    unsigned char* p = reinterpret_cast<unsigned char*>(line);
    if (p[0] != '@' || p[1] != '#') return line;
    bool bad = false;
    for (p += 2;; ++p) {
        while (class_of(*p) & kEscape) ++p;
        if (*p == '\0' || *p == '@') break;
        bad = true;
    }
    size_t count = static_cast<size_t>(p - reinterpret_cast<unsigned char*>(line));
    if (bad && !go_on(295)) return nullptr;
    if (*p == '\0' && !go_on(293)) return nullptr;
    if (count > 23 && !go_on(294)) return nullptr;
    if (*p == '@') ++p;
    if (*p == ' ') ++p;
    return reinterpret_cast<char*>(p);
}

// Past the bytes from p on that the value's checks pass over: to the first
// byte of the value-stop class.
static inline unsigned char* pass_value_run(unsigned char* p) {
    while (!(rule_class(*p) & kRuleValueStop)) ++p;
    return p;
}

// The value's checks; the NUL the scan ended at (the end of the text, as
// strlen finds it), or null when the handler answered 0.
static char* verify_value_end(char* line) {
    if (line == nullptr) return nullptr;
    unsigned char* p = reinterpret_cast<unsigned char*>(line);
    const CompiledRules& r = gRead;
    if (r.bAtLeadingOnly && p[0] == '@' && p[1] == '@') {
        p += 2;  // the one escape; every later at-sign is a character
    } else if (p[0] == '@' && (p[1] != '#' || r.bAtLeadingOnly)) {
        char* after = verify_xref(line, 220);
        if (after == nullptr) return nullptr;
        p = reinterpret_cast<unsigned char*>(after);
        if (*p != '\0' && !go_on(292)) return nullptr;
    }
    bool bad = false;
    for (;;) {
        p = pass_value_run(p);
        unsigned char c = *p;
        if (c == '\0') break;
        if (c >= 0x80 && r.bUtf8) {
            uint32_t code;
            int n = decode_utf8(p, &code);
            if (n == 0 || code_banned_compiled(r, code)) bad = true;
            p += n > 0 ? n : 1;
        } else if (c != '@') {  // a banned byte
            bad = true;
            ++p;
        } else {
            if (p[1] == '@') {
                p += 2;
            } else if (p[1] == '#') {
                char* after = ged_verify_escape(reinterpret_cast<char*>(p));
                if (after == nullptr) return nullptr;
                p = reinterpret_cast<unsigned char*>(after);
            } else {
                if (!go_on(290)) return nullptr;
                ++p;
            }
        }
    }
    if (bad && !go_on(291)) return nullptr;
    return reinterpret_cast<char*>(p);
}

static int16_t verify_value(char* line) {
    if (line == nullptr) return 0;
    return verify_value_end(line) != nullptr ? 1 : 0;
}

char* ged_verify_level(char* line, int16_t* level) {
    rules();
    return verify_level(line, level);
}

char* ged_verify_xref(char* line, int16_t errorBase) {
    rules();
    return verify_xref(line, errorBase);
}

char* ged_verify_tag(char* line) {
    rules();
    return verify_tag(line);
}

int16_t ged_verify_value(char* line) {
    rules();
    return verify_value(line);
}

namespace {

// Past the further blanks of a separator whose one blank was passed over
// already (p stands after it), when text follows them; 298 is raised for
// the first such run of a line (*bRaised). Null when the handler answered 0.
char* pass_extra_blanks(char* p, bool* bRaised) {
    if (*p != ' ') return p;
    char* q = p;
    while (*q == ' ') ++q;
    if (*q == '\0') return p;  // nothing follows: no field to separate
    if (!*bRaised) {
        *bRaised = true;
        if (!go_on(298)) return nullptr;
    }
    return q;
}

// The checks of ged_verify_line after its length test, which the caller has
// made (the reader knows how long the line was), by the compiled rules,
// which the caller has brought up to date; and the fault of a line that the
// input ended before its CR or LF (296), raised with the line's own faults.
// Fields separated by more than one blank (298) are read as if one blank
// stood there.
// The reader has read the level number already (levelValue and afterLevel,
// from ged_get_level); *lpEnd is left at the end of the line's text.
// *lpTag is left at the tag, *lpAfterTag after it and the one blank after it.
// *lpSpread is set when further blanks after the identifier were passed
// over, the one case in which close_up_separators closes the text up.
[[gnu::flatten]] char* verify_read_fields(char* line, int16_t levelValue, char* afterLevel, bool tooLong, bool unterminated,
                         char** lpEnd, char** lpTag, char** lpAfterTag, bool* lpSpread) {
    *lpSpread = false;
    if (tooLong && !go_on(297)) return nullptr;
    if (unterminated) {
        ++gnRaised;
        ged_error(296, nullptr);  // the line is taken whatever the answer
    }
    int16_t level;
    bool bExtraBlanks = false;
    char* start = verify_read_level(line, levelValue, afterLevel, &level);
    if (start == nullptr) return nullptr;
    if (start != line && start[-1] == ' ') {
        start = pass_extra_blanks(start, &bExtraBlanks);
        if (start == nullptr) return nullptr;
    }
    char* p = verify_xref(start, 200);
    if (p == nullptr) return nullptr;
    if (p != start && p[-1] == ' ') {
        char* q = pass_extra_blanks(p, &bExtraBlanks);
        if (q == nullptr) return nullptr;
        *lpSpread = q != p;
        p = q;
    }
    *lpTag = p;
    p = verify_tag(p);
    if (p == nullptr) return nullptr;
    *lpAfterTag = p;
    char* end = verify_value_end(p);
    if (end == nullptr) return nullptr;
    *lpEnd = end;
    return start;
}

char* verify_fields(char* line, bool tooLong) {
    int16_t value;
    char* afterLevel = ged_get_level(line, &value);
    char* end;
    char* tag;
    char* afterTag;
    bool bSpread;
    return verify_read_fields(line, value, afterLevel, tooLong, false, &end, &tag, &afterTag, &bSpread);
}

// The node text of a verified line, from after its level number and the
// blanks after it: the blanks between its identifier and its tag become
// one, as verify_fields read them. The text after the tag is not touched.
// True when the text was closed up (and so is shorter).
bool close_up_separators(char* text) {
    if (*text != '@') return false;
    char* p = text + 1;
    while (*p != '\0' && *p != '@') ++p;
    if (*p != '@' || p[1] != ' ' || p[2] != ' ') return false;
    char* q = p + 2;
    while (*q == ' ') ++q;
    if (*q == '\0') return false;
    memmove(p + 2, q, strlen(q) + 1);
    return true;
}

// The fields of a node made of a line that raised no fault (with rules
// whose tags hold no whitespace, no separators closed up, and no
// whitespace within its identifier) are where verify_read_fields found
// them, as ged_note_fields would find them: the text begins with its
// identifier or its tag, the identifier ends at the first "@" after its
// first byte, the tag at a blank or the end, and the value begins after the
// whitespace there. Any other node has them found in its text. Where the
// rules allow no whitespace in an identifier, a line that raised no fault
// holds none there; nor does one whose identifier verify_xref passed over
// in one run (no handler having been called since, gbIdentifierRun is its
// own). Only other identifiers are looked at again.
void note_fields(NODE* nd, bool bPlain, const char* tag, const char* afterTag) {
    const char* line = nd->line;
    if (!bPlain || !gRead.bPlainFields) {
        ged_note_fields(nd);
        return;
    }
    if (line[0] == '@' && !gRead.bPlainXref && !gbIdentifierRun) {
        // The identifier and its one blank, if any, stand before the tag.
        const char* close = tag[-1] == ' ' ? tag - 2 : tag - 1;
        for (const char* p = line + 1; p < close; ++p)
            if (is_white(*p)) {
                ged_note_fields(nd);
                return;
            }
    }
    const char* tagEnd = afterTag[-1] == ' ' ? afterTag - 1 : afterTag;
    const char* value = afterTag;  // past the blank at tagEnd, if there is one
    while (is_white(*value)) ++value;
    size_t tagAt = static_cast<size_t>(tag - line), tagLength = static_cast<size_t>(tagEnd - tag);
    size_t valueAt = static_cast<size_t>(value - line);
    if ((tagAt | tagLength) > UINT8_MAX || valueAt > UINT16_MAX) {
        ged_note_fields(nd);
        return;
    }
    nd->tagAt = static_cast<uint8_t>(tagAt);
    nd->tagLength = static_cast<uint8_t>(tagLength);
    nd->valueAt = static_cast<uint16_t>(valueAt);
    nd->flags = static_cast<uint16_t>(nd->flags | GED_NODE_FIELDS | (line[0] == '@' ? GED_NODE_XREF : 0));
}

} // namespace

char* ged_verify_line(char* line) {
    if (line == nullptr || *line == '\0') return nullptr;
    const CompiledRules& r = rules();
    size_t n = strlen(line);
    if (r.bUtf8) n = utf8_characters(line, n);
    return verify_fields(line, r.nMaxLine > 0 && n > static_cast<size_t>(r.nMaxLine));
}

GED_LINE_WATCH gedLineWatch = nullptr;

[[gnu::flatten]] int16_t ged_read_node(FILE* fp, int16_t startLevel, int16_t* status, NODE** node) {
    if (node) *node = nullptr;
    if (fp == nullptr || status == nullptr) return -10;
    *status = GED_READ_MORE;

    const CompiledRules& r = rules();
    long lineStart = gedLineWatch ? ftell(fp) : -1;
    if (gedLineWatch) gedLineWatch(fp, startLevel, nullptr, lineStart);

    // The plainest lines, from one look at their bytes.
    {
        NODE* nd = nullptr;
        int16_t level = read_masked_line(fp, startLevel, &nd);
        if (level != -2) {
            if (nd != nullptr) {
                if (node) *node = nd;
                if (gedLineWatch) gedLineWatch(fp, startLevel, nd, lineStart);
            }
            return level;
        }
    }

    const bool bUtf8 = measured_in_utf8(fp, r);
    const int keep = keep_for(bUtf8, r);

    // The common case, in the stream's buffer: a line that begins the next
    // record is left there, unread; any other is copied once, straight into
    // the room of its node, and verified there. The level number stays in
    // front of the node's text.
    const char* q;
    const char* next;
    size_t len;
    const size_t nMaxChars = bUtf8 && r.nMaxLine > 0 ? static_cast<size_t>(r.nMaxLine) : 0;
    if (find_line_in_buffer(fp, keep, nMaxChars, &q, &len, &next)) {
        int16_t levelValue;
        const char* afterLevel;
        if (is_digit(q[0]) && q[1] == ' ') {  // one digit and its blank, as ged_get_level reads them
            levelValue = static_cast<int16_t>(q[0] - '0');
            afterLevel = q + 2;
        } else {
            // The digits end within the line: its CR or LF follows it.
            afterLevel = ged_get_level(const_cast<char*>(q), &levelValue);
        }
        int16_t level = levelValue < 0 ? 0 : levelValue;
        if (level <= startLevel) return level;
        NODE* nd = ged_take_line_node(len);
        if (nd != nullptr) {
            char* buf = nd->line;
            // Where the node's room is len + 1 bytes rounded up to whole
            // words of eight (the pool's alignment a multiple of eight), and
            // as the buffer holds the line end and more after the line, a
            // short line is copied as up to four such words when they lie
            // in the buffer.
            if (GED_POOL_ALIGN % 8 == 0 && len < 32 && buffer_end(fp) - q >= 32) {
                memcpy(buf, q, 8);
                if (len >= 8) memcpy(buf + 8, q + 8, 8);
                if (len >= 16) memcpy(buf + 16, q + 16, 8);
                if (len >= 24) memcpy(buf + 24, q + 24, 8);
            } else {
                memcpy(buf, q, len);
            }
            buf[len] = '\0';
            consume_to(fp, next);
            char* end = nullptr;
            char* tag = nullptr;
            char* afterTag = nullptr;
            uint32_t nRaised = gnRaised;
            bool bSpread;
            char* text = verify_read_fields(buf, levelValue, buf + (afterLevel - q), false, false, &end, &tag,
                                            &afterTag, &bSpread);
            if (at_end(fp)) *status = text ? GED_READ_LAST : GED_READ_END;
            if (text != nullptr) {
                bool bClosed = bSpread && close_up_separators(text);
                size_t length = bClosed ? strlen(text) : static_cast<size_t>(end - text);
                nd->line = text;
                nd->length = static_cast<uint16_t>(length);
                note_fields(nd, !bClosed && nRaised == gnRaised, tag, afterTag);
                if (node) *node = nd;
                if (gedLineWatch) gedLineWatch(fp, startLevel, nd, lineStart);
            }
            return level;
        }
    }

    // A line that begins the next record is left unread, as above, when
    // its level number can be seen in the buffer.
    if (startLevel >= 0) {
        int16_t next = next_record_level(fp, startLevel, keep, r.nMaxLine);
        if (next >= 0) return next;
    }

    // Any other case, byte by byte.
    char lineArea[GED_LINE_BUFFER];
    char* line = keep < GED_LINE_BUFFER ? lineArea : achLongLine;
    int stored;
    LineFaults faults;
    long count = read_line(fp, status, line, &stored, keep, LineMeasure{r.nMaxLine, bUtf8}, false,
                           &faults);
    if (count <= 0) return -10;

    int16_t levelValue;
    char* afterLevel = ged_get_level(line, &levelValue);
    int16_t level = levelValue < 0 ? 0 : levelValue;

    if (level <= startLevel) {
        // The line begins the next record: give it back, from its leading
        // white space on, to be read again.
        give_back(fp, count);
        *status = GED_READ_MORE;
        return level;
    }

    // A line read is never nothing: one whose first byte is NUL is checked
    // (and reported) like any other instead of being passed over unseen.
    // Its own faults are raised here, once: a line that ends a record is
    // read twice, and only this reading takes it.
    char* end = nullptr;
    char* tag = nullptr;
    char* afterTag = nullptr;
    bool bSpread;
    char* text = verify_read_fields(line, levelValue, afterLevel, faults.bTooLong, faults.bUnterminated, &end, &tag,
                                    &afterTag, &bSpread);
    if (at_end(fp)) *status = text ? GED_READ_LAST : GED_READ_END;
    if (text != nullptr) {
        size_t length = close_up_separators(text) ? strlen(text) : static_cast<size_t>(end - text);
        NODE* nd = ged_copy_line_node(text, length);
        if (nd != nullptr && faults.bTooLong) nd->flags |= GED_NODE_CUT;
        ged_note_fields(nd);
        if (node) *node = nd;
        if (gedLineWatch && nd) gedLineWatch(fp, startLevel, nd, lineStart);
    }
    return level;
}

// ged_connect_child(parent, nd, -1) and ged_connect_sibling(at, nd, -1)
// where the reader appends: a parent without children, a last sibling, a
// line of its own (or none). Anything else is left to those two.
static inline NODE* append_child(NODE* parent, NODE* nd) {
    if (parent == nullptr || parent->child != nullptr || (nd != nullptr && nd->sibling != nullptr))
        return ged_connect_child(parent, nd, -1);
    parent->child = nd;
    if (nd != nullptr) nd->parent = parent;
    return nd;
}

static inline NODE* append_sibling(NODE* at, NODE* nd) {
    if (at->sibling != nullptr || (nd != nullptr && nd->sibling != nullptr))
        return ged_connect_sibling(at, nd, -1);
    if (nd != nullptr) nd->parent = at->parent;
    at->sibling = nd;
    return nd;
}

[[gnu::flatten]] NODE* ged_read_nodetree(FILE* fp, int16_t* status) {
    if (fp == nullptr || status == nullptr) return nullptr;

    NODE* root = nullptr;
    int16_t recordLevel = ged_read_node(fp, -1, status, &root);
    if (recordLevel == -10) return nullptr;

    NODE* current = root;
    int previous = recordLevel;
    while (*status != GED_READ_LAST && *status != GED_READ_END) {
        NODE* nd = nullptr;
        int16_t level = -2;
        if (gedLineWatch == nullptr && masked_stream(fp)) {
            // Masked lines one after another, as ged_read_node would read
            // them, the stream's state looked at once for them all; the
            // first line they do not take is read below.
            *status = GED_READ_MORE;
            while ((level = masked_line(fp, recordLevel, &nd)) > recordLevel && level <= previous + 1) {
                // nd is a new node, of no chain: the current line's first
                // child, or the next sibling of it or an ancestor.
                if (level == previous + 1 && current != nullptr && current->child == nullptr) {
                    current->child = nd;
                    nd->parent = current;
                    current = nd;
                } else if (level == previous + 1) {
                    current = append_child(current, nd);
                } else {
                    for (int up = previous - level; up > 0 && current != nullptr; --up)
                        current = ged_get_parent(current);
                    if (current != nullptr && current->sibling == nullptr) {
                        nd->parent = current->parent;
                        current->sibling = nd;
                        current = nd;
                    } else {
                        current = current != nullptr ? append_sibling(current, nd) : nullptr;
                    }
                }
                previous = level;
                nd = nullptr;
            }
        }
        if (level == -2) level = ged_read_node(fp, recordLevel, status, &nd);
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
            current = append_child(current, nd);
        } else {
            for (int up = previous - level; up > 0 && current != nullptr; --up)
                current = ged_get_parent(current);
            current = current != nullptr ? append_sibling(current, nd) : nullptr;
        }
        // A line that failed verification leaves no current line, so the
        // lines after it in the record are left out as well.
        previous = level;
    }
    return root;
}
