// Versions: the version a header declares (line ends, byte-order marks,
// two-byte text, look-alike VERS lines, headers without one), the table from
// version to grammar, the mismatch notice in both forms, and ZIP archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "ged/gedversion.h"
#include "tests/support/paths.h"

namespace {

// A temporary stream holding `text`, positioned at nStart.
FILE* stream_of(const std::string& text, long nStart = 0) {
    // tmpfile opens in binary update mode, so carriage returns and zero bytes reach the reader
    // unchanged. The file vanishes when closed, which makes each caller's fclose the only cleanup
    // needed.
    FILE* fp = tmpfile();
    // The length comes from size(), so the zero bytes in two-byte text are written too.
    fwrite(text.data(), 1, text.size(), fp);
    // C requires a reposition between writing and reading an update stream, so this seek matters
    // even when nStart is 0.
    fseek(fp, nStart, SEEK_SET);
    return fp;
}

// The text in two-byte characters of the given order.
std::string wide(const std::string& text, bool bBigEndian) {
    std::string out;
    for (char ch : text) {
        // The other byte is a constant zero, so only ASCII input gives valid two-byte text: "0"
        // becomes 00 30 in big-endian order and 30 00 in little-endian.
        if (bBigEndian) out += '\0';
        out += ch;
        if (!bBigEndian) out += '\0';
    }
    return out;
}

struct DeclaredCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* lpName;
    // A std::string rather than a char pointer, because two-byte cases contain zero bytes.
    std::string text;
    int nFound;
    const char* lpVersion;
};

// The plain TEST cases below share this name but do not use the fixture. The parameterised ones
// register as Headers/Declared, so Google Test does not see two kinds of test in one suite.
class Declared : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(Declared, ReadsHeadGedcVersAndLeavesTheStreamAtItsStart) {
    const DeclaredCase& c = GetParam();
    // Starting midway, at offset 5 for the 11-byte "truncated" case, shows that the function goes
    // back to the start by itself.
    FILE* fp = stream_of(c.text, static_cast<long>(c.text.size() / 2));
    // Left unset on purpose of the check: rows that expect "" need the function to write a
    // terminator even when it finds nothing.
    char szVersion[GED_VERSION_TEXT];
    EXPECT_EQ(ged_declared_version(fp, szVersion, sizeof szVersion), c.nFound);
    EXPECT_STREQ(szVersion, c.lpVersion);
    EXPECT_EQ(ftell(fp), 0L);
    // getc yields an unsigned value, so the cast is needed where char is signed: the first byte of
    // a UTF-8 mark is 239 from getc but -17 as a signed char. The mark must still be unread.
    EXPECT_EQ(getc(fp), static_cast<unsigned char>(c.text[0]));
    fclose(fp);
}

// The source's VERS 3.1 comes first, so a reader that took the first VERS line would report 3.1.
// The archive tests reuse this as ordinary text.
const std::string k551 = "0 HEAD\n1 SOUR X\n2 VERS 3.1\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n0 TRLR\n";

// Blanks around a version are dropped but the one inside "5.5 EL" stays, and an escape byte turns
// into a question mark. The UTF-8 mark is a separate literal because the hex escape would
// otherwise swallow the 0 of "0 HEAD".
INSTANTIATE_TEST_SUITE_P(
    Headers, Declared,
    ::testing::Values(
        DeclaredCase{"lf_sour_vers_first", k551, 1, "5.5.1"},
        DeclaredCase{"crlf", "0 HEAD\r\n1 GEDC\r\n2 VERS 5.5\r\n0 TRLR\r\n", 1, "5.5"},
        DeclaredCase{"cr", "0 HEAD\r1 GEDC\r2 VERS 7.0\r0 TRLR\r", 1, "7.0"},
        DeclaredCase{"utf8_bom", "\xEF\xBB\xBF" "0 HEAD\n1 GEDC\n2 VERS 7.0\n", 1, "7.0"},
        DeclaredCase{"utf16le_bom", "\xFF\xFE" + wide("0 HEAD\n1 GEDC\n2 VERS 5.5.1\n", false), 1, "5.5.1"},
        DeclaredCase{"utf16be", wide("0 HEAD\r\n1 GEDC\r\n2 VERS 5.5\r\n", true), 1, "5.5"},
        DeclaredCase{"blanks_and_indent", "0 HEAD\n  1 GEDC\n    2 VERS   5.5 EL  \n", 1, "5.5 EL"},
        DeclaredCase{"control_characters_masked", "0 HEAD\n1 GEDC\n2 VERS 5.5\x1b[1m\n", 1, "5.5?[1m"},
        DeclaredCase{"cut_to_fit", "0 HEAD\n1 GEDC\n2 VERS " + std::string(100, '9') + "\n", 1,
                     "9999999999999999999999999999999"},
        // Only GEDC's own VERS counts: not the source's, not one deeper, not
        // one after GEDC ended, not one beyond the header.
        DeclaredCase{"gedc_without_vers", "0 HEAD\n1 GEDC\n2 FORM LINEAGE-LINKED\n1 SOUR X\n2 VERS 5.5.1\n", 0, ""},
        DeclaredCase{"vers_too_deep", "0 HEAD\n1 GEDC\n2 FORM L\n3 VERS 5.5\n", 0, ""},
        DeclaredCase{"vers_beyond_header", "0 HEAD\n1 SOUR X\n0 @S1@ SUBM\n1 GEDC\n2 VERS 5.5\n", 0, ""},
        DeclaredCase{"empty_vers", "0 HEAD\n1 GEDC\n2 VERS \n0 TRLR\n", 0, ""},
        DeclaredCase{"not_a_header_first", "0 @I1@ INDI\n1 GEDC\n2 VERS 5.5\n", 0, ""},
        DeclaredCase{"no_level", "HEAD\n1 GEDC\n2 VERS 5.5\n", 0, ""},
        DeclaredCase{"truncated", "0 HEAD\n1 GE", 0, ""},
        DeclaredCase{"one_byte", "0", 0, ""}),
    [](const ::testing::TestParamInfo<DeclaredCase>& info) { return std::string(info.param.lpName); });

// Bytes taken from a pipe cannot be returned by seeking, so the function has to refuse before
// reading.
TEST(Declared, StreamsThatCannotBeRepositionedAreNotRead) {
    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    FILE* fpWrite = fdopen(aPipe[1], "w");
    FILE* fpRead = fdopen(aPipe[0], "r");
    // These 27 bytes fit in the pipe's buffer, so writing does not block although nobody is
    // reading yet.
    fputs("0 HEAD\n1 GEDC\n2 VERS 5.5.1\n", fpWrite);
    // Closing flushes the text into the pipe; without it the getc below would wait for data.
    fclose(fpWrite);
    // The "x" makes a cleared buffer distinguishable from an untouched one.
    char szVersion[GED_VERSION_TEXT] = "x";
    EXPECT_EQ(ged_declared_version(fpRead, szVersion, sizeof szVersion), 0);
    EXPECT_STREQ(szVersion, "");
    EXPECT_EQ(getc(fpRead), '0');  // nothing was consumed
    fclose(fpRead);
    EXPECT_EQ(ged_declared_version(nullptr, szVersion, sizeof szVersion), 0);
}

TEST(Declared, AHugeHeaderIsReadOnlyToTheScanLimit) {
    // The note's text alone is as long as the limit, and 14 bytes precede it, so the GEDC line
    // starts past the limit.
    std::string text = "0 HEAD\n1 NOTE " + std::string(GED_VERSION_SCAN_LIMIT, 'x') +
                       "\n1 GEDC\n2 VERS 5.5.1\n";
    FILE* fp = stream_of(text);
    char szVersion[GED_VERSION_TEXT];
    // Reaching the limit gives the same answer as a header that declares no version.
    EXPECT_EQ(ged_declared_version(fp, szVersion, sizeof szVersion), 0);
    fclose(fp);
}

// The two lookups differ for unknown versions: one returns null, the other falls back to
// ged55.gmr. Near misses matter here: "5.5.10" must not match as 5.5.1, nor "70" as 7, though a
// trailing dot in "5.5.1." is accepted.
TEST(Table, EachVersionToItsGrammar) {
    struct {
        const char* lpVersion;
        const char* lpChecking;  // null: no shipped grammar checks it
        const char* lpFor;
    } aCases[] = {
        {"5.5", "ged55.gmr", "ged55.gmr"},       {"5.5 EL", "ged55.gmr", "ged55.gmr"},
        {"5.5.1", "ged551.gmr", "ged551.gmr"},   {"5.5.5", "ged551.gmr", "ged551.gmr"},
        {"5.5.1.", "ged551.gmr", "ged551.gmr"},  {"7.0", "ged70.gmr", "ged70.gmr"},
        {"7.0.14", "ged70.gmr", "ged70.gmr"},    {"7.1", "ged70.gmr", "ged70.gmr"},
        {"7", "ged70.gmr", "ged70.gmr"},         {"5.5.0", nullptr, "ged55.gmr"},
        {"5.6", nullptr, "ged55.gmr"},           {"4.0", nullptr, "ged55.gmr"},
        {"70", nullptr, "ged55.gmr"},            {"7..0", nullptr, "ged55.gmr"},
        {"5.5.10", nullptr, "ged55.gmr"},        {"abc", nullptr, "ged55.gmr"},
        {"", nullptr, "ged55.gmr"},
    };
    for (const auto& c : aCases) {
        const char* lpChecking = ged_grammar_checking_version(c.lpVersion);
        // EXPECT_EQ on char pointers compares addresses, which suits null only; names need
        // EXPECT_STREQ.
        if (c.lpChecking == nullptr) EXPECT_EQ(lpChecking, nullptr) << c.lpVersion;
        else EXPECT_STREQ(lpChecking, c.lpChecking) << c.lpVersion;
        EXPECT_STREQ(ged_grammar_for_version(c.lpVersion), c.lpFor) << c.lpVersion;
    }
    EXPECT_EQ(ged_grammar_checking_version(nullptr), nullptr);
    EXPECT_STREQ(ged_grammar_for_version(nullptr), "ged55.gmr");
}

// A notice depends on the grammars, not on equal version text: 5.5.5 under a 5.5.1 signature is
// silent because both lead to ged551.gmr. For 4.0 the fallback grammar is not offered, since it
// does not check that version.
TEST(Notice, OnlyWhenAVersionGrammarIsNotTheOneTheTablePicks) {
    struct {
        const char* lpDeclared;
        const char* lpSignature;
        const char* lpConsole;  // "" for no notice
    } aCases[] = {
        {"5.5.1", "GEDCOM 5.5", "\tThe file declares GEDCOM 5.5.1; ged551.gmr checks that version.\n"},
        {"5.5", "GEDCOM 5.5.1", "\tThe file declares GEDCOM 5.5; ged55.gmr checks that version.\n"},
        {"7.0", "GEDCOM 5.5", "\tThe file declares GEDCOM 7.0; ged70.gmr checks that version.\n"},
        {"4.0", "GEDCOM 5.5", "\tThe file declares GEDCOM 4.0; no shipped grammar checks that version.\n"},
        {"5.5.1", "GEDCOM 5.5.1", ""},
        {"5.5.5", "GEDCOM 5.5.1", ""},   // the table's grammar for 5.5.5
        {"7.0.14", "GEDCOM 7.0", ""},
        {"5.6", "GEDCOM 5.6", ""},       // a grammar of one's own for that very version
        {"5.5 EL", "GEDCOM 5.5", ""},
        {nullptr, "GEDCOM 5.5", ""},     // the file declares nothing
        {"", "GEDCOM 5.5", ""},
        {"5.5.1", "TEST GRAMMAR 1", ""}, // the signature names no version
        {"5.5.1", "GEDCOM", ""},
        {"5.5.1", "GEDCOMX 5.5", ""},
        {"5.5.1", nullptr, ""},
    };
    for (const auto& c : aCases) {
        char szText[200] = "x";
        int16_t nNotice = ged_version_notice(c.lpDeclared, c.lpSignature, GED_NOTICE_CONSOLE,
                                             szText, sizeof szText);
        // Some rows hold null pointers; Google Test's message stream prints those as (null).
        EXPECT_EQ(nNotice, c.lpConsole[0] != '\0' ? 1 : 0) << c.lpDeclared << " / " << c.lpSignature;
        EXPECT_STREQ(szText, c.lpConsole);
    }
}

TEST(Notice, ReportFormIsInCapitalsButForTheGrammarName) {
    char szText[200];
    // ASSERT rather than EXPECT, because szText is unset and must not be compared if no notice was
    // written.
    ASSERT_EQ(ged_version_notice("5.5.1", "GEDCOM 5.5", GED_NOTICE_REPORT, szText, sizeof szText), 1);
    EXPECT_STREQ(szText, "\tNOTE: THE FILE DECLARES GEDCOM 5.5.1; ged551.gmr CHECKS THAT VERSION.\n");
    ASSERT_EQ(ged_version_notice("5.3", "GEDCOM 5.5.1", GED_NOTICE_REPORT, szText, sizeof szText), 1);
    EXPECT_STREQ(szText,
                 "\tNOTE: THE FILE DECLARES GEDCOM 5.3; NO SHIPPED GRAMMAR CHECKS THAT VERSION.\n");
}

// A GEDZIP is recognised by an entry at the archive's root, wherever it stands in the order of
// entries.
TEST(Archive, GedzipAndOtherZipFilesAreToldFromText) {
    struct {
        const char* lpFile;
        int nKind;
    } aCases[] = {
        {"gedzip.gdz", GED_ARCHIVE_GEDZIP},
        {"gedzip-media-first.gdz", GED_ARCHIVE_GEDZIP},  // found in the directory
        {"document.zip", GED_ARCHIVE_ZIP},
        {"nested-gedcom.zip", GED_ARCHIVE_ZIP},          // not at the archive's root
    };
    for (const auto& c : aCases) {
        std::string path = testsupport::tests_dir() + "/ged/fixtures/version/" + c.lpFile;
        FILE* fp = fopen(path.c_str(), "rb");
        // Stops the test here, as the calls below need an open stream.
        ASSERT_NE(fp, nullptr) << path;
        EXPECT_EQ(ged_archive_kind(fp), c.nKind) << c.lpFile;
        EXPECT_EQ(ftell(fp), 0L);
        fclose(fp);
    }
}

TEST(Archive, DamagedArchivesAndTextFiles) {
    // The damaged rows are cut from this good archive, so they depend on its layout: its first 60
    // bytes must cover the first entry's name, and its last 6 must begin with the directory
    // offset.
    std::string zip = testsupport::read_file(testsupport::tests_dir() +
                                             "/ged/fixtures/version/gedzip.gdz");
    struct {
        const char* lpName;
        // The explicit length of 6 in the wrong-offset row keeps its two trailing zero bytes,
        // which a plain literal would lose. That row's offset reads as 0x7fffffff in little-endian
        // order.
        std::string bytes;
        int nKind;
    } aCases[] = {
        {"text", k551, GED_ARCHIVE_NONE},
        {"empty", "", GED_ARCHIVE_NONE},
        {"signature_only", "PK\3\4", GED_ARCHIVE_ZIP},
        // Without its directory the first entry's own header still names it.
        {"directory_cut_off", zip.substr(0, 60), GED_ARCHIVE_GEDZIP},
        // A directory pointing past the file's end.
        {"directory_offset_wrong", zip.substr(0, zip.size() - 6) + std::string("\xff\xff\xff\x7f\0\0", 6),
         GED_ARCHIVE_GEDZIP},
        {"pk_but_not_zip", "PK\5\6" + k551, GED_ARCHIVE_NONE},
    };
    for (const auto& c : aCases) {
        FILE* fp = stream_of(c.bytes);
        EXPECT_EQ(ged_archive_kind(fp), c.nKind) << c.lpName;
        // The position must be back at 0 even for an empty stream or after following a bad offset.
        EXPECT_EQ(ftell(fp), 0L) << c.lpName;
        fclose(fp);
    }
}

} // namespace
