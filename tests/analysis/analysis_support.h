// Runs the analysis in process, the way the driver runs it: the grammar and
// GEDCOM texts go to files, the work files are anonymous temporary files,
// the ten hooks are registered, the view is built, the counters are reset
// and the record pass runs with the syntax handler installed. What the run
// leaves (work files, counters, console text, the annotated view) is
// collected for the assertions.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "analysis/cardinality.h"
#include "analysis/counters.h"
#include "analysis/hooks.h"
#include "analysis/records.h"
#include "analysis/results.h"
#include "analysis/syntax.h"
#include "analysis/valuecheck.h"
#include "analysis/values.h"
#include "analysis/viewtree.h"
#include "app/driver.h"
#include "ged/gedask.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gedtree.h"
#include "ged/gedview.h"
#include "sys/handles.h"
#include "sys/workfiles.h"
#include "tests/support/paths.h"

namespace analysistest {

// Registers the analysis hooks from their one table, as the driver does.
inline void register_hooks()
{
    ged_clear_view_functions();
    ASSERT_EQ(register_analysis_hooks(), 0);
}

using testsupport::stream_text;

// The view below nd as indented lines ("INDI {0:M}, c=1", children two
// blanks further in), record definitions at no indent.
inline void dump_view(NODE* nd, int nDepth, std::string& out)
{
    for (; nd; nd = ged_get_sibling(nd)) {
        out.append(2 * nDepth, ' ');
        out += ged_get_line(nd) ? ged_get_line(nd) : "(null)";
        out += '\n';
        dump_view(ged_get_child(nd), nDepth + 1, out);
    }
}

struct Outcome {
    std::string dir;
    NODE* ndView = nullptr;
    int16_t nResult = 0;       // analyze_record_structures
    std::string detail;        // detail work file
    std::string values;        // value work file
    std::string console;       // standard error of the whole run
    int32_t nViolations = 0, nExtensions = 0, nSyntax = 0, nValues = 0;

    Outcome() = default;
    Outcome(const Outcome&) = delete;
    Outcome& operator=(const Outcome&) = delete;
    ~Outcome() { finish(); }

    // The context at the tag path (from the root, a tag word per step, the
    // first child with each), or -1.
    int32_t context(const char* lpPath) const
    {
        const RunResults& r = run_results();
        int32_t nId = r.size() > 0 ? 0 : -1;
        std::string sPath = lpPath;
        for (size_t at = 0; nId >= 0 && at < sPath.size();) {
            size_t end = sPath.find(' ', at);
            if (end == std::string::npos) end = sPath.size();
            nId = r.find_child(nId, sPath.data() + at, end - at);
            at = end + 1;
        }
        return nId;
    }

    // The line of the context at the tag path as the report lists it
    // (counted), or "".
    std::string line(const char* lpPath) const
    {
        int32_t nId = context(lpPath);
        return nId >= 0 ? run_results().line_text(nId) : "";
    }

    bool violation(const char* lpPath) const
    {
        int32_t nId = context(lpPath);
        return nId >= 0 && run_results().is_violation(nId);
    }

    std::string view() const
    {
        std::string out;
        if (ndView) dump_view(ged_get_child(ndView), 0, out);
        return out;
    }

    void finish()
    {
        if (ndView) {
            destroy_view_tree();
            ndView = nullptr;
        }
        close_all_working_files(0);
        ged_set_error_handler(nullptr);
        if (!dir.empty()) testsupport::remove_tree(dir);
        dir.clear();
    }
};

// Builds the view from lpGrammar and analyses lpGedcom. fpDetail and
// fpValue replace the temporary work files when given (the run owns them).
inline void analyze(Outcome& r, const std::string& lpGrammar, const std::string& lpGedcom,
                    FILE* fpDetail = nullptr, FILE* fpValue = nullptr,
                    void (*lpViewMade)(NODE* ndView) = nullptr)
{
    r.dir = testsupport::make_temp_dir();
    std::string gmr = r.dir + "/test.gmr", ged = r.dir + "/test.ged";
    testsupport::write_file(gmr, lpGrammar);
    testsupport::write_file(ged, lpGedcom);
    set_gedcom_file_handle(fopen(ged.c_str(), "rb"));
    set_detail_file_handle(fpDetail ? fpDetail : tmpfile());
    set_value_file_handle(fpValue ? fpValue : tmpfile());
    ASSERT_NE(get_gedcom_file_handle(), nullptr);
    gSystemID[0] = gSystemVER[0] = '\0';

    register_hooks();
    testing::internal::CaptureStderr();
    FILE* fpView = fopen(gmr.c_str(), "rb");
    r.ndView = create_view_tree(fpView);
    if (fpView) fclose(fpView);
    if (r.ndView && lpViewMade) lpViewMade(r.ndView);
    reset_error_count();
    reset_extension_count();
    reset_xref_error_count();
    reset_syntax_error_count();
    reset_value_error_count();
    if (r.ndView) {
        ged_set_error_handler(analyze_syntax_errors);
        r.nResult = analyze_record_structures(r.ndView);
    }
    r.console = testing::internal::GetCapturedStderr();
    ASSERT_NE(r.ndView, nullptr);

    r.detail = stream_text(get_detail_file_handle());
    r.values = stream_text(get_value_file_handle());
    r.nViolations = get_error_count();
    r.nExtensions = get_extension_count();
    r.nSyntax = get_syntax_error_count();
    r.nValues = get_value_error_count();
}

// The shipped grammar file's text.
inline std::string shipped_grammar()
{
    return testsupport::read_file(testsupport::source_dir() + "/grammar/ged55.gmr");
}

} // namespace analysistest
