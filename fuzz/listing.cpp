// The whole checker run on arbitrary GEDCOM bytes with its findings
// collected, located and listed as the command line lists them: every
// offset lies within the input, line numbers never go back as offsets go
// forward, and both listings are valid UTF-8 on lines of their own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/findings.h"
#include "fuzz/harness.h"
#include "report/listing.h"

namespace {

// Written to listing.gmr by LLVMFuzzerInitialize without its closing NUL, since the length comes
// from strlen.
const char kGrammar[] =
    "0 HEAD {1:1}\n1 SOUR <ID> {1:1}\n2 VERS <V> {0:1}\n1 SUBM @<XREF:SUBM>@ {1:1}\n1 GEDC {1:1}\n"
    "2 VERS {1:1}\n2 FORM {1:1}\n2 SIGNATURE GEDCOM 5.5\n1 CHAR {1:1}\n"
    "0 @<XREF:FAM>@ FAM {0:M}\n1 [HUSB WIFE] @<XREF:INDI>@ {0:1}\n1 CHIL @<XREF:INDI>@ {0:M}\n"
    "1 NOTE @<XREF:NOTE>@ {0:M}\n"
    "0 @<XREF:INDI>@ INDI {0:M}\n1 NAME <NAME_PERSONAL> {0:M}\n2 SURN {0:1}\n1 SEX {0:1}\n"
    "1 [BIRT DEAT] {0:M}\n2 [DATE PLAC] {0:1}\n1 FAMC @<XREF:FAM>@ {0:M}\n1 FAMS @<XREF:FAM>@ {0:M}\n"
    "1 ALIA @<XREF:INDI>@ {0:M}\n1 NOTE @<XREF:NOTE>@ {0:M}\n"
    "0 @<XREF:NOTE>@ NOTE <SUBMITTER_TEXT> {0:M}\n1 [CONC CONT] {0:M}\n"
    "0 @<XREF:SUBM>@ SUBM {0:M}\n1 NAME <SUBMITTER_NAME> {1:1}\n1 ADDR {0:1}\n"
    "0 TRLR {1:1}\n";

// Filled by collect while the checker runs. It outlives one input, so each run must clear it
// first.
std::vector<ListedFinding> aFindings;

// A null message, record or path becomes an empty string, as std::string must not be built from a
// null pointer; the two flags still tell null from empty. The line stays 0 until the offsets are
// located.
void collect(const Finding& f, void*)
{
    ListedFinding l{f.eKind, f.nCode, f.lpMessage ? f.lpMessage : "", f.nOffset, 0,
                    f.lpRecord != nullptr, f.lpRecord ? f.lpRecord : "", f.lpPath != nullptr,
                    f.lpPath ? f.lpPath : ""};
    aFindings.push_back(std::move(l));
}

// Handed to run_checker as a callback, so the file handle is asked for during the run and not
// before it.
void start_collecting() { findings_set_collector(collect, nullptr, get_gedcom_file_handle()); }

// Strict UTF-8 without NUL and without line ends inside a line.
bool valid_listing(const std::string& s)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c == 0 || c == '\r') return false;
        if (c < 0x80) { ++i; continue; }
        // Length by lead byte. Stray continuation bytes, C0, C1 and anything above F4 give 0 and
        // are refused.
        size_t k = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (k == 0 || i + k > n) return false;
        // Keeps the lead byte's payload bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        uint32_t cp = c & (k == 2 ? 0x1F : k == 3 ? 0x0F : 0x07);
        for (size_t j = 1; j < k; ++j) {
            if ((p[i + j] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + j] & 0x3F);
        }
        // Refuses overlong forms (E0 80 80 decodes to 0), surrogates and values past 0x10FFFF.
        // Overlong pairs already fell out with C0 and C1.
        if ((k == 3 && cp < 0x800) || (k == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += k;
    }
    return n == 0 || s.back() == '\n';
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    harness::keep_artifacts_home(argc, argv);
    harness::init("listing");
    harness::write_all((harness::gScratch + "/listing.gmr").c_str(), reinterpret_cast<const uint8_t*>(kGrammar),
                       strlen(kGrammar));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    harness::write_all((harness::gScratch + "/IN.GED").c_str(), data, size);
    aFindings.clear();
    harness::run_checker("listing.gmr", 20, start_collecting);
    findings_set_collector(nullptr, nullptr, nullptr);

    std::vector<int64_t> aOffsets;
    for (const ListedFinding& f : aFindings) {
        // The cast keeps the comparison signed; unsigned, a negative offset would look huge and
        // abort. Empty input is exempt, since even offset 0 would fail.
        if (f.nOffset >= (int64_t)size && size > 0) abort();
        if (f.nOffset >= 0) aOffsets.push_back(f.nOffset);
    }
    // The order is needed by the line check and by lower_bound below.
    std::sort(aOffsets.begin(), aOffsets.end());
    std::vector<int64_t> aLines(aOffsets.size());
    FILE* fp = fopen((harness::gScratch + "/IN.GED").c_str(), "rb");
    if (!fp) abort();
    if (findings_line_numbers(fp, aOffsets.data(), aLines.data(), aOffsets.size()) != 0) abort();
    fclose(fp);
    for (size_t i = 0; i < aLines.size(); ++i)
        if (aLines[i] < 1 || (i > 0 && aLines[i] < aLines[i - 1])) abort();
    for (ListedFinding& f : aFindings)
        if (f.nOffset >= 0)
            f.nLine = aLines[(size_t)(std::lower_bound(aOffsets.begin(), aOffsets.end(), f.nOffset) - aOffsets.begin())];

    std::string sLines = listing_lines("IN.GED", aFindings);
    // One line end per finding, so a line break let through from a message would be counted and
    // abort.
    if (!valid_listing(sLines) || (size_t)std::count(sLines.begin(), sLines.end(), '\n') != aFindings.size()) abort();
    // The byte FF cannot occur in UTF-8, so the JSON passes only if the name is not copied raw.
    ListedRun run{"IN\xFF.GED", "MARVEK", "listing.gmr", "GEDCOM 5.5", false, "", 0, 0, 0, 0, 0};
    std::string sJson = listing_json(run, aFindings);
    if (!valid_listing(sJson) || std::count(sJson.begin(), sJson.end(), '\n') != 1) abort();
    return 0;
}
