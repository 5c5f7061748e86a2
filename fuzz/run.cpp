// The whole checker run on arbitrary GEDCOM bytes: grammar view, record
// pass, cross-reference passes, report. See harness.h for what is checked
// after every run.
//
// The grammar is a compact one with every context a hook is attached to
// (header, submitter, individuals and families with their links, names, sex,
// notes, sources, repositories, objects, alternatives, deep contexts): the
// shipped grammar takes most of the time of a run to load under the fuzzer's
// instrumentation. MARVEK_FUZZ_GRAMMAR=<file> runs with that grammar
// instead (the shipped one, say).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/harness.h"

namespace {

const char kGrammar[] =
    "0 HEAD {1:1}\n1 SOUR <ID> {1:1}\n2 VERS <V> {0:1}\n2 NAME <N> {0:1}\n"
    "1 DEST {0:1}\n1 DATE {0:1}\n2 TIME {0:1}\n1 SUBM @<XREF:SUBM>@ {1:1}\n"
    "1 SUBN @<XREF:SUBN>@ {0:1}\n1 GEDC {1:1}\n2 VERS {1:1}\n2 FORM {1:1}\n"
    "2 SIGNATURE GEDCOM 5.5\n1 CHAR {1:1}\n2 VERS {0:1}\n1 NOTE {0:1}\n2 [CONT CONC] {0:M}\n"
    "0 @<XREF:SUBN>@ SUBN {0:1}\n1 SUBM @<XREF:SUBM>@ {0:1}\n1 [FAMF TEMP ANCI DESI ORDI RIN] {0:1}\n"
    "0 @<XREF:FAM>@ FAM {0:M}\n1 [ANUL CENS DIV DIVF ENGA MARR MARB MARC MARL MARS EVEN] {0:M}\n"
    "2 [DATE PLAC AGNC CAUS TYPE] {0:1}\n2 [HUSB WIFE] {0:1}\n3 AGE {1:1}\n"
    "2 SOUR @<XREF:SOUR>@ {0:M}\n3 PAGE {0:1}\n3 DATA {0:1}\n4 TEXT {0:M}\n5 [CONT CONC] {0:M}\n"
    "1 [HUSB WIFE] @<XREF:INDI>@ {0:1}\n1 CHIL @<XREF:INDI>@ {0:M}\n1 NCHI {0:1}\n"
    "1 SUBM @<XREF:SUBM>@ {0:M}\n1 NOTE @<XREF:NOTE>@ {0:M}\n1 OBJE @<XREF:OBJE>@ {0:M}\n"
    "0 @<XREF:INDI>@ INDI {0:M}\n1 RESN {0:1}\n1 NAME <NAME_PERSONAL> {0:M}\n"
    "2 [NPFX GIVN NICK SPFX SURN NSFX] {0:1}\n2 SOUR @<XREF:SOUR>@ {0:M}\n2 NOTE {0:M}\n"
    "1 SEX {0:1}\n1 [BIRT CHR DEAT BURI CREM ADOP BAPM EVEN] {0:M}\n2 [DATE PLAC AGE TYPE] {0:1}\n"
    "2 FAMC @<XREF:FAM>@ {0:1}\n3 ADOP {0:1}\n2 ADDR {0:1}\n3 [CONT ADR1 CITY POST CTRY] {0:3}\n"
    "1 FAMC @<XREF:FAM>@ {0:M}\n2 PEDI {0:M}\n1 FAMS @<XREF:FAM>@ {0:M}\n"
    "1 [SUBM ANCI DESI] @<XREF:SUBM>@ {0:M}\n1 ASSO @<XREF:INDI>@ {0:M}\n2 RELA {1:1}\n"
    "1 ALIA @<XREF:INDI>@ {0:M}\n1 [RFN AFN REFN RIN] {0:1}\n1 CHAN {0:1}\n2 DATE {1:1}\n3 TIME {0:1}\n"
    "1 NOTE @<XREF:NOTE>@ {0:M}\n2 [CONT CONC] {0:M}\n1 SOUR @<XREF:SOUR>@ {0:M}\n2 PAGE {0:1}\n"
    "1 OBJE @<XREF:OBJE>@ {0:M}\n"
    "0 @<XREF:OBJE>@ OBJE {0:M}\n1 FORM {1:1}\n1 TITL {0:1}\n1 BLOB {1:1}\n2 CONT {1:M}\n"
    "0 @<XREF:NOTE>@ NOTE <SUBMITTER_TEXT> {0:M}\n1 [CONC CONT] {0:M}\n1 SOUR @<XREF:SOUR>@ {0:M}\n"
    "0 @<XREF:REPO>@ REPO {0:M}\n1 NAME {0:1}\n1 ADDR {0:1}\n2 CONT {0:3}\n1 PHON {0:3}\n"
    "0 @<XREF:SOUR>@ SOUR {0:M}\n1 DATA {0:1}\n2 EVEN {0:M}\n3 [DATE PLAC] {0:1}\n"
    "1 [AUTH TITL ABBR PUBL TEXT] {0:1}\n2 [CONT CONC] {0:M}\n1 REPO @<XREF:REPO>@ {0:1}\n"
    "2 CALN {0:M}\n3 MEDI {0:1}\n"
    "0 @<XREF:SUBM>@ SUBM {0:M}\n1 NAME <SUBMITTER_NAME> {1:1}\n1 ADDR {0:1}\n2 CONT {0:3}\n"
    "1 PHON {0:3}\n1 OBJE @<XREF:OBJE>@ {0:M}\n1 LANG {0:3}\n"
    "0 TRLR {1:1}\n";

std::string sGrammar = "run.gmr";

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    harness::keep_artifacts_home(argc, argv);
    harness::init("run");
    const char* lpGrammar = getenv("MARVEK_FUZZ_GRAMMAR");
    if (lpGrammar != nullptr && *lpGrammar != '\0') {
        std::string sText = harness::read_all(lpGrammar);
        if (sText.empty()) abort();
        harness::write_all((harness::gScratch + "/" + sGrammar).c_str(),
                           reinterpret_cast<const uint8_t*>(sText.data()), sText.size());
    } else {
        harness::write_all((harness::gScratch + "/" + sGrammar).c_str(),
                           reinterpret_cast<const uint8_t*>(kGrammar), strlen(kGrammar));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    harness::write_all((harness::gScratch + "/IN.GED").c_str(), data, size);
    // The report's line limit too: zero and negative limits mean "all".
    harness::run_checker(sGrammar.c_str(), static_cast<int16_t>(static_cast<int>(size % 41) - 10));
    return 0;
}
