// The view filter: its two pools, its record loop and its output.
#include "ged/gedfilter.h"

#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedread.h"
#include "ged/gedview.h"
#include "ged/gedwrite.h"

namespace {

constexpr uint16_t kViewPoolSize = 5000;
constexpr uint16_t kDataPoolSize = 20000;

// Destroys pool (when there is one) and makes keep current.
void release(POOL* pool, POOL* keep)
{
    if (pool) {
        // ged_destroy_pool takes no argument and frees whichever pool is current, so pool must be
        // made current first.
        ged_set_pool(pool);
        pool->ged_destroy_pool();
    }
    ged_set_pool(keep);
}

} // namespace

int16_t ged_process_view(FILE* fpInData, FILE* fpView, FILE* fpOutData)
{
    POOL* keep = ged_get_pool();
    // A failed open makes null current, so keep has to be put back even then.
    POOL* viewPool = ged_set_pool(ged_open_pool(kViewPoolSize, sizeof(NODE)));
    if (!viewPool) {
        ged_set_pool(keep);
        return -1;
    }
    NODE* view = ged_load_view(fpView);
    if (!view) {
        release(viewPool, keep);
        return -1;
    }
    POOL* dataPool = ged_set_pool(ged_open_pool(kDataPoolSize, sizeof(NODE)));
    if (!dataPool) {
        release(viewPool, keep);
        return -1;
    }

    int16_t walkStatus = 0;
    int16_t readStatus = GED_READ_MORE;
    // A record that arrives together with GED_READ_LAST is still handled before this test ends the
    // loop.
    while (readStatus != GED_READ_LAST) {
        NODE* record = ged_read_nodetree(fpInData, &readStatus);
        if (!record || readStatus == GED_READ_END)
            break;
        walkStatus = ged_apply_view(record, view);
        if (walkStatus >= VIEW_STATUS_STOP_READING)
            break;
        if (fpOutData)
            ged_tree_to_file(record, fpOutData, 0);
        // ged_reset_pool empties the current pool, not the one it is called through; with viewPool
        // current it would discard the view still in use.
        ged_set_pool(dataPool);  // the hooks may have chosen another
        dataPool->ged_reset_pool();
    }

    release(dataPool, nullptr);
    release(viewPool, keep);
    // walkStatus is that of the last record walked: 100 on the first and 0 on the last returns
    // readStatus.
    return walkStatus >= VIEW_STATUS_STOP_RECORD ? walkStatus : readStatus;
}
