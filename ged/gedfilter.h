// The view filter: applies a view file to every record of a GEDCOM stream in
// one call and, when asked, writes each record as the hooks left it.
#pragma once

#include <cstdint>
#include <cstdio>

// Loads the view from fpView into a pool of its own, then reads fpInData
// record by record (ged_read_nodetree) into a second pool, reset after every
// record, applies the view to each (ged_apply_view from the view's root)
// and, when fpOutData is not null, writes the record to it afterwards with
// ged_tree_to_file at level 0, so that what the hooks changed is written. A
// walk status of 200 or more stops the loop, and that record is not written.
// Both pools are destroyed, and the pool current before the call is current
// again, whatever the outcome. Returns the last walk status when it is 100
// or more, otherwise the last read status; -1 when a pool or the view
// cannot be made (nothing is read then).
int16_t ged_process_view(FILE* fpInData, FILE* fpView, FILE* fpOutData);
