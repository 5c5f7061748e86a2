// Feeds arbitrary bytes to the verifying reader, the way the record pass
// reads a GEDCOM file: every record in a pool reset after it, an error
// handler that notes every fault (with the stream position) and goes on.
// Each record is walked against a small view with hooks, and queried by tag
// paths, some of them taken from the input itself.
//
// The input is read twice, through a stream with its normal buffer and
// through one with a buffer of a few bytes; the records and the faults (and
// the positions they are reported at) must be the same both times. One input
// in three is read by 7.0's line rules instead of the default ones.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fuzz/readings.h"
#include "ged/gedask.h"
#include "ged/gedcopy.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedread.h"
#include "ged/gedrules.h"
#include "ged/gedset.h"
#include "ged/gedtree.h"
#include "ged/gedview.h"

namespace {

const char kView[] =
    "0 HEAD\n"
    "1 - count\n"
    "1 SOUR\n"
    "2 VERS\n"
    "1 + count\n"
    "0 @I1@ INDI\n"
    "1 - count\n"
    "1 NAME\n"
    "2 GIVN\n"
    "2 - query\n"
    "1 SEX\n"
    "1 FAMC\n"
    "1 + query\n"
    "0 FAM\n"
    "1 CHIL\n"
    "1 - count\n";

std::string gPath;       // the temporary file the input is written to
FILE* gStream = nullptr; // the stream being read, for the fault positions
std::string gDigest;     // what one reading saw
POOL* gViewPool = nullptr;
NODE* gView = nullptr;
long gHookCalls = 0;

int16_t note_fault(int16_t code, NODE* nd) {
    gDigest += "E" + std::to_string(code) + "@" + std::to_string(gStream ? ftell(gStream) : -1L);
    if (nd && nd->line) gDigest += ":" + std::string(nd->line);
    gDigest += "\n";
    return 1;
}

int16_t hook_count(NODE* ndData, NODE* ndGrammar) {
    ++gHookCalls;
    return (ndData && ndGrammar) ? 0 : 100;
}

int16_t hook_query(NODE* ndData, NODE*) {
    NODE* root = ged_get_root(ndData);
    ged_ask_string(root, "NAME GIVN", 2);
    ged_ask_partial(ndData, "GIVN", 1);
    ged_ask_xref(root, "@I1@");
    return 0;
}

// Adds the unknown context to the view, as the analysis does, so that the
// walk goes on with it.
int16_t hook_error(NODE* ndData, NODE* ndGrammar) {
    POOL* keep = ged_get_pool();
    ged_set_pool(gViewPool);
    NODE* nd = ged_copy_node(ndData->line, nullptr, nullptr);
    ged_set_pool(keep);
    if (nd == nullptr) return 100;
    ged_connect_child(ndGrammar, nd, -1);
    return 0;
}

void dump(NODE* root) {
    int depth = 0;
    for (NODE* nd = root; nd;) {
        gDigest += std::to_string(depth) + "|" + (nd->line ? nd->line : "") + "\n";
        if (nd->length != (nd->line ? strlen(nd->line) : 0)) abort();
        // The offsets the reader notes are where the fields lie in the text.
        if (ged_get_xref(nd) != ged_find_xref(nd) || ged_get_tag(nd) != ged_find_tag(nd) ||
            ged_get_value(nd) != ged_find_value(nd))
            abort();
        if (nd->flags & GED_NODE_FIELDS) {
            size_t n = 0;
            while (nd->line[nd->tagAt + n] != '\0' && !strchr(" \t\n\v\f\r", nd->line[nd->tagAt + n])) ++n;
            if (n != nd->tagLength) abort();
        }
        if (nd->child) {
            if (nd->child->parent != nd) abort();
            nd = nd->child;
            ++depth;
            continue;
        }
        while (nd != root && !nd->sibling) {
            nd = nd->parent;
            --depth;
        }
        if (nd == root) break;
        nd = nd->sibling;
    }
}

// 7.0's line rules, as its grammar declares them.
GED_LINE_RULES gRules70;

void init_rules70() {
    const char* aLines[][2] = {
        {"LINE_LENGTH", "NONE"}, {"LEVEL", "NO_LEADING_ZEROS"}, {"TAG_CHARACTERS", "A-Z 0-9 _"},
        {"TAG_FIRST_CHARACTERS", "A-Z _"}, {"TAG_PREFIX_CHARACTERS", "_"}, {"TAG_LENGTH", "NONE"},
        {"XREF_CHARACTERS", "A-Z 0-9 _"}, {"XREF_LENGTH", "NONE"}, {"POINTER_CHARACTERS", "A-Z 0-9 _"},
        {"POINTER_LENGTH", "NONE"}, {"NULL_POINTER", "@VOID@"}, {"AT_ESCAPE", "LEADING"},
        {"BANNED", "%x00-08 %x0B-0C %x0E-1F %x7F %x80-9F %xD800-DFFF %xFFFE-FFFF"}, {"ENCODING", "UTF-8"},
    };
    gRules70 = ged_default_line_rules();
    for (const auto& line : aLines)
        if (ged_parse_rule_line(line[0], line[1], &gRules70) != 1) abort();
}

void init() {
    init_rules70();
    char tmpl[] = "/tmp/marvek-fuzz-read-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) abort();
    close(fd);
    gPath = tmpl;
    atexit([] { unlink(gPath.c_str()); });
    ged_set_error_handler(note_fault);
    ged_register_view_function("count", hook_count);
    ged_register_view_function("query", hook_query);
    ged_register_view_function("error", hook_error);
}

std::string read_all(size_t bufferSize) {
    gDigest.clear();
    FILE* fp = fopen(gPath.c_str(), "rb");
    if (fp == nullptr) abort();
    char small[8];
    if (bufferSize) setvbuf(fp, small, _IOFBF, bufferSize);
    gStream = fp;

    // A fresh view for every reading: the error hook makes it grow.
    POOL* keep = ged_get_pool();
    gViewPool = ged_open_pool(20000, sizeof(NODE));
    ged_set_pool(gViewPool);
    FILE* fpView = fmemopen(const_cast<char*>(kView), sizeof kView - 1, "rb");
    gStream = nullptr;
    gView = fpView ? ged_load_view(fpView) : nullptr;
    if (fpView) fclose(fpView);
    gStream = fp;

    // Lines measured in characters when the input says it is UTF-8, as
    // the record pass does.
    ged_read_utf8_stream(ged_declares_utf8(fp) ? fp : nullptr);
    POOL* data = ged_open_pool(2500, sizeof(NODE));
    ged_set_pool(data);
    int16_t status = GED_READ_MORE;
    int records = 0;
    while (status != GED_READ_LAST) {
        NODE* root = ged_read_nodetree(fp, &status);
        gDigest += "S" + std::to_string(status) + "\n";
        if (root == nullptr || status == GED_READ_END) break;
        if (++records > 100000) abort();  // the reader must always move on
        dump(root);
        if (gView) ged_apply_view(root, gView);
        // Queries with paths from the input: the record's value, and its
        // first child's line.
        ged_ask(root, ged_get_value(root), 1);
        if (root->child) {
            ged_ask_partial(root, ged_get_line(root->child), 2);
            int16_t n = 3;
            ged_hunt_tags(root->child, ged_get_line(root->child), &n);
        }
        ged_get_pool()->ged_reset_pool();
    }
    gDigest += "P" + std::to_string(ftell(fp)) + "\n";
    ged_get_pool()->ged_destroy_pool();
    ged_set_pool(gViewPool);
    ged_get_pool()->ged_destroy_pool();
    ged_set_pool(keep);
    gStream = nullptr;
    ged_read_utf8_stream(nullptr);
    fclose(fp);
    return gDigest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (init(), true);
    (void)ready;
    ged_set_line_rules(size % 3 == 1 ? &gRules70 : nullptr);
    int result = readings::compare(data, size, gPath, read_all);
    ged_set_line_rules(nullptr);
    return result;
}
