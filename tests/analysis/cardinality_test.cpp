// Cardinality checks: reading {min:max}, the context check per occurrence of
// the parent context, the record-count check, and the equivalence of the
// record-level walk with a plain query-based check on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ged/gedread.h"
#include "tests/analysis/analysis_support.h"

using analysistest::Outcome;

namespace {

TEST(CardinalityText, ReadsMinimumAndMaximum)
{
    const struct {
        const char* line;
        int16_t has;
        long min, max;
    } table[] = {
        {"NAME {0:M}", 1, 0, -1},
        {"NAME {0:m}", 1, 0, -1},
        {"NAME {1:1}", 1, 1, 1},
        {"NAME {2}", 1, 2, 2},
        {"NAME {:M}", 1, 0, -1},
        {"NAME { 3:+5}", 1, 3, 5},
        {"NAME {x:y}", 1, 0, 0},
        {"NAME {1} a:7", 1, 1, 7},   // the first ":" after the "{"
        {"NAME <X:Y> {0:3}", 1, 0, 3},
        {"NAME {99999999999999999999999:1}", 1, LONG_MAX, 1},
        {"NAME", 0, 0, 0},
    };
    for (const auto& t : table) {
        long min = 0, max = 0;
        EXPECT_EQ(read_cardinality(t.line, &min, &max), t.has) << t.line;
        if (t.has) {
            EXPECT_EQ(min, t.min) << t.line;
            EXPECT_EQ(max, t.max) << t.line;
        }
    }
}

TEST(ContextCheck, BoundsPerOccurrence)
{
    const struct {
        const char* name;
        const char* grammar;  // children of INDI
        const char* data;     // lines of one INDI record below its top line
        const char* detail;
    } table[] = {
        {"unbounded never reported", "1 NAME {0:M}\n1 SEX {0:m}\n", "1 NAME a\n1 NAME b\n1 SEX M\n1 SEX F\n", ""},
        {"one too many", "1 SEX {1:1}\n", "1 SEX M\n1 SEX F\n",
         "INDI  SEX context of record (@I1@ INDI) occurred > 1 (maximum)\n"},
        {"one missing", "1 SEX {1:1}\n", "1 NAME a\n",
         "INDI  SEX context of record (@I1@ INDI) occurred < 1 (minimum)\n"},
        {"none allowed", "1 SEX {0:0}\n", "1 SEX M\n",
         "INDI  SEX context of record (@I1@ INDI) occurred > 0 (maximum)\n"},
        {"exactly two: one", "1 SEX {2}\n", "1 SEX M\n",
         "INDI  SEX context of record (@I1@ INDI) occurred < 2 (minimum)\n"},
        {"exactly two: two", "1 SEX {2}\n", "1 SEX M\n1 SEX F\n", ""},
        {"exactly two: three", "1 SEX {2}\n", "1 SEX M\n1 SEX F\n1 SEX U\n",
         "INDI  SEX context of record (@I1@ INDI) occurred > 2 (maximum)\n"},
        {"each parent occurrence on its own", "1 BIRT {0:M}\n2 DATE {1:1}\n",
         "1 BIRT\n2 DATE a\n2 DATE b\n1 BIRT\n1 BIRT\n2 DATE c\n2 DATE d\n",
         "INDI BIRT DATE context of record (@I1@ INDI) occurred > 1 (maximum)\n"
         "INDI BIRT DATE context of record (@I1@ INDI) occurred < 1 (minimum)\n"
         "INDI BIRT DATE context of record (@I1@ INDI) occurred > 1 (maximum)\n"},
        {"maximum only: occurrences without the tag passed over, other tags between",
         "1 BIRT {0:M}\n2 DATE {0:1}\n2 PLAC {0:1}\n",
         "1 BIRT\n2 DATE a\n2 PLAC p\n2 DATE b\n1 BIRT\n2 PLAC q\n1 BIRT\n2 DATE c\n2 PLAC r\n2 PLAC s\n2 DATE d\n",
         "INDI BIRT DATE context of record (@I1@ INDI) occurred > 1 (maximum)\n"
         "INDI BIRT DATE context of record (@I1@ INDI) occurred > 1 (maximum)\n"
         "INDI BIRT PLAC context of record (@I1@ INDI) occurred > 1 (maximum)\n"},
        {"child of an absent context", "1 BIRT {0:1}\n2 DATE {1:1}\n3 TIME {1:1}\n", "1 NAME a\n", ""},
        {"lines counted directly below only", "1 BIRT {0:1}\n2 DATE {0:1}\n", "1 BIRT\n2 SOUR\n3 DATE a\n3 DATE b\n", ""},
        {"order: grammar nodes, then occurrences, min before max",
         "1 SEX {1:1}\n1 BIRT {0:M}\n2 DATE {2:3}\n2 PLAC {1:1}\n",
         "1 BIRT\n2 PLAC a\n2 PLAC b\n1 BIRT\n2 DATE a\n2 DATE b\n2 DATE c\n2 DATE d\n",
         "INDI  SEX context of record (@I1@ INDI) occurred < 1 (minimum)\n"
         "INDI BIRT DATE context of record (@I1@ INDI) occurred < 2 (minimum)\n"
         "INDI BIRT DATE context of record (@I1@ INDI) occurred > 3 (maximum)\n"
         "INDI BIRT PLAC context of record (@I1@ INDI) occurred > 1 (maximum)\n"
         "INDI BIRT PLAC context of record (@I1@ INDI) occurred < 1 (minimum)\n"},
        {"a maximum beyond 16-bit nth counts", "1 SEX {0:32767}\n", "1 SEX M\n", ""},
        {"deeper paths", "1 BIRT\n2 PLAC\n3 MAP {1:1}\n4 LATI {1:1}\n",
         "1 BIRT\n2 PLAC x\n3 MAP\n2 PLAC y\n",
         "INDI BIRT PLAC MAP context of record (@I1@ INDI) occurred < 1 (minimum)\n"
         "INDI BIRT PLAC MAP LATI context of record (@I1@ INDI) occurred < 1 (minimum)\n"},
        // Siblings sharing a word: the lines below are looked up below the
        // second as well, though the walk matched them to the first.
        {"second of a shared word: its maximum", "1 SOUR {0:M}\n2 PAGE {0:1}\n1 SOUR {0:M}\n2 TEXT {0:1}\n",
         "1 SOUR\n2 TEXT a\n2 TEXT b\n", "INDI SOUR TEXT context of record (@I1@ INDI) occurred > 1 (maximum)\n"},
        {"second of a shared word: its minimum, no lines below", "1 SOUR {0:M}\n1 SOUR {0:M}\n2 TEXT {1:1}\n",
         "1 NAME a\n1 SOUR\n", "INDI SOUR TEXT context of record (@I1@ INDI) occurred < 1 (minimum)\n"},
        {"second of a shared word: deeper", "1 SOUR {0:M}\n1 SOUR {0:M}\n2 DATA {0:1}\n3 TEXT {0:1}\n",
         "1 SOUR\n2 DATA\n3 TEXT a\n3 TEXT b\n",
         "INDI SOUR DATA TEXT context of record (@I1@ INDI) occurred > 1 (maximum)\n"},
    };
    for (const auto& t : table) {
        Outcome r;
        analysistest::analyze(r, std::string("0 INDI\n") + t.grammar,
                              std::string("0 @I1@ INDI\n") + t.data);
        EXPECT_EQ(r.detail, t.detail) << t.name;
        int32_t nLines = 0;
        for (const char* p = t.detail; *p; ++p) nLines += *p == '\n';
        EXPECT_EQ(r.nSyntax, nLines) << t.name;
    }
}

TEST(ContextCheck, BoundsAreReadFromTheLinesAsTheCountsLeaveThem)
{
    // The first count of NOTE drops everything after its "c=", bounds
    // included: the second record's two NOTE lines are no longer bounded.
    Outcome r;
    analysistest::analyze(r, "0 INDI\n1 NOTE c=5 {0:0}\n1 SEX {0:1}\n",
                          "0 @I1@ INDI\n1 SEX M\n0 @I2@ INDI\n1 NOTE a\n1 NOTE b\n1 SEX M\n1 SEX F\n");
    EXPECT_EQ(r.line("INDI NOTE"), "NOTE c=7");
    EXPECT_EQ(r.detail, "INDI  SEX context of record (@I2@ INDI) occurred > 1 (maximum)\n");
}

TEST(ContextCheck, RecordsOfOneShapeEachGetTheirFindings)
{
    // Three records of one shape, each quoted in its own findings; then a
    // count that drops SEX's bounds (a record of another shape) between two
    // records of the first shape: the later one has no SEX finding.
    Outcome r;
    analysistest::analyze(r, "0 INDI\n1 NOTE {0:M}\n1 SEX c=1 {1:1}\n1 NAME {0:1}\n",
                          "0 @I1@ INDI\n1 NAME a\n1 NAME b\n"
                          "0 @I2@ INDI\n1 NAME c\n1 NAME d\n"
                          "0 @I3@ INDI\n1 NAME e\n1 NAME f\n"
                          "0 @I4@ INDI\n1 SEX M\n"
                          "0 @I5@ INDI\n1 NAME g\n1 NAME h\n");
    std::string expected;
    for (const char* id : {"@I1@", "@I2@", "@I3@"})
        expected += std::string("INDI  SEX context of record (") + id + " INDI) occurred < 1 (minimum)\n"
                    "INDI  NAME context of record (" + id + " INDI) occurred > 1 (maximum)\n";
    expected += "INDI  NAME context of record (@I5@ INDI) occurred > 1 (maximum)\n";
    EXPECT_EQ(r.detail, expected);
    EXPECT_EQ(r.nSyntax, 7);
}

TEST(ContextCheck, AShapeFoundCleanIsLookedAtAgainOnceTheTableChanges)
{
    // I1 and I3 have one shape. Between them I2 adds a context below INDI
    // whose tag gives it a minimum of 1, which I3 lacks.
    Outcome added;
    analysistest::analyze(added, "0 INDI\n1 NAME {0:M}\n",
                          "0 @I1@ INDI\n1 NAME a\n0 @I2@ INDI\n1 NAME b\n1 X{1 y\n0 @I3@ INDI\n1 NAME c\n");
    // (The reader says the tag is not a valid one first.)
    const std::string sFinding = "INDI  X{1 context of record (@I3@ INDI) occurred < 1 (minimum)\n";
    ASSERT_GE(added.detail.size(), sFinding.size());
    EXPECT_EQ(added.detail.substr(added.detail.size() - sFinding.size()), sFinding);
    EXPECT_EQ(added.detail.find("context of record"), added.detail.size() - sFinding.size() + 10);
    // The same shape in a run on another grammar: what the first run
    // found clean is not taken for the second.
    Outcome first, second;
    const char* data = "0 @I1@ INDI\n1 NAME a\n1 NAME b\n";
    analysistest::analyze(first, "0 INDI\n1 NAME {0:M}\n", data);
    analysistest::analyze(second, "0 INDI\n1 NAME {0:1}\n", data);
    EXPECT_EQ(first.detail, "");
    EXPECT_EQ(second.detail, "INDI  NAME context of record (@I1@ INDI) occurred > 1 (maximum)\n");
}

TEST(ContextCheck, SameFindingsOnceItsWorkAreasAreGivenBack)
{
    // The areas are given back between record passes: the next pass makes
    // them again and finds the same.
    const char* grammar = "0 INDI\n1 SEX {1:1}\n1 NAME {0:1}\n";
    const char* data = "0 @I1@ INDI\n1 NAME a\n1 NAME b\n0 @I2@ INDI\n1 SEX M\n";
    std::string first;
    for (int i = 0; i < 2; ++i) {
        Outcome r;
        analysistest::analyze(r, grammar, data);
        release_cardinality_work();
        if (i == 0) first = r.detail;
        else EXPECT_EQ(r.detail, first);
    }
    EXPECT_EQ(first, "INDI  SEX context of record (@I1@ INDI) occurred < 1 (minimum)\n"
                     "INDI  NAME context of record (@I1@ INDI) occurred > 1 (maximum)\n");
}

TEST(RecordCheck, CountsRecordsOfEachType)
{
    Outcome r;
    analysistest::analyze(r,
                          "0 HEAD {1:1}\n"
                          "0 SUBM {1:1}\n"
                          "0 INDI {0:2}\n"
                          "0 NOTE\n"
                          "0 FAM {1:M}\n"
                          "0 TRLR {1:1}\n",
                          "0 HEAD\n0 HEAD\n0 @I1@ INDI\n0 @I2@ INDI\n0 @I3@ INDI\n"
                          "0 @N1@ NOTE\n0 @N2@ NOTE\n0 @F1@ FAM\n0 TRLR\n");
    EXPECT_EQ(r.detail,
              "(HEAD) Record occurred > 1 (Maximum.)\n"
              "(SUBM) Record occurred < 1 (Minimum.)\n"
              "(INDI) Record occurred > 2 (Maximum.)\n");
    EXPECT_EQ(r.nSyntax, 3);
}

TEST(RecordCheck, NothingForNoView)
{
    analyze__level0_cardinality(nullptr);  // must not crash
}

// ---- A plain check for comparison -------------------------------------------
// For one grammar node: every occurrence of its parent context is looked up
// afresh by its tag path, and the lines below it are asked for by number.

std::string gReference;

int16_t reference_check(int16_t, NODE* ndGrammar, void* lpndData, void*)
{
    NODE* ndData = static_cast<NODE*>(lpndData);
    long lMin, lMax;
    if (!read_cardinality(ged_get_line(ndGrammar), &lMin, &lMax)) return 1;
    int16_t nMin = (int16_t)lMin, nMax = lMax == -1 ? -1 : (int16_t)lMax;
    NODE* ndParent = ged_get_parent(ndGrammar);
    if (!ged_get_parent(ndParent)) return 1;
    char szTag[31], szRoot[31], szStep[31];
    if (!ged_get_tag_with_null(ndGrammar, szTag, 31) || !*szTag) return 1;
    std::vector<std::string> steps;
    NODE* ndTop = ndParent;
    for (; ged_get_parent(ged_get_parent(ndTop)); ndTop = ged_get_parent(ndTop)) {
        ged_get_tag_with_null(ndTop, szStep, 31);
        steps.insert(steps.begin(), szStep);
    }
    ged_get_tag_with_null(ndTop, szRoot, 31);
    std::string path;
    for (const std::string& s : steps) path += (path.empty() ? "" : " ") + s;
    NODE* ndMatch = path.empty() ? ndData : ged_ask_string(ndData, path.c_str(), 1);
    char buf[4096];
    for (int16_t x = 2; ndMatch; ++x) {
        if (nMin > 0 && !ged_ask_string(ndMatch, szTag, nMin)) {
            snprintf(buf, sizeof buf, "%s %s %s context of record (%s) occurred < %d (minimum)\n",
                     szRoot, path.c_str(), szTag, ged_get_line(ndData), nMin);
            gReference += buf;
        }
        if (nMax != -1 && ged_ask_string(ndMatch, szTag, (int16_t)(nMax + 1))) {
            snprintf(buf, sizeof buf, "%s %s %s context of record (%s) occurred > %d (maximum)\n",
                     szRoot, path.c_str(), szTag, ged_get_line(ndData), nMax);
            gReference += buf;
        }
        ndMatch = path.empty() ? nullptr : ged_ask_string(ndData, path.c_str(), x);
    }
    return 1;
}

// Runs the file against the view twice per record: the record pass's check
// (through the view) and, on the same record, a walk of the record
// definition with the plain check; both must write the same lines.
void compare_on(NODE* ndView, const std::string& gedcomPath, size_t& nFindings)
{
    FILE* fp = fopen(gedcomPath.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    FILE* fpDetail = tmpfile();
    FILE* fpOld = set_detail_file_handle(fpDetail);
    ged_set_error_handler(nullptr);
    POOL* poolData = ged_set_pool(ged_open_pool(2500, sizeof(NODE)));
    int16_t nStatus = 2;
    size_t nRecords = 0;
    testing::internal::CaptureStderr();
    // The plain check walks the whole record definition for every record;
    // a few hundred records of each file are enough.
    while (nStatus != 3 && nRecords < 250) {
        NODE* ndRecord = ged_read_nodetree(fp, &nStatus);
        if (!ndRecord || nStatus == 0) break;
        NODE* ndDef = huntForTags(ndRecord, ndView);
        if (!ndDef) continue;
        ++nRecords;
        NODE* ndHook = ged_get_child(ndDef);
        while (ndHook && strcmp(ged_get_line(ndHook), "+ check_cardinality") != 0)
            ndHook = ged_get_sibling(ndHook);
        ASSERT_NE(ndHook, nullptr);
        fseek(fpDetail, 0, SEEK_END);
        long nAt = ftell(fpDetail);
        check_cardinality(ndRecord, ndHook);
        std::string fast = analysistest::stream_text(fpDetail).substr((size_t)nAt);
        gReference.clear();
        ged_apply_tree(ndDef, 0, 0, reference_check, ndRecord, nullptr);
        ASSERT_EQ(fast, gReference) << ged_get_line(ndRecord);
        // A finding below a context other than the record itself names a
        // path: no two blanks between the record tag and the tag.
        for (size_t at = 0, end; (end = fast.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string l = fast.substr(at, end - at);
            size_t nContext = l.find(" context of record");
            if (nContext != std::string::npos && l.substr(0, nContext).find("  ") == std::string::npos)
                ++nFindings;
        }
        poolData->ged_reset_pool();
    }
    testing::internal::GetCapturedStderr();
    ged_set_pool(poolData);
    poolData->ged_destroy_pool();
    fclose(fp);
    set_detail_file_handle(fpOld);
    fclose(fpDetail);
    EXPECT_GT(nRecords, 0u);
}

TEST(ContextCheck, SameFindingsAsAPlainCheckOnRealFiles)
{
    std::string root = testsupport::corpus_file("");
    if (root.empty()) GTEST_SKIP() << "corpus absent";
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        if (ext == ".ged" || ext == ".GED") files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    // The shipped grammar with tighter bounds, so that contexts at every
    // depth have findings: every context is required, none may repeat more
    // than twice.
    std::string grammar = analysistest::shipped_grammar();
    for (size_t at; (at = grammar.find("{0:")) != std::string::npos;) grammar.replace(at, 3, "{1:");
    for (size_t at; (at = grammar.find(":M}")) != std::string::npos;) grammar.replace(at, 3, ":2}");
    Outcome r;
    analysistest::analyze(r, grammar, "");
    size_t nFindings = 0;  // findings with a path
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        compare_on(r.ndView, f, nFindings);
    }
    EXPECT_GT(nFindings, 0u);
}

} // namespace
