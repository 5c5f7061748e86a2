// The full value checks through the command line on the public test files:
// the torture files (declared valid 5.5) give only findings the standards'
// own productions, lists and sizes call for, the valid 7.0 files give none,
// and small faults of a 7.0 file each give their finding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "tests/support/paths.h"

namespace {

// The value findings of one run, as "<count> <message without its value>"
// lines, sorted by message.
std::string value_kinds(const std::string& sLines)
{
    std::map<std::string, int> mapKinds;
    size_t nAt = 0;
    while (nAt < sLines.size()) {
        size_t nEnd = sLines.find('\n', nAt);
        if (nEnd == std::string::npos) nEnd = sLines.size();
        std::string sLine = sLines.substr(nAt, nEnd - nAt);
        nAt = nEnd + 1;
        size_t nValue = sLine.find(": value: ");
        if (nValue == std::string::npos) continue;
        std::string sMessage = sLine.substr(nValue + 9);
        size_t nRecord = sMessage.find(") ");
        size_t nColon = sMessage.find(": ", nRecord == std::string::npos ? 0 : nRecord);
        size_t nTagEnd = sMessage.find(" in ");
        std::string sKind = sMessage.substr(0, 4) + "<tag>" + sMessage.substr(nTagEnd, 4) +
                            sMessage.substr(nRecord + 2, nColon == std::string::npos ? std::string::npos
                                                                                      : nColon - nRecord - 2);
        ++mapKinds[sKind];
    }
    std::string out;
    for (const auto& [sKind, n] : mapKinds) out += std::to_string(n) + " " + sKind + "\n";
    return out;
}

std::string run_lines(const std::string& sDir, const std::string& sGrammar, const std::string& sFile,
                      const char* lpValues = "all")
{
    std::string sOut = sDir + "/out.txt";
    std::string cmd = "cd '" + sDir + "' && '" MARVEK_BIN "' -q --values=" + lpValues + " -f lines -g " +
                      sGrammar + " '" + sFile + "' > '" + sOut + "' 2>/dev/null";
    int nStatus = std::system(cmd.c_str());
    (void)nStatus;
    return testsupport::read_file(sOut);
}

TEST(ValuesCorpus, TortureFilesGiveOnlyWhatTheStandardsCallFor)
{
    std::string sCorpus = testsupport::corpus_file("");
    if (sCorpus.empty()) GTEST_SKIP() << "no corpus";
    const struct {
        const char* lpFile;
        const char* lpGrammar;
        const char* lpKinds;
    } aCases[] = {
        // No LDS status finding ("STAT Cleared"): 5.5's statuses are not
        // 5.5.1's, and the 5.5 facts leave them open.
        {"torture/TGC55C.ged", "ged55.gmr",
         "6 The <tag> in is not a valid <AGE_AT_EVENT>\n"
         "1 The <tag> in is not a valid <DATE_LDS_ORD>\n"
         "6 The <tag> in is not a valid <DATE_VALUE>\n"
         "64 The <tag> in is not in the letter case of <CHANGE_DATE>\n"
         "16 The <tag> in is not one of the values of <MULTIMEDIA_FORMAT>\n"
         "1 The <tag> in is not one of the values of <SOURCE_MEDIA_TYPE>\n"
         "2 The <tag> in is not one of the values of <EVENT_TYPE_CITED_FROM>\n"
         "2 The <tag> in is longer than the 10 characters of <ADDRESS_POSTAL_CODE>\n"
         "1 The <tag> in is longer than the 12 characters of <ANCESTRAL_FILE_NUMBER>\n"
         "1 The <tag> in is longer than the 15 characters of <VERSION_NUMBER>\n"
         "2 The <tag> in is longer than the 15 characters of <ROLE_IN_EVENT>\n"
         "5 The <tag> in is longer than the 20 characters of <USER_REFERENCE_NUMBER>\n"
         "4 The <tag> in is longer than the 25 characters of <PHONE_NUMBER>\n"
         "2 The <tag> in is longer than the 30 characters of <MULTIMEDIA_FILE_REFERENCE>\n"
         "1 The <tag> in is longer than the 35 characters of <DATE_LDS_ORD>\n"
         "3 The <tag> in is longer than the 5 characters of <TEMPLE_CODE>\n"
         "1 The <tag> in is shorter than the 9 characters of <SOCIAL_SECURITY_NUMBER>\n"
         "1 The <tag> in should have no value\n"},
    };
    for (const auto& c : aCases) {
        std::string sDir = testsupport::make_temp_dir();
        std::string sKinds = value_kinds(run_lines(sDir, c.lpGrammar, sCorpus + "/" + c.lpFile));
        // Compare as sorted lines, whatever order the table is written in.
        auto sorted = [](const std::string& s) {
            std::multimap<std::string, std::string> m;
            size_t nAt = 0;
            while (nAt < s.size()) {
                size_t nEnd = s.find('\n', nAt);
                std::string sLine = s.substr(nAt, nEnd - nAt);
                m.emplace(sLine.substr(sLine.find(' ') + 1), sLine);
                nAt = nEnd + 1;
            }
            std::string out;
            for (const auto& [k, v] : m) out += v + "\n";
            return out;
        };
        EXPECT_EQ(sorted(sKinds), sorted(c.lpKinds)) << c.lpFile;
        testsupport::remove_tree(sDir);
    }
}

TEST(ValuesCorpus, SevenFilesGiveNoValueFindingAndTheirFaultsDo)
{
    std::string sCorpus = testsupport::corpus_file("");
    if (sCorpus.empty()) GTEST_SKIP() << "no corpus";
    std::string sDir = testsupport::make_temp_dir();
    for (const char* lpFile : {"maximal70.ged", "date.ged", "age.ged", "lang.ged", "voidptr.ged", "escapes.ged",
                               "maximal70-lds.ged", "maximal70-memories1.ged", "remarriage1.ged"}) {
        std::string sOut = run_lines(sDir, "ged70.gmr", sCorpus + "/gedcom70/" + lpFile);
        EXPECT_EQ(sOut.find(": value: "), std::string::npos) << lpFile << "\n" << sOut;
    }
    testsupport::write_file(sDir + "/faults.ged",
                            "0 HEAD\n1 GEDC oops\n2 VERS 7.0\n"
                            "0 @I1@ INDI\n"
                            "1 BIRT\n2 DATE 5 aug 1901\n2 AGE 25 years\n"
                            "1 DEAT\n2 DATE 1 JAN 1950\n3 TIME 24:10\n2 PLAC Paris\n3 MAP\n4 LATI 48.85\n4 LONG E2.35\n"
                            "1 FAMC @F1@\n2 PEDI birth\n"
                            "1 FAMC @F2@\n2 PEDI NATURAL\n"
                            "1 RESN CONFIDENTIAL, SECRET\n"
                            "1 NOTE A note\n2 LANG en_US\n"
                            "1 EVEN\n2 TYPE Naming\n1 RESI\n"  // empty Text payloads
                            "0 @F1@ FAM\n1 CHIL @I1@\n0 @F2@ FAM\n1 CHIL @I1@\n0 TRLR\n");
    std::string sOut = run_lines(sDir, "ged70.gmr", sDir + "/faults.ged");
    const char* const aExpected[] = {
        "faults.ged:2: value: The GEDC in record (HEAD) should have no value: oops.",
        "faults.ged:6: value: The DATE in record (@I1@ INDI) is not in the letter case of <DateValue>: 5 aug 1901.",
        "faults.ged:7: value: The AGE in record (@I1@ INDI) is not a valid <Age>: 25 years.",
        "faults.ged:10: value: The TIME in record (@I1@ INDI) is not a valid <Time>: 24:10.",
        "faults.ged:13: value: The LATI in record (@I1@ INDI) is not a valid <Latitude>: 48.85.",
        "faults.ged:16: value: The PEDI in record (@I1@ INDI) is not in the letter case of <Enum>: birth.",
        "faults.ged:18: value: The PEDI in record (@I1@ INDI) is not one of the values of <Enum>: NATURAL.",
        "faults.ged:19: value: The RESN in record (@I1@ INDI) is not one of the values of <List:Enum>: "
        "CONFIDENTIAL, SECRET.",
        "faults.ged:21: value: The LANG in record (@I1@ INDI) is not a valid <Language>: en_US.",
    };
    for (const char* lp : aExpected) EXPECT_NE(sOut.find(lp), std::string::npos) << lp << "\n" << sOut;
    size_t nValues = 0;
    for (size_t at = sOut.find(": value: "); at != std::string::npos; at = sOut.find(": value: ", at + 1)) ++nValues;
    EXPECT_EQ(nValues, sizeof aExpected / sizeof aExpected[0]) << sOut;
    testsupport::remove_tree(sDir);
}

// --values=basic gives today's checks only: royal92's malformed dates and
// blanks go unreported, as in the dialogue.
TEST(ValuesCorpus, BasicGivesTodaysChecksOnly)
{
    std::string sCorpus = testsupport::corpus_file("");
    if (sCorpus.empty()) GTEST_SKIP() << "no corpus";
    std::string sDir = testsupport::make_temp_dir();
    std::string sFile = sCorpus + "/samples/royal92.ged";
    EXPECT_EQ(value_kinds(run_lines(sDir, "ged55.gmr", sFile, "basic")), "");
    std::string sAll = value_kinds(run_lines(sDir, "ged55.gmr", sFile, "all"));
    EXPECT_NE(sAll.find("3034 The <tag> in has a blank before or after its value"), std::string::npos) << sAll;
    testsupport::remove_tree(sDir);
}

} // namespace
