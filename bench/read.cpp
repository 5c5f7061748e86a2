// Reads a GEDCOM file record by record with the verifying reader, the way
// the record pass does (one pool, reset after every record, a handler that
// counts every fault and goes on), and prints what it read and how fast.
//
// usage: bench_read FILE [REPEATS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedread.h"

namespace {

long gFaults = 0;

int16_t count_fault(int16_t, NODE*) {
    ++gFaults;
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE [REPEATS]\n", argv[0]);
        return 2;
    }
    int repeats = argc > 2 ? atoi(argv[2]) : 3;
    if (repeats < 1) repeats = 1;

    ged_set_error_handler(count_fault);
    POOL* pool = ged_set_pool(ged_open_pool(2500, sizeof(NODE)));
    if (pool == nullptr) {
        fprintf(stderr, "no memory for the record pool\n");
        return 1;
    }

    double best = 0;
    long records = 0, lines = 0, bytes = 0;
    for (int r = 0; r < repeats; ++r) {
        FILE* fp = fopen(argv[1], "rb");
        if (fp == nullptr) {
            perror(argv[1]);
            return 1;
        }
        records = lines = 0;
        gFaults = 0;
        auto t0 = std::chrono::steady_clock::now();
        int16_t status = GED_READ_MORE;
        while (status != GED_READ_LAST) {
            NODE* root = ged_read_nodetree(fp, &status);
            if (root == nullptr || status == GED_READ_END) break;
            ++records;
            for (NODE* nd = root; nd; ) {  // count the lines kept
                ++lines;
                if (nd->child) { nd = nd->child; continue; }
                while (nd && nd != root && !nd->sibling) nd = nd->parent;
                nd = (nd && nd != root) ? nd->sibling : nullptr;
            }
            ged_get_pool()->ged_reset_pool();
        }
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bytes = ftell(fp);
        fclose(fp);
        if (r == 0 || secs < best) best = secs;
    }
    ged_get_pool()->ged_destroy_pool();

    printf("records  %ld\nlines    %ld\nfaults   %ld\nbytes    %ld\nseconds  %.3f (best of %d)\nMB/s     %.1f\n",
           records, lines, gFaults, bytes, best, repeats, best > 0 ? bytes / best / 1e6 : 0.0);
    return 0;
}
