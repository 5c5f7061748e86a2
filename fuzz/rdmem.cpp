// Feeds arbitrary bytes to the record reader: whole records and partial
// ones (stopping before level-1 SOUR lines, passing over marked stretches),
// into heap buffers of exactly the size given, so that any byte written past
// them is caught. Every record's text is laid out as a tree, checked, and
// written back with each writer.
//
// The first input byte picks the buffer size; the rest is the GEDCOM text.
// The text is read twice, through a stream with its normal buffer and
// through one of a few bytes; what both readings see must be the same, and
// every record read must move the stream on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedrdmem.h"
#include "ged/gedwrite.h"

namespace {

std::string gPath;
std::string gDigest;
FILE* gSink = nullptr;

int16_t note_fault(int16_t code, NODE*)
{
    gDigest += "E" + std::to_string(code) + "\n";
    return 1;
}

void check_tree(NODE* root)
{
    int depth = 0;
    for (NODE* nd = root; nd;) {
        gDigest += std::to_string(depth) + "|" + (nd->line ? nd->line : "") + "\n";
        if (!nd->line || nd->length != strlen(nd->line))
            abort();
        if (nd->child) {
            if (nd->child->parent != nd)
                abort();
            nd = nd->child;
            ++depth;
            continue;
        }
        while (nd != root && !nd->sibling) {
            nd = nd->parent;
            --depth;
        }
        if (nd == root)
            break;
        nd = nd->sibling;
    }
}

void init()
{
    char tmpl[] = "/tmp/marvek-fuzz-rdmem-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        abort();
    close(fd);
    gPath = tmpl;
    atexit([] { unlink(gPath.c_str()); });
    gSink = fopen("/dev/null", "wb");
    ged_set_error_handler(note_fault);
}

std::string read_all(bool partial, int32_t limit, size_t streamBuffer)
{
    gDigest.clear();
    FILE* fp = fopen(gPath.c_str(), "rb");
    if (!fp)
        abort();
    char small[8];
    if (streamBuffer)
        setvbuf(fp, small, _IOFBF, streamBuffer);
    POOL* keep = ged_get_pool();
    ged_set_pool(ged_open_pool(2500, sizeof(NODE)));

    int16_t status = GED_RDMEM_MORE;
    int records = 0;
    while (status != GED_RDMEM_LAST) {
        long before = ftell(fp);
        char* buf = static_cast<char*>(malloc(static_cast<size_t>(limit)));
        char* end = partial ? ged_read_partial_rec(fp, buf, limit, &status, 1, "SOUR")
                            : ged_read_rec(fp, buf, limit, &status);
        if (!end || end < buf || end > buf + limit || !memchr(buf, '\0', static_cast<size_t>(limit)))
            abort();
        gDigest += "S" + std::to_string(status) + "\n";
        if (status == GED_RDMEM_NOTHING) {
            free(buf);
            break;
        }
        if (ftell(fp) <= before || ++records > 100000)
            abort();  // every record read must move on
        char* text = buf;
        int16_t treeStatus;
        NODE* root = ged_to_tree(&text, &treeStatus);
        if (root) {
            check_tree(root);
            ged_tree_to_file(root, gSink, 0);
            ged_buffered_to_file(root, gSink, 0);
            char out[64];
            ged_tree_to_ged(root, out, sizeof out, 1);
        }
        free(buf);
        ged_get_pool()->ged_reset_pool();
    }
    gDigest += "P" + std::to_string(ftell(fp)) + "\n";
    ged_get_pool()->ged_destroy_pool();
    ged_set_pool(keep);
    fclose(fp);
    return gDigest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = (init(), true);
    (void)ready;
    if (size == 0)
        return 0;
    // 1 to 256 bytes, or the library's own record size.
    int32_t limit = data[0] == 255 ? static_cast<int32_t>(GED_DATA_RECORD_SIZE) : data[0] + 1;
    FILE* out = fopen(gPath.c_str(), "wb");
    if (!out)
        abort();
    fwrite(data + 1, 1, size - 1, out);
    fclose(out);

    for (bool partial : {false, true}) {
        std::string normal = read_all(partial, limit, 0);
        std::string small = read_all(partial, limit, 1 + size % 7);
        if (normal != small) {
            fprintf(stderr, "readings differ:\n--- normal buffer\n%s\n--- small buffer\n%s\n",
                    normal.c_str(), small.c_str());
            abort();
        }
    }
    return 0;
}
