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
#include "analysis/records.h"
#include "analysis/syntax.h"
#include "analysis/valuecheck.h"
#include "analysis/values.h"
#include "analysis/viewtree.h"
#include "app/driver.h"
#include "app/workfiles.h"
#include "ged/gedask.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gedtree.h"
#include "ged/gedview.h"
#include "tests/support/paths.h"

#if __has_include("analysis/xref.h")
#include "analysis/xref.h"
#define ANALYSIS_HAVE_XREF 1
#endif

namespace analysistest {

#ifndef ANALYSIS_HAVE_XREF
// Stand-ins for the cross-reference capture hooks until that module exists.
inline int16_t ignore_link(NODE*, NODE*) { return 0; }
#endif

// Registers the ten hooks under their names, in the driver's order.
inline void register_hooks()
{
    ged_clear_view_functions();
#ifdef ANALYSIS_HAVE_XREF
    VIEW_HOOK fnPointer = store_family_xref, fnXpointer = store_xref;
#else
    VIEW_HOOK fnPointer = ignore_link, fnXpointer = ignore_link;
#endif
    const struct { const char* name; VIEW_HOOK fn; } hooks[] = {
        {"inc", update_record_counts},
        {"pointer", fnPointer},
        {"xpointer", fnXpointer},
        {"check_cardinality", check_cardinality},
        {"check_submitter", check_submitter_validity},
        {"check_name", check_name_validity},
        {"check_sex", check_sex_validity},
        {"store_system_id", store_system_id},
        {"store_system_ver", store_system_ver},
        {"check_value", check_value_type},
        {"error", view_error},
    };
    for (const auto& h : hooks) ASSERT_EQ(ged_register_view_function(h.name, h.fn), 0);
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

    // The line of the view context at the tag path (from the root), or "".
    std::string line(const char* lpPath, int16_t nth = 1) const
    {
        NODE* nd = ged_ask_string(ndView, lpPath, nth);
        return nd && ged_get_line(nd) ? ged_get_line(nd) : "";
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
