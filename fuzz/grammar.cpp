// The whole checker run with an arbitrary grammar file, on a fixed GEDCOM
// file that holds every kind of record, link and value the hooks look at.
// See harness.h for what is checked after every run.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"

namespace {

const char kGedcom[] =
    "0 HEAD\n1 SOUR FUZZSYS\n2 VERS 1.0\n2 NAME Fuzz\n1 SUBM @U1@\n1 SUBN @N1@\n"
    "1 GEDC\n2 VERS 5.5\n2 FORM LINEAGE-LINKED\n1 CHAR ASCII\n1 _HME x\n"
    "0 @U1@ SUBM\n1 NAME A Submitter\n1 ADDR 1 Road\n2 CONT Town\n"
    "0 @N1@ SUBN\n1 SUBM @U1@\n1 ANCI 2\n"
    "0 @I1@ INDI\n1 NAME John /Smith/\n2 GIVN John\n1 SEX M\n1 BIRT\n2 DATE @#DJULIAN@ 1 JAN 1700\n"
    "1 FAMS @F1@\n1 ASSO @I2@\n2 RELA Friend\n1 NOTE @T1@\n1 SOUR @S1@\n2 PAGE 4\n1 OBJE @O1@\n"
    "1 ALIA @I9@\n1 _UID 1234\n2 _SUB x\n"
    "0 @I2@ INDI\n1 NAME /Doe/\n1 SEX F\n1 FAMS @F1@\n1 FAMC @F2@\n"
    "0 @I3@ INDI\n1 NAME Kid\n1 SEX X\n1 FAMC @F1@\n2 PEDI birth\n1 FAMC @F1@\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I3@\n1 HUSB @I3@\n1 MARR\n2 PLAC Here\n"
    "0 @F2@ FAM\n1 WIFE @I1@\n1 CHIL @I2@\n"
    "0 @T1@ NOTE A note\n1 CONC with more\n"
    "0 @S1@ SOUR\n1 TITL Book\n1 REPO @R1@\n"
    "0 @R1@ REPO\n1 NAME Library\n"
    "0 @O1@ OBJE\n1 FORM jpeg\n"
    "0 @I1@ INDI\n1 NAME Again /Twice/\n"
    "0 XYZ odd record\n1 ABC def\n"
    "0 TRLR\n";

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    harness::keep_artifacts_home(argc, argv);
    harness::init("grammar");
    harness::write_all((harness::gScratch + "/IN.GED").c_str(),
                       reinterpret_cast<const uint8_t*>(kGedcom), strlen(kGedcom));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    harness::write_all((harness::gScratch + "/IN.GMR").c_str(), data, size);
    harness::run_checker("IN.GMR", 20);
    return 0;
}
