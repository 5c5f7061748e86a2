// The findings sink (see findings.h).
#include "analysis/findings.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/depth.h"
#include "ged/gedread.h"
#include "ged/gedtree.h"
#include "ged/gedview.h"

bool gbFindingsActive = false;

namespace {

FINDINGS_COLLECTOR lpCollector = nullptr;
void* lpCollectorContext = nullptr;
FILE* fpInput = nullptr;

// Where the line the reader is reading began.
int64_t nCurrentLine = -1;

// The lines of the current record: node and offset, in reading order; sorted
// by node on the first lookup after a change.
struct NodeLine {
    NODE* nd;
    int64_t nOffset;
};
std::vector<NodeLine> aNodeLines;
bool bNodeLinesSorted = true;

// Where the lines that made cross-reference links stand: their offset, and
// their record and tag path, each name kept once (a record's when its first
// such line is met, a path when it is new). Sorted by offset at the first
// lookup after a change.
struct LinkPlace {
    int64_t nOffset;
    uint32_t nRecord;  // in asRecords
    uint32_t nPath;    // in asPaths
};
std::vector<LinkPlace> aLinkPlaces;
bool bLinkPlacesSorted = true;
std::vector<std::string> asRecords;
NODE* ndRecordNamed = nullptr;  // the current record, once it has its entry
std::vector<std::string> asPaths;
std::unordered_map<std::string, uint32_t> mapPaths;

std::string sFormatted;

const char* format_message(const char* lpFormat, va_list ap)
{
    char szArea[512];
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(szArea, sizeof szArea, lpFormat, ap);
    if (n < 0) {
        sFormatted.clear();
    } else if ((size_t)n < sizeof szArea) {
        sFormatted.assign(szArea, (size_t)n);
    } else {
        sFormatted.assign((size_t)n + 1, '\0');
        vsnprintf(&sFormatted[0], sFormatted.size(), lpFormat, ap2);
        sFormatted.resize((size_t)n);
    }
    va_end(ap2);
    while (!sFormatted.empty() && (sFormatted.back() == '\n' || sFormatted.back() == '\r'))
        sFormatted.pop_back();
    return sFormatted.c_str();
}

void deliver(FindingKind eKind, int32_t nCode, const char* lpMessage, int64_t nOffset,
             const char* lpRecord, const char* lpPath)
{
    if (!lpCollector) return;
    Finding f{eKind, nCode, lpMessage, nOffset, lpRecord, lpPath};
    lpCollector(f, lpCollectorContext);
}

int64_t offset_of(NODE* nd)
{
    if (!nd || aNodeLines.empty()) return -1;
    if (!bNodeLinesSorted) {
        // Later entries for a node (a pool address used again) win.
        std::stable_sort(aNodeLines.begin(), aNodeLines.end(),
                         [](const NodeLine& a, const NodeLine& b) { return std::less<NODE*>()(a.nd, b.nd); });
        bNodeLinesSorted = true;
    }
    auto it = std::upper_bound(aNodeLines.begin(), aNodeLines.end(), nd,
                               [](NODE* p, const NodeLine& e) { return std::less<NODE*>()(p, e.nd); });
    if (it == aNodeLines.begin() || std::prev(it)->nd != nd) return -1;
    return std::prev(it)->nOffset;
}

// The first word of a node's tag.
std::string tag_text(NODE* nd)
{
    const char* lpTag = ged_get_tag(nd);
    size_t n = 0;
    if (lpTag)
        while (lpTag[n] && lpTag[n] != ' ' && (lpTag[n] < '\t' || lpTag[n] > '\r')) ++n;
    return std::string(lpTag ? lpTag : "", n);
}

// The tags from a record's top line down to the node of the last path
// asked for, and the text of the first CONTEXT_DEPTH_MAX of them with the
// end of each: a path one line deeper than the last, or beside it, is then
// made without walking up to its record, and no path's text holds more
// than CONTEXT_DEPTH_MAX tags, so that findings in contexts nested without
// end stay within a constant size each and linear time in all. Forgotten at
// each record's start, since nodes are then made again at the same places.
struct PathChain {
    std::vector<NODE*> aNodes;
    std::string sTop;
    std::vector<size_t> anEnds;  // end in sTop of each of the first tags
};
PathChain chain;

void forget_chain(void)
{
    chain.aNodes.clear();
    chain.sTop.clear();
    chain.anEnds.clear();
}

void chain_push(NODE* nd)
{
    chain.aNodes.push_back(nd);
    if (chain.anEnds.size() >= (size_t)CONTEXT_DEPTH_MAX) return;
    if (!chain.sTop.empty()) chain.sTop += ' ';
    chain.sTop += tag_text(nd);
    chain.anEnds.push_back(chain.sTop.size());
}

void chain_pop(void)
{
    if (chain.aNodes.size() <= chain.anEnds.size()) {
        chain.anEnds.pop_back();
        chain.sTop.resize(chain.anEnds.empty() ? 0 : chain.anEnds.back());
    }
    chain.aNodes.pop_back();
}

void chain_to(NODE* nd)
{
    size_t n = chain.aNodes.size();
    if (n > 0 && chain.aNodes[n - 1] == nd) return;
    // A step is taken only where the grandparent agrees too.
    NODE* ndParent = ged_get_parent(nd);
    NODE* ndGrand = ndParent ? ged_get_parent(ndParent) : nullptr;
    if (ndParent && n > 0 && chain.aNodes[n - 1] == ndParent && (n > 1 ? chain.aNodes[n - 2] : nullptr) == ndGrand) {
        chain_push(nd);
        return;
    }
    if (ndParent && n > 1 && chain.aNodes[n - 2] == ndParent && (n > 2 ? chain.aNodes[n - 3] : nullptr) == ndGrand) {
        chain_pop();
        chain_push(nd);
        return;
    }
    std::vector<NODE*> aUp;
    for (NODE* p = nd; p; p = ged_get_parent(p)) aUp.push_back(p);
    forget_chain();
    for (size_t i = aUp.size(); i-- > 0;) chain_push(aUp[i]);
}

// The record's identifier with its "@" signs, or its tag.
std::string record_text(NODE* nd)
{
    chain_to(nd);
    NODE* ndRoot = chain.aNodes.front();
    const char* lpXref = ged_get_xref(ndRoot);
    if (lpXref) {
        const char* lpEnd = strchr(lpXref + 1, '@');
        if (lpEnd) return std::string(lpXref, (size_t)(lpEnd - lpXref) + 1);
    }
    return tag_text(ndRoot);
}

// The tags from the record's top line down to nd, blank-separated; the
// first CONTEXT_DEPTH_MAX and " ..." for a deeper path.
std::string path_text(NODE* nd)
{
    chain_to(nd);
    return chain.aNodes.size() > chain.anEnds.size() ? chain.sTop + " ..." : chain.sTop;
}

void add_about(FindingKind eKind, int32_t nCode, NODE* nd, const char* lpMessage)
{
    if (!nd) {
        deliver(eKind, nCode, lpMessage, -1, nullptr, nullptr);
        return;
    }
    std::string sRecord = record_text(nd);
    std::string sPath = path_text(nd);
    deliver(eKind, nCode, lpMessage, offset_of(nd), sRecord.c_str(), sPath.c_str());
}

void report_occurrence(NODE* nd, bool bViolation)
{
    std::string sTag = tag_text(nd);
    NODE* ndParent = ged_get_parent(nd);
    std::string sContext = ndParent ? path_text(ndParent) : std::string();
    std::string sMessage;
    if (bViolation) {
        sMessage = ndParent ? "Non-standard tag or tag out of context: " + sTag + " in " + sContext + "."
                            : "Non-standard record tag: " + sTag + ".";
        add_about(FINDING_TAG, -1, nd, sMessage.c_str());
    } else {
        sMessage = ndParent ? "Extension " + sTag + " in " + sContext + "." : "Extension record " + sTag + ".";
        add_about(FINDING_EXTENSION, -1, nd, sMessage.c_str());
    }
}

// The reader's line watch while a collector is set.
void watch_line(FILE* fp, int16_t nStartLevel, NODE* nd, long nOffset)
{
    if (fp != fpInput || !fp) return;
    if (nd) {
        if (nOffset < 0) return;
        if (!aNodeLines.empty() && !std::less<NODE*>()(aNodeLines.back().nd, nd)) bNodeLinesSorted = false;
        aNodeLines.push_back({nd, (int64_t)nOffset});
        return;
    }
    if (nStartLevel < 0) {
        aNodeLines.clear();
        bNodeLinesSorted = true;
        ndRecordNamed = nullptr;  // the next record's root may be at the same address
        forget_chain();
    }
    nCurrentLine = nOffset;
}

} // namespace

const char* finding_kind_name(FindingKind eKind)
{
    switch (eKind) {
    case FINDING_TAG: return "tag";
    case FINDING_SYNTAX: return "syntax";
    case FINDING_CARDINALITY: return "cardinality";
    case FINDING_XREF: return "xref";
    case FINDING_VALUE: return "value";
    case FINDING_EXTENSION: return "extension";
    }
    return "tag";
}

void findings_set_input(FILE* fp) { fpInput = fp; }

void findings_set_collector(FINDINGS_COLLECTOR lpNew, void* lpContext, FILE* fp)
{
    lpCollector = lpNew;
    lpCollectorContext = lpContext;
    fpInput = fp;
    gbFindingsActive = lpNew != nullptr;
    gedLineWatch = lpNew ? watch_line : nullptr;
    nCurrentLine = -1;
    aNodeLines.clear();
    aNodeLines.shrink_to_fit();
    bNodeLinesSorted = true;
    aLinkPlaces.clear();
    aLinkPlaces.shrink_to_fit();
    bLinkPlacesSorted = true;
    asRecords.clear();
    ndRecordNamed = nullptr;
    asPaths.clear();
    mapPaths.clear();
    forget_chain();
}

void findings_add(FindingKind eKind, int32_t nCode, NODE* nd, const char* lpFormat, ...)
{
    if (!gbFindingsActive) return;
    va_list ap;
    va_start(ap, lpFormat);
    std::string sMessage = format_message(lpFormat, ap);
    va_end(ap);
    add_about(eKind, nCode, nd, sMessage.c_str());
}

void findings_add_syntax(int32_t nCode, const char* lpMessage)
{
    if (!gbFindingsActive) return;
    deliver(FINDING_SYNTAX, nCode, lpMessage, nCurrentLine, nullptr, nullptr);
}

void findings_tag_occurrence(NODE* nd, bool bViolation)
{
    if (!gbFindingsActive || !nd) return;
    report_occurrence(nd, bViolation);
}

int64_t findings_offset_of(NODE* nd)
{
    if (!gbFindingsActive) return -1;
    int64_t nOffset = offset_of(nd);
    if (nOffset < 0) return nOffset;
    NODE* ndRoot = ged_get_root(nd);
    if (ndRoot != ndRecordNamed) {
        asRecords.push_back(record_text(nd));
        ndRecordNamed = ndRoot;
    }
    std::string sPath = path_text(nd);
    auto it = mapPaths.find(sPath);
    if (it == mapPaths.end()) {
        it = mapPaths.emplace(sPath, (uint32_t)asPaths.size()).first;
        asPaths.push_back(sPath);
    }
    if (!aLinkPlaces.empty() && aLinkPlaces.back().nOffset > nOffset) bLinkPlacesSorted = false;
    aLinkPlaces.push_back({nOffset, (uint32_t)asRecords.size() - 1, it->second});
    return nOffset;
}

void findings_add_xref(int64_t nOffset, const char* lpFormat, ...)
{
    if (!gbFindingsActive) return;
    va_list ap;
    va_start(ap, lpFormat);
    std::string sMessage = format_message(lpFormat, ap);
    va_end(ap);
    const char* lpRecord = nullptr;
    const char* lpPath = nullptr;
    if (nOffset >= 0) {
        if (!bLinkPlacesSorted) {
            std::stable_sort(aLinkPlaces.begin(), aLinkPlaces.end(),
                             [](const LinkPlace& a, const LinkPlace& b) { return a.nOffset < b.nOffset; });
            bLinkPlacesSorted = true;
        }
        auto it = std::lower_bound(aLinkPlaces.begin(), aLinkPlaces.end(), nOffset,
                                   [](const LinkPlace& e, int64_t n) { return e.nOffset < n; });
        if (it != aLinkPlaces.end() && it->nOffset == nOffset) {
            lpRecord = asRecords[it->nRecord].c_str();
            lpPath = asPaths[it->nPath].c_str();
        }
    }
    deliver(FINDING_XREF, -1, sMessage.c_str(), nOffset, lpRecord, lpPath);
}

int findings_line_numbers(FILE* fp, const int64_t* anOffsets, int64_t* anLines, size_t n)
{
    for (size_t i = 0; i < n; ++i) anLines[i] = 0;
    if (!fp || n == 0) return fp ? 0 : -1;
    if (fseek(fp, 0, SEEK_SET) != 0) return -1;
    int64_t nLine = 1;
    int64_t nPos = 0;
    size_t i = 0;
    bool bAfterCR = false;
    char achArea[65536];
    for (;;) {
        size_t k = fread(achArea, 1, sizeof achArea, fp);
        for (size_t j = 0; j < k; ++j, ++nPos) {
            while (i < n && anOffsets[i] <= nPos) anLines[i++] = nLine;
            if (i == n) break;
            char ch = achArea[j];
            if (ch == '\n') {
                if (!bAfterCR) ++nLine;
                bAfterCR = false;
            } else if (ch == '\r') {
                ++nLine;
                bAfterCR = true;
            } else {
                bAfterCR = false;
            }
        }
        if (i == n || k < sizeof achArea) break;
    }
    bool bFailed = ferror(fp) != 0;
    // Offsets past the end: the last line (an ending line end opens no line).
    int64_t nLast = nLine;
    if (nPos > 0 && i < n) {
        if (fseek(fp, -1, SEEK_END) == 0) {
            int ch = fgetc(fp);
            if (ch == '\n' || ch == '\r') nLast = nLine > 1 ? nLine - 1 : 1;
        }
    }
    while (i < n && !bFailed) anLines[i++] = nLast;
    clearerr(fp);
    fseek(fp, 0, SEEK_SET);
    return bFailed ? -1 : 0;
}
