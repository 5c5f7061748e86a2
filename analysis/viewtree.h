// The grammar view: the grammar file read into a tree that the view engine
// applies to every data record, with its bracketed alternatives expanded and
// the analysis hook lines attached.
//
// The view's root has the text "grammar"; its children are the record
// definitions (level 0), beneath them the contexts allowed at each level,
// each line carrying its {min:max} cardinality text. Hook lines ("- name"
// run before a matched data line's children, "+ name" after) are children
// of the contexts they serve:
//   every record definition   "- inc", "+ check_cardinality"
//   level 1 HUSB WIFE CHIL FAMS FAMC                    "- pointer"
//   level 0 INDI SUBN FAM SUBM OBJE NOTE SOUR REPO      "- xpointer"
//   level 1+ SUBN SUBM ANCI DESI ALIA OBJE NOTE ASSO SOUR REPO, level 2+ FAMC
//                                                       "- xpointer"
//   level 0 SUBM "- check_submitter"; NAME "- check_name"; SEX "- check_sex"
//   first HEAD SOUR "- store_system_id", first HEAD SOUR VERS "- store_system_ver"
// The hook names are those of the analysis hooks table (analysis/hooks.h).
// The view lives in poolView for the whole run; once complete (other
// modules may add hook lines to it first) the record pass compiles it
// (analysis/grammar.h), and nothing changes it after that: what the run
// learns goes to the run's own table (analysis/results.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "analysis/grammar.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"

// Work area of one grammar line during expansion, and the least size of the
// lpTag buffer of get_next_grammar_line_tag.
inline constexpr int VIEW_LINE_AREA = 256;

// Most lines the grammar view may hold once its bracketed alternatives are
// expanded (hook lines not counted); the shipped grammars hold about 8,000.
// Nested alternatives multiply: ten levels of ten alternatives stand for
// 10^10 lines. A grammar that would
// expand past this bound is refused (create_view_tree gives null, after a
// message on the standard error stream) instead of exhausting memory; so is
// a grammar file of more lines than this, as soon as its reading passes it.
inline constexpr int32_t VIEW_MAX_LINES = 50000;

// The pool that holds the grammar view; null outside create/destroy.
extern POOL* poolView;

// Reads the open grammar file into the view, expands alternatives and adds
// the hook lines. Installs load_view_error as the error handler. The grammar
// is read by the default line rules; its LINE_RULES record is taken out of
// the view and, once the view is complete, its rules are the reader's (see
// ged/gedrules.h). Returns the view root with the view pool current, or null
// (pool not made, no root, a LINE_RULES line not understood, or more than
// VIEW_MAX_LINES lines after expansion; the previous pool is then current
// again, and the reader's rules the default).
NODE* create_view_tree(FILE* fpView);

// Compiles the complete view ndView (hook names are looked up in the
// registry as it is then), forgetting the run's results; null when there is
// no view or no memory for it.
const CompiledGrammar* compile_view(NODE* ndView);
// The compiled form compile_view made last for the current view, or null.
const CompiledGrammar* view_grammar(void);

// Drops what only the record pass needs from the compiled form: the table
// from a context and a tag word to its child, which is as large as the
// contexts themselves. Called once the pass is over, so that the
// cross-reference passes and the report do not hold it; after it
// CompiledGrammar::find_child finds nothing (the contexts, their children by
// id and their lines stay), until the next compile_view.
void release_view_lookup(void);

// Destroys the view pool, every node of the view, its compiled form and the
// run's table of results; clears poolView; the reader's line rules are the
// default again.
void destroy_view_tree(void);

// Error handler while the grammar is read: 203 and 292 pass silently, any
// other code is shown on the standard error stream. Returns 1.
int16_t load_view_error(int16_t nErrorCode, NODE* ndError);

// Walk callback: a line whose tag begins with "[" ("[BIRT CHR] {0:1}")
// becomes one line per alternative, each with the node's children and the
// cardinality text; later alternatives follow in reverse order ([X Y Z]
// gives X, Z, Y). Returns 1.
int16_t expand_grammar_context(int16_t nLevel, NODE* ndView, void* arg1, void* arg2);

// Next alternative of the alternation text lpLine (which starts with "[")
// from index nStartPos into lpTag (at least VIEW_LINE_AREA bytes; the text is
// cut to VIEW_LINE_AREA - 1 characters), followed by a blank and the text from
// the line's first "{" when it has one. Returns the index where the following
// alternative starts, or -1 when there is none.
int16_t get_next_grammar_line_tag(char* lpTag, const char* lpLine, int16_t nStartPos);

// Walk callback: attaches the hook lines listed above to the visited node
// (nLevel is its level below the root, record definitions being 0). Returns 1.
int16_t add_view_hooks(int16_t nLevel, NODE* ndView, void* arg1, void* arg2);
