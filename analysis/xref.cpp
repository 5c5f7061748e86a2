// Cross-reference capture and checks (see xref.h).
//
// Family pass: the family work file is sorted on both identifier fields (the
// family, then the individual, 46 characters, case-folded and stable), so
// that the records of one family form one batch and, within it, the records
// of one individual one group. A consistent link is a group of two: the
// family's HUSB, WIFE or CHIL line and the individual's FAMS or FAMC line.
//
// Pointer pass: the pointer work file is sorted on its first 35 characters
// (identifier, type letter, start of the holder), so that an identifier's
// definitions ("C") come before the pointers to it ("P").
//
// Every finding is one line of the error file and one count.
#include "analysis/xref.h"

#include <cstdlib>
#include <cstring>

#include "analysis/counters.h"
#include "analysis/dialect.h"
#include "analysis/findings.h"
#include "app/platform.h"
#include "app/workfiles.h"
#include "ged/gedask.h"
#include "ged/gednode.h"
#include "ged/gedtree.h"
#include "sort/sort.h"

namespace {

constexpr int kFieldSize = 23;        // identifier field of a work record
constexpr int16_t kIdLimit = 23;      // identifiers: at most 22 characters
constexpr int16_t kTagLimit = 255;    // a line's tag
constexpr int16_t kFamilyKey = 46;    // both identifier fields of a family record
constexpr int16_t kPointerKey = 35;   // identifier, type and start of the holder
constexpr size_t kBatchStart = 120;   // family records a batch holds before it grows

const char* const kErrorFileName = "_gedfxrf.txt";

// Set when a capture hook could not write its record (no file, or a failed
// write); the pass that reads the file then reports failure.
bool bFamilyWriteError = false;
bool bPointerWriteError = false;

// The SEX line found under ndSexParent, so that a record with many FAMC or
// FAMS lines is searched for it once, not once per line. Valid for the
// record being walked only: forget_record_sex drops it between records.
NODE* ndSexParent = nullptr;
NODE* ndSexFound = nullptr;

// The family batch, kept for the whole run; it grows when a family has more
// records than it holds, so that a family is always examined whole.
FAMILY_POINTER_RECORD* prSort = nullptr;
size_t nBatchCapacity = 0;

// An identifier field as a terminated text; the field may be full (no zero
// byte) whatever the file held.
struct FieldText {
    char sz[kFieldSize + 1];
};

FieldText field_text(const char* lpField) {
    FieldText t;
    size_t n = strnlen(lpField, kFieldSize);
    std::memcpy(t.sz, lpField, n);
    t.sz[n] = '\0';
    return t;
}

bool same_id(const char* lpField1, const char* lpField2) {
    return std::strncmp(lpField1, lpField2, kFieldSize) == 0;
}

// An identifier text into a blank-padded field.
void put_field(char* lpField, const char* lpText) {
    std::memset(lpField, ' ', kFieldSize);
    size_t n = strnlen(lpText, kFieldSize);
    std::memcpy(lpField, lpText, n);
}

// Trailing blanks of a field become zero bytes.
void strip_field(char* lpField) {
    for (int i = kFieldSize - 1; i >= 0 && lpField[i] == ' '; i--) lpField[i] = '\0';
}

void next_progress(int32_t* pcnt) {
    if (*pcnt % 10 == 0) std::fprintf(stderr, "%ld          \r", static_cast<long>(*pcnt));
    *pcnt = *pcnt == INT32_MAX ? 0 : *pcnt + 1;
}

// Writes and counts one finding; prAbout is the family batch's record of
// the line it concerns (null: the pointer record read last).
void finding(FILE* fpErr, const char* lpFormat, const char* lpText1, const char* lpText2 = "",
             const FAMILY_POINTER_RECORD* prAbout = nullptr) {
    std::fprintf(fpErr, lpFormat, lpText1, lpText2);
    increment_xref_error_count();
    if (findings_active()) prAbout ? findings_add_family((size_t)(prAbout - prSort), lpFormat, lpText1, lpText2) : findings_add_pointer(lpFormat, lpText1, lpText2);
}

// 1 when the stream holds everything written to it so far.
bool flushed(FILE* fp) { return fp != nullptr && std::fflush(fp) == 0 && !std::ferror(fp); }

struct RoleLetter {
    const char* lpTag;
    char chRole;
};

// Record type letters: of a record definition by its tag, of a pointer by
// its line's tag (FAMC below level 1 only, checked by the caller).
constexpr RoleLetter aDefinitionRoles[] = {
    {"SUBN", 'N'}, {"SUBM", 'M'}, {"INDI", 'I'}, {"FAM", 'F'},
    {"OBJE", 'O'}, {"NOTE", 'T'}, {"SOUR", 'S'}, {"REPO", 'R'}, {"SNOTE", 'T'},
};
constexpr RoleLetter aPointerRoles[] = {
    {"SUBN", 'N'}, {"SUBM", 'M'}, {"ANCI", 'M'}, {"DESI", 'M'}, {"ASSO", 'I'}, {"ALIA", 'I'},
    {"FAMC", 'F'}, {"OBJE", 'O'}, {"NOTE", 'T'}, {"SOUR", 'S'}, {"REPO", 'R'}, {"SNOTE", 'T'},
};
// A GEDCOM 7 extension record (0 @U1@ _USER), which standard structures may
// point to.
constexpr char kExtensionRole = 'X';

template <size_t N>
char role_of(const RoleLetter (&aRoles)[N], const char* lpTag) {
    for (const RoleLetter& r : aRoles)
        if (std::strcmp(r.lpTag, lpTag) == 0) return r.chRole;
    return '\0';
}

bool grow_batch(size_t nNeeded) {
    if (nNeeded <= nBatchCapacity) return true;
    size_t nNew = nBatchCapacity == 0 ? kBatchStart : nBatchCapacity;
    while (nNew < nNeeded) nNew *= 2;
    void* p = std::realloc(prSort, nNew * sizeof(FAMILY_POINTER_RECORD));
    if (p == nullptr) return false;
    prSort = static_cast<FAMILY_POINTER_RECORD*>(p);
    nBatchCapacity = nNew;
    return true;
}

// The findings of one family: prSort[0..nBatch-1], all with the same family
// identifier, in sorted order.
void examine_family(FILE* fpErr, size_t nBatch, int32_t* pcnt) {
    bool bHaveHusband = false;
    bool bHaveWife = false;
    FieldText family = field_text(prSort[0].szXref);
    size_t x = 0;
    while (x < nBatch) {
        size_t nIndividualRecords = 1;
        while (x + nIndividualRecords < nBatch &&
               same_id(prSort[x + nIndividualRecords].szPointer, prSort[x].szPointer))
            nIndividualRecords++;
        size_t nFamilyReferences = 0;
        size_t nIndividualReferences = 0;
        const FAMILY_POINTER_RECORD* prFamily = nullptr;      // first family-side record
        const FAMILY_POINTER_RECORD* prIndividual = nullptr;  // first individual-side record
        const FAMILY_POINTER_RECORD* prSecondFamily = nullptr;  // second family-side record
        for (size_t i = x; i < x + nIndividualRecords; i++) {
            if (prSort[i].chType == 'F') {
                if (nFamilyReferences == 1) prSecondFamily = &prSort[i];
                if (nFamilyReferences++ == 0) prFamily = &prSort[i];
            } else {
                if (nIndividualReferences++ == 0) prIndividual = &prSort[i];
            }
        }
        FieldText individual = field_text(prSort[x].szPointer);
        if (nIndividualRecords == 1) {
            if (nFamilyReferences > nIndividualReferences)
                finding(fpErr, "FAM:  INDI @%s@ was in, but didn't point to FAM @%s@.\n", individual.sz, family.sz, prFamily);
            else
                finding(fpErr, "INDI: INDI @%s@ pointed to, but was not in  FAM @%s@.\n", individual.sz, family.sz, prIndividual);
        }
        if (nIndividualRecords > 2 && nFamilyReferences >= nIndividualReferences)
            finding(fpErr, "Multiple references from family %s to individual %s.\n", family.sz, individual.sz, prSecondFamily);
        if (prFamily != nullptr) {
            char chRole = prFamily->chRole;
            if (chRole == 'H' && bHaveHusband) {
                finding(fpErr, "More than one husband in family %s\n", family.sz, "", prFamily);
            } else if (chRole == 'W' && bHaveWife) {
                finding(fpErr, "More than one wife in family %s\n", family.sz, "", prFamily);
            } else if (chRole == 'H') {
                bHaveHusband = true;
                // GEDCOM 7 lets either partner be of any sex.
                if (prIndividual != nullptr && prIndividual->chSex != 'M' && !dialect_is_gedcom7())
                    finding(fpErr, "FAM @%s@ contains HUSB who isn't male.\n", family.sz, "", prFamily);
            } else if (chRole == 'W') {
                bHaveWife = true;
                if (prIndividual != nullptr && prIndividual->chSex != 'F' && !dialect_is_gedcom7())
                    finding(fpErr, "FAM @%s@ contains WIFE who isn't female.\n", family.sz, "", prFamily);
            }
        }
        x += nIndividualRecords;
        next_progress(pcnt);
    }
}

}  // namespace

// ---- Capture ----------------------------------------------------------------

void reset_xref_capture(void)
{
    bFamilyWriteError = false;
    bPointerWriteError = false;
    forget_record_sex();
}

void forget_record_sex(void)
{
    ndSexParent = nullptr;
    ndSexFound = nullptr;
}

int16_t store_family_xref(InternalNode* ndData, InternalNode* ndGrammar) {
    (void)ndGrammar;
    FAMILY_POINTER_RECORD fpr;
    std::memset(&fpr, 0, sizeof fpr);
    fpr.chTerminator = '\n';
    char szTag[kTagLimit];
    if (ged_get_tag_with_null(ndData, szTag, kTagLimit) == nullptr) return 0;
    char szFamily[kIdLimit];
    char szIndividual[kIdLimit];
    if (std::strcmp(szTag, "FAMC") == 0 || std::strcmp(szTag, "FAMS") == 0) {
        ged_get_ptr_with_null(ndData, szFamily, kIdLimit);
        if (ged_get_xref_with_null(ged_get_root(ndData), szIndividual, kIdLimit) == nullptr) szIndividual[0] = '\0';
        fpr.chType = szTag[3];
        fpr.chRole = ' ';
        NODE* ndParent = ged_get_parent(ndData);
        if (ndParent != ndSexParent || ndParent == nullptr) {
            ndSexParent = ndParent;
            ndSexFound = ged_ask_string(ndParent, "SEX", 1);
        }
        NODE* ndSex = ndSexFound;
        const char* lpSex = ndSex != nullptr ? ged_get_value(ndSex) : nullptr;
        fpr.chSex = lpSex != nullptr && lpSex[0] != '\0' ? lpSex[0] : ' ';
    } else if (std::strcmp(szTag, "HUSB") == 0 || std::strcmp(szTag, "WIFE") == 0 || std::strcmp(szTag, "CHIL") == 0) {
        if (ged_get_xref_with_null(ged_get_root(ndData), szFamily, kIdLimit) == nullptr) szFamily[0] = '\0';
        ged_get_ptr_with_null(ndData, szIndividual, kIdLimit);
        fpr.chType = 'F';
        fpr.chRole = szTag[0];
        fpr.chSex = ' ';
    } else {
        return 0;
    }
    // @VOID@ points to nothing: no link to check.
    if (dialect_is_null_pointer(szFamily) || dialect_is_null_pointer(szIndividual)) return 0;
    put_field(fpr.szXref, szFamily);
    put_field(fpr.szPointer, szIndividual);
    if (findings_active()) findings_xref_written(FINDINGS_FAMILY_LINKS, &fpr, sizeof fpr, ndData);
    FILE* fp = get_xref_file_handle();
    if (fp == nullptr || std::fwrite(&fpr, 1, sizeof fpr, fp) != sizeof fpr) bFamilyWriteError = true;
    return 0;
}

int16_t store_xref(InternalNode* ndData, InternalNode* ndGrammar) {
    (void)ndGrammar;
    POINTER_RECORD pr;
    std::memset(&pr, 0, sizeof pr);
    pr.chTerminator = '\n';
    char szTag[kTagLimit];
    if (ged_get_tag_with_null(ndData, szTag, kTagLimit) == nullptr) return 0;
    char szXref[kIdLimit] = "";
    char szHolder[kIdLimit] = "";
    NODE* ndParent = ged_get_parent(ndData);
    if (ndParent == nullptr) {
        if (ged_get_xref_with_null(ndData, szXref, kIdLimit) == nullptr) szXref[0] = '\0';
        pr.chType = 'C';
        pr.chRole = role_of(aDefinitionRoles, szTag);
        if (dialect_is_gedcom7()) {
            // A GEDCOM 7 record may have no identifier: nothing can point to it.
            if (szXref[0] == '\0') return 0;
            if (pr.chRole == '\0' && szTag[0] == '_') pr.chRole = kExtensionRole;
        }
    } else {
        NODE* ndRoot = ged_get_root(ndData);
        if (ged_get_xref_with_null(ndRoot, szHolder, kIdLimit) == nullptr) szHolder[0] = '\0';
        if (szHolder[0] == '\0' && ged_get_tag_with_null(ndRoot, szHolder, kIdLimit) == nullptr)
            szHolder[0] = '\0';
        ged_get_ptr_with_null(ndData, szXref, kIdLimit);
        if (szXref[0] == '\0') return 0;  // not a pointer (a NOTE with text, say)
        if (dialect_is_null_pointer(szXref)) return 0;  // @VOID@ points to nothing
        pr.chType = 'P';
        bool bBelowLevel1 = ged_get_parent(ndParent) != nullptr;
        pr.chRole = std::strcmp(szTag, "FAMC") == 0 && !bBelowLevel1 ? '\0' : role_of(aPointerRoles, szTag);
    }
    if (pr.chRole == '\0') return 0;
    put_field(pr.szXref, szXref);
    put_field(pr.szPointer, szHolder);
    if (findings_active()) findings_xref_written(FINDINGS_POINTERS, &pr, sizeof pr, ndData);
    FILE* fp = get_xref_file2_handle();
    if (fp == nullptr || std::fwrite(&pr, 1, sizeof pr, fp) != sizeof pr) bPointerWriteError = true;
    return 0;
}

// ---- Reading ----------------------------------------------------------------

int16_t read_family_pointer_record(FAMILY_POINTER_RECORD* fpr, FILE* fp) {
    if (fpr == nullptr) return -1;
    std::memset(fpr, 0, sizeof *fpr);
    if (fp == nullptr || std::fread(fpr, 1, sizeof *fpr, fp) != sizeof *fpr) return -1;
    if (findings_active()) findings_xref_read(FINDINGS_FAMILY_LINKS, fpr, sizeof *fpr);
    strip_field(fpr->szXref);
    strip_field(fpr->szPointer);
    return 0;
}

int16_t read_pointer_record(POINTER_RECORD* pr, FILE* fp) {
    if (pr == nullptr) return -1;
    std::memset(pr, 0, sizeof *pr);
    if (fp == nullptr || std::fread(pr, 1, sizeof *pr, fp) != sizeof *pr) return -1;
    if (findings_active()) findings_xref_read(FINDINGS_POINTERS, pr, sizeof *pr);
    strip_field(pr->szXref);
    strip_field(pr->szPointer);
    return 0;
}

namespace {

// ---- Identifiers that differ only in letter case --------------------------------
//
// Identifiers are case-sensitive: @F1@ and @f1@ are two records. The sorts
// order keys case-folded, which leaves the records of two such identifiers
// interleaved, while the passes group records by exact comparison. So when
// a sorted file holds such identifiers, it is sorted again with the exact
// identifier as the tie-break of each folded identifier field: the order is
// the folded one wherever no two identifiers fold alike, and the records of
// one identifier are always neighbours.

// Folded comparison of at most n bytes, letters A to Z as a to z (as the
// sort folds them); a zero byte ends a text.
int fold_compare(const char* lp1, const char* lp2, size_t n) {
    for (size_t i = 0; i < n; i++) {
        int c1 = static_cast<unsigned char>(lp1[i]), c2 = static_cast<unsigned char>(lp2[i]);
        if (c1 >= 'A' && c1 <= 'Z') c1 += 'a' - 'A';
        if (c2 >= 'A' && c2 <= 'Z') c2 += 'a' - 'A';
        if (c1 != c2) return c1 - c2;
        if (c1 == 0) return 0;
    }
    return 0;
}

int16_t sign_of(int n) { return static_cast<int16_t>(n < 0 ? -1 : (n > 0 ? 1 : 0)); }

// The first nFields identifier fields of two keys, each compared folded and
// then exactly, then nTail bytes more compared folded; a key that ends
// early (a zero byte) ends the comparison there.
int16_t compare_fields(const char* lpKey1, const char* lpKey2, size_t nFields, size_t nTail) {
    size_t n1 = strnlen(lpKey1, nFields * kFieldSize + nTail), n2 = strnlen(lpKey2, nFields * kFieldSize + nTail);
    for (size_t f = 0; f < nFields; f++) {
        size_t at = f * kFieldSize;
        if (at > n1 || at > n2) break;
        int r = fold_compare(lpKey1 + at, lpKey2 + at, kFieldSize);
        if (r == 0) r = std::strncmp(lpKey1 + at, lpKey2 + at, kFieldSize);
        if (r != 0) return sign_of(r);
        if (at + kFieldSize > n1 || at + kFieldSize > n2) return 0;
    }
    size_t at = nFields * kFieldSize;
    if (nTail == 0 || at > n1 || at > n2) return 0;
    return sign_of(fold_compare(lpKey1 + at, lpKey2 + at, nTail));
}

// Family key: family and individual, each folded with the exact identifier
// as tie-break.
int16_t compare_family_keys(const char* lpKey1, const char* lpKey2) {
    return compare_fields(lpKey1, lpKey2, 2, 0);
}

// Pointer key: the identifier, folded with the exact one as tie-break, then
// type and holder folded.
int16_t compare_pointer_keys(const char* lpKey1, const char* lpKey2) {
    return compare_fields(lpKey1, lpKey2, 1, static_cast<size_t>(kPointerKey) - kFieldSize);
}

// True when two neighbouring records of a sorted file, nRecord bytes each,
// have identifier fields (nFields of them, from the start) that fold alike
// but differ; reads the file from its start and leaves it there.
bool has_case_variants(FILE* fpSorted, size_t nRecord, size_t nFields) {
    char ab[2][64];
    std::rewind(fpSorted);
    bool bVariants = false;
    size_t nRead = 0;
    for (; !bVariants && std::fread(ab[nRead % 2], 1, nRecord, fpSorted) == nRecord; nRead++) {
        if (nRead == 0) continue;
        const char* lpPrevious = ab[(nRead + 1) % 2];
        const char* lpThis = ab[nRead % 2];
        for (size_t f = 0; f < nFields; f++) {
            const char* a = lpPrevious + f * kFieldSize;
            const char* b = lpThis + f * kFieldSize;
            if (fold_compare(a, b, kFieldSize) != 0) break;
            if (std::memcmp(a, b, kFieldSize) != 0) {
                bVariants = true;
                break;
            }
        }
    }
    std::clearerr(fpSorted);
    std::rewind(fpSorted);
    return bVariants;
}

// Sorts fpWork into fpSorted by the folded key and, when identifiers that
// differ only in case are among them, again with the exact tie-break.
// Returns what sort returns.
int16_t sort_by_identifier(FILE* fpWork, FILE* fpSorted, int16_t nKey, size_t nRecord, size_t nFields,
                           SORT_COMPARE fnTieBreak, SORT_PROGRESS fnProgress) {
    std::rewind(fpWork);
    if (sort(fpWork, fpSorted, nKey, 1, 0, 0, 0, 0, fnProgress, nullptr) != 1) return 0;
    if (std::fflush(fpSorted) != 0 || !has_case_variants(fpSorted, nRecord, nFields)) return 1;
    std::rewind(fpWork);
    return sort(fpWork, fpSorted, nKey, 0, 0, 0, 0, 0, nullptr, fnTieBreak);
}

static_assert(sizeof(FAMILY_POINTER_RECORD) <= 64 && sizeof(POINTER_RECORD) <= 64, "records fit the scan");

}  // namespace

void report_sort_progress(int32_t cnt) {
    if (cnt % 100 == 0) std::fprintf(stderr, "%ld          \r", static_cast<long>(cnt));
}

// ---- Analysis -----------------------------------------------------------------

int16_t analyze_family_cross_references(void) {
    int32_t cnt = 1;
    FILE* fpWork = get_xref_file_handle();
    FILE* fpSorted = get_sort_file_handle();
    bool bWriteError = bFamilyWriteError;
    bFamilyWriteError = false;
    if (fpWork == nullptr || fpSorted == nullptr || bWriteError || !flushed(fpWork)) return -1;
    if (sort_by_identifier(fpWork, fpSorted, kFamilyKey, sizeof(FAMILY_POINTER_RECORD), 2, compare_family_keys,
                           report_sort_progress) != 1)
        return -1;

    // The family records are sorted: the work file becomes the error file.
    set_xref_file_handle(nullptr);
    std::fclose(fpWork);
    FILE* fpErr = platform_open_work(kErrorFileName, 1);
    if (fpErr == nullptr) return -1;
    set_xref_file_handle(fpErr);
    std::rewind(fpSorted);

    FAMILY_POINTER_RECORD frNext;
    bool bHaveNext = read_family_pointer_record(&frNext, fpSorted) == 0;
    while (bHaveNext) {
        if (!grow_batch(1)) return -1;
        prSort[0] = frNext;
        if (findings_active()) findings_family_batch_begins();
        size_t nBatch = 1;
        while ((bHaveNext = read_family_pointer_record(&frNext, fpSorted) == 0) &&
               same_id(frNext.szXref, prSort[0].szXref)) {
            if (!grow_batch(nBatch + 1)) return -1;
            prSort[nBatch++] = frNext;
        }
        examine_family(fpErr, nBatch, &cnt);
    }
    if (std::ferror(fpSorted) || !flushed(fpErr)) return -1;
    return 0;
}

int16_t analyze_cross_references(void) {
    int32_t cnt = 1;
    FILE* fpWork = get_xref_file2_handle();
    FILE* fpSorted = get_sort_file2_handle();
    bool bWriteError = bPointerWriteError;
    bPointerWriteError = false;
    if (fpWork == nullptr || fpSorted == nullptr || bWriteError || !flushed(fpWork)) return -1;
    if (sort_by_identifier(fpWork, fpSorted, kPointerKey, sizeof(POINTER_RECORD), 1, compare_pointer_keys, nullptr) != 1)
        return -1;

    // Reopen the error file for update at its end: the pointer findings
    // follow the family findings.
    FILE* fpErr = set_xref_file_handle(nullptr);
    if (fpErr != nullptr && std::fclose(fpErr) != 0) return -1;
    fpErr = platform_open_work(kErrorFileName, 0);
    if (fpErr == nullptr) return -1;
    if (std::fseek(fpErr, 0, SEEK_END) != 0) {
        std::fclose(fpErr);
        return -1;
    }
    set_xref_file_handle(fpErr);
    std::rewind(fpSorted);

    POINTER_RECORD prPtr;
    bool bHave = read_pointer_record(&prPtr, fpSorted) == 0;
    while (bHave) {
        POINTER_RECORD prXref = prPtr;
        if (prXref.chType == 'P') {
            // No definition precedes it: every pointer to it is wrong.
            do {
                FieldText holder = field_text(prPtr.szPointer);
                FieldText target = field_text(prPtr.szXref);
                finding(fpErr, "Record %s incorrectly points to record %s.\n", holder.sz, target.sz);
                bHave = read_pointer_record(&prPtr, fpSorted) == 0;
            } while (bHave && same_id(prPtr.szXref, prXref.szXref));
        } else if (prXref.chType == 'C') {
            while ((bHave = read_pointer_record(&prPtr, fpSorted) == 0) && same_id(prPtr.szXref, prXref.szXref)) {
                if (prPtr.chType == 'C')
                    finding(fpErr, "Cross-reference %s has already been used.\n", field_text(prXref.szXref).sz);
            }
        } else {
            // Neither definition nor pointer: not a record this pass wrote.
            bHave = read_pointer_record(&prPtr, fpSorted) == 0;
        }
        next_progress(&cnt);
    }
    if (std::ferror(fpSorted) || !flushed(fpErr)) return -1;
    return 0;
}
