// The error handler and the default error report.
#include "ged/gederror.h"

#include <cstdio>

// One handler serves the whole program; null selects the built-in report in ged_error.
static GED_ERROR_HANDLER ged_error_handler = nullptr;

void ged_set_error_handler(GED_ERROR_HANDLER error_handler)
{
    ged_error_handler = error_handler;
}

int16_t ged_error(int16_t err_no, NODE* err_node)
{
    // Tested before the range check, so an installed handler also receives codes of 500 and above.
    if (ged_error_handler != nullptr)
        return ged_error_handler(err_no, err_node);
    if (err_no >= 500)
        return 1;

    const char* lpFormat;
    // The tests run upward, so each needs only its upper bound: 250 fails the first two and takes
    // the Bad GEDCOM text. A negative code counts as Memory.
    if (err_no < 100)
        lpFormat = "GEDCOM ERROR:  Memory Error Number %d has occurred\n";
    else if (err_no < 200)
        lpFormat = "GEDCOM ERROR:  IO Error Number %d has occurred\n";
    else if (err_no < 300)
        lpFormat = "GEDCOM ERROR:  Bad GEDCOM Error Number %d has occurred\n";
    else if (err_no < 400)
        lpFormat = "GEDCOM ERROR:  GEDPROC Error Number %d has occurred\n";
    else
        lpFormat = "GEDCOM ERROR:  GEDHASH Error Number %d has occurred\n";
    fprintf(stderr, lpFormat, (int)err_no);

    const char* lpLine = ged_get_line(err_node);
    if (lpLine != nullptr)
        fprintf(stderr, "LINE: %s\n", lpLine);
    return 1;
}
