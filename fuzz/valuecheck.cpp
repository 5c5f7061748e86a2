// The whole checker with the value checks by type on arbitrary GEDCOM
// bytes: a compact grammar whose lines name every kind of value text (types
// with a parser, closed lists, sizes, [Y|<NULL>], pointers, either, none)
// and facts beside it. Every line the hook judges must be judged within its
// bytes; harness.h checks the rest after every run.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "analysis/valuecheck.h"
#include "fuzz/harness.h"

namespace {

// Each type named in angle brackets, apart from NULL, has a TYPE line in kFacts. Keep the two in
// step when adding or renaming a type.
const char kGrammar[] =
    "0 HEAD {1:1}\n1 SOUR <APPROVED_SYSTEM_ID> {1:1}\n1 DATE <TRANSMISSION_DATE> {0:1}\n"
    "2 TIME <TIME_VALUE> {0:1}\n1 SUBM @<XREF:SUBM>@ {1:1}\n1 GEDC {1:1}\n2 VERS <VERSION_NUMBER> {1:1}\n"
    "2 FORM <GEDCOM_FORM> {1:1}\n2 SIGNATURE GEDCOM 5.5\n1 CHAR <CHARACTER_SET> {1:1}\n"
    "0 @<XREF:INDI>@ INDI {0:M}\n1 NAME <NAME_PERSONAL> {0:M}\n1 SEX <SEX_VALUE> {0:1}\n"
    "1 [BIRT DEAT] [Y|<NULL>] {0:M}\n2 DATE <DATE_VALUE> {0:1}\n2 AGE <AGE_AT_EVENT> {0:1}\n"
    "2 PLAC <PLACE_NAME> {0:1}\n3 LATI <PLACE_LATITUDE> {0:1}\n1 RESI {0:M}\n"
    "1 FAMC @<XREF:FAM>@ {0:M}\n2 PEDI <PEDIGREE_LINKAGE_TYPE> {0:1}\n"
    "1 NOTE @<XREF:NOTE>@ | <SUBMITTER_TEXT> | <NULL> {0:M}\n2 [CONT CONC] <SUBMITTER_TEXT> {0:M}\n"
    "1 CHAN {0:1}\n2 DATE <CHANGE_DATE> {1:1}\n"
    "0 @<XREF:FAM>@ FAM {0:M}\n1 CHIL @<XREF:INDI>@ {0:M}\n1 MARR [Y|<NULL>] {0:M}\n"
    "2 DATE <DATE_PERIOD> {0:1}\n"
    "0 @<XREF:SOUR>@ SOUR {0:M}\n1 DATA {0:1}\n2 EVEN <EVENTS_RECORDED> {0:M}\n3 DATE <DATE_RANGE> {0:1}\n"
    "0 @<XREF:SUBM>@ SUBM {0:M}\n1 NAME <SUBMITTER_NAME> {1:1}\n1 ADDR <ADDRESS_LINE> {0:1}\n"
    "0 TRLR {1:1}\n";

// Tab-separated columns: type name, smallest and largest size, parser, and closed list with its
// entries split by bars; a dash marks a column left unused. SEX_VALUE, for one, has sizes 1:7, no
// parser and the list M, F, U, while EVENTS_RECORDED has both a parser and a list.
const char kFacts[] =
    "FACTS\tFUZZ\n"
    "TYPE\tAPPROVED_SYSTEM_ID\t1:20\t-\t-\n"
    "TYPE\tTRANSMISSION_DATE\t10:11\tDateExact\t-\n"
    "TYPE\tCHANGE_DATE\t10:11\tDateExact\t-\n"
    "TYPE\tTIME_VALUE\t1:12\tTime\t-\n"
    "TYPE\tVERSION_NUMBER\t1:15\t-\t-\n"
    "TYPE\tGEDCOM_FORM\t14:20\t-\tLINEAGE-LINKED\n"
    "TYPE\tCHARACTER_SET\t1:8\t-\tANSEL|UNICODE|ASCII\n"
    "TYPE\tNAME_PERSONAL\t1:120\t-\t-\n"
    "TYPE\tSEX_VALUE\t1:7\t-\tM|F|U\n"
    "TYPE\tDATE_VALUE\t1:35\tDateValue\t-\n"
    "TYPE\tDATE_PERIOD\t7:35\tDatePeriod\t-\n"
    "TYPE\tDATE_RANGE\t8:35\tDateRange\t-\n"
    "TYPE\tAGE_AT_EVENT\t1:12\tAge\t-\n"
    "TYPE\tPLACE_NAME\t1:120\t-\t-\n"
    "TYPE\tPLACE_LATITUDE\t5:10\t-\t-\n"
    "TYPE\tPEDIGREE_LINKAGE_TYPE\t5:7\t-\tadopted|birth|foster|sealing\n"
    "TYPE\tSUBMITTER_TEXT\t1:248\t-\t-\n"
    "TYPE\tEVENTS_RECORDED\t1:90\tEventList\tBIRT|DEAT|MARR|EVEN\n"
    "TYPE\tSUBMITTER_NAME\t1:60\t-\t-\n"
    "TYPE\tADDRESS_LINE\t1:60\t-\t-\n";

// Matches the callback run_checker takes as its last argument, so the value checks are attached to
// the view in the course of each run.
void attach(NODE* ndView, const char* lpGrammar) { value_checks_attach(ndView, lpGrammar); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    harness::keep_artifacts_home(argc, argv);
    harness::init("valuecheck");
    harness::write_all((harness::gScratch + "/vc.gmr").c_str(), reinterpret_cast<const uint8_t*>(kGrammar),
                       strlen(kGrammar));
    // The facts share folder and base name with vc.gmr. The test function names only the grammar,
    // and attach passes on only the view and the grammar's name, so rename both files together.
    harness::write_all((harness::gScratch + "/vc.facts").c_str(), reinterpret_cast<const uint8_t*>(kFacts),
                       strlen(kFacts));
    // Set once for the whole process; the test function does not set the level again.
    value_checks_set_level(VALUE_CHECKS_ALL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    harness::write_all((harness::gScratch + "/IN.GED").c_str(), data, size);
    // The limit runs from -10 to 30: size 5 gives -5, size 10 gives 0, size 50 gives -1.
    // Converting to int before subtracting matters, because size_t would wrap below zero. The null
    // argument means no callback is given for collecting findings, unlike in the listing target.
    harness::run_checker("vc.gmr", static_cast<int16_t>(static_cast<int>(size % 41) - 10), nullptr, attach);
    // Inputs share one process, so the value checks are reset after each run to keep one input
    // from affecting the next.
    value_checks_reset();
    return 0;
}
