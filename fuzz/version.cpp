// Feeds arbitrary bytes to what looks at a file before and while it is read
// by a version's rules: the declared version, the ZIP check and the notice
// (each must leave the stream at its start), then the verifying reader under
// GEDCOM 7.0's line rules (UTF-8 values, no line maximum, "@@" only
// leading), once with the stream's normal buffer and once with a buffer of a
// few bytes; both readings must see the same records and faults.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fuzz/readings.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedread.h"
#include "ged/gedrules.h"
#include "ged/gedtree.h"
#include "ged/gedversion.h"

namespace {

const char* const k70Rules[][2] = {
    {"LINE_LENGTH", "NONE"},
    {"LEVEL", "NO_LEADING_ZEROS"},
    {"TAG_CHARACTERS", "A-Z 0-9 _"},
    {"TAG_FIRST_CHARACTERS", "A-Z _"},
    {"TAG_PREFIX_CHARACTERS", "_"},
    {"TAG_LENGTH", "NONE"},
    {"XREF_CHARACTERS", "A-Z 0-9 _"},
    {"XREF_LENGTH", "NONE"},
    {"POINTER_CHARACTERS", "A-Z 0-9 _"},
    {"POINTER_LENGTH", "NONE"},
    {"NULL_POINTER", "@VOID@"},
    {"AT_ESCAPE", "LEADING"},
    {"BANNED", "%x00-08 %x0B-0C %x0E-1F %x7F %x80-9F %xD800-DFFF %xFFFE-FFFF"},
    {"ENCODING", "UTF-8"},
};

std::string gPath;
FILE* gStream = nullptr;
std::string gDigest;

int16_t note_fault(int16_t code, NODE*) {
    gDigest += "E" + std::to_string(code) + "@" + std::to_string(gStream ? ftell(gStream) : -1L) + "\n";
    return 1;
}

void init() {
    char tmpl[] = "/tmp/marvek-fuzz-version-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) abort();
    close(fd);
    gPath = tmpl;
    atexit([] { unlink(gPath.c_str()); });
    GED_LINE_RULES rules = ged_default_line_rules();
    for (const auto& rule : k70Rules)
        if (!ged_parse_rule_line(rule[0], rule[1], &rules)) abort();
    ged_set_line_rules(&rules);
    ged_set_error_handler(note_fault);
}

void look_at_start(FILE* fp) {
    char szVersion[GED_VERSION_TEXT];
    int16_t nFound = ged_declared_version(fp, szVersion, sizeof szVersion);
    if (ftell(fp) != 0 || strlen(szVersion) >= sizeof szVersion || (!nFound && szVersion[0])) abort();
    if (ged_archive_kind(fp) < 0 || ftell(fp) != 0) abort();
    char szNotice[160];
    for (int nForm : {GED_NOTICE_CONSOLE, GED_NOTICE_REPORT}) {
        ged_version_notice(nFound ? szVersion : nullptr, "GEDCOM 5.5", nForm, szNotice, sizeof szNotice);
        if (strlen(szNotice) >= sizeof szNotice) abort();
    }
    if (ged_grammar_for_version(szVersion) == nullptr) abort();
}

std::string read_all(size_t bufferSize) {
    gDigest.clear();
    FILE* fp = fopen(gPath.c_str(), "rb");
    if (fp == nullptr) abort();
    char small[8];
    if (bufferSize) setvbuf(fp, small, _IOFBF, bufferSize);
    look_at_start(fp);
    gStream = fp;
    POOL* keep = ged_get_pool();
    ged_set_pool(ged_open_pool(2500, sizeof(NODE)));
    int16_t status = GED_READ_MORE;
    int records = 0;
    while (status != GED_READ_LAST) {
        NODE* root = ged_read_nodetree(fp, &status);
        gDigest += "S" + std::to_string(status) + "\n";
        if (root == nullptr || status == GED_READ_END) break;
        if (++records > 100000) abort();  // the reader must always move on
        for (NODE* nd = root; nd; nd = ged_get_next_node(nd)) {
            if (nd->length != (nd->line ? strlen(nd->line) : 0)) abort();
            gDigest += (nd->line ? nd->line : "") + std::string("\n");
        }
        ged_get_pool()->ged_reset_pool();
    }
    gDigest += "P" + std::to_string(ftell(fp)) + "\n";
    ged_get_pool()->ged_destroy_pool();
    ged_set_pool(keep);
    gStream = nullptr;
    fclose(fp);
    return gDigest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (init(), true);
    (void)ready;
    return readings::compare(data, size, gPath, read_all);
}
