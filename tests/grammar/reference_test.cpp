// The shipped grammar files against the standards' own tables: every place
// where the standard lets a tag stand is a context of the grammar, the
// grammar has no context the standard lacks (but the signature line), and
// each context carries the standard's cardinality and value. The files are
// read with the checker's own line reader and view builder, so that what is
// checked is what a run sees.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/viewtree.h"
#include "ged/gedask.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gednode.h"
#include "ged/gedread.h"
#include "ged/gedtree.h"
#include "tests/support/paths.h"

namespace {

struct Shipped {
    const char* file;        // grammar/<file>
    const char* reference;   // the reference folder of its standard
    const char* signature;
    bool bUris;              // the tables name structures by URI (7.0)
};

const Shipped kGrammars[] = {
    {"ged55.gmr", "gedcom-5.5", "GEDCOM 5.5", false},
    {"ged551.gmr", "gedcom-5.5.1", "GEDCOM 5.5.1", false},
    {"ged70.gmr", "gedcom-7.0", "GEDCOM 7.0", true},
};

void PrintTo(const Shipped& g, std::ostream* os) { *os << g.file; }

std::string grammar_path(const Shipped& g)
{
    return testsupport::source_dir() + "/grammar/" + g.file;
}

// ---- The grammar as the line reader gives it --------------------------------

struct Card {
    long min = 0;
    long max = 0;      // -1: no maximum
    bool operator==(const Card&) const = default;
};

struct Context {
    std::string tag;
    std::string line;   // as the report prints it: no level number
    std::string value;  // the line after identifier and tag, without cardinality
    bool hasCard = false;
    Card card;
    std::vector<Context> children;
};

std::vector<int> gCodes;

int16_t note_code(int16_t code, NODE*)
{
    gCodes.push_back(code);
    return 1;
}

// The checker's reading of a cardinality (from the first "{").
bool parse_card(const std::string& line, Card* c)
{
    size_t at = line.find('{');
    if (at == std::string::npos) return false;
    c->min = atol(line.c_str() + at + 1);
    size_t colon = line.find(':', at);
    if (colon == std::string::npos)
        c->max = c->min;
    else if (line[colon + 1] == 'M' || line[colon + 1] == 'm')
        c->max = -1;
    else
        c->max = atol(line.c_str() + colon + 1);
    return true;
}

Context convert(NODE* nd)
{
    Context c;
    char szTag[32];
    c.tag = ged_get_tag_with_null(nd, szTag, sizeof szTag);
    c.line = ged_get_line(nd);
    std::string rest = c.line;
    if (!rest.empty() && rest[0] == '@') rest.erase(0, rest.find("@ ", 1) + 2);
    rest.erase(0, c.tag.size());
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    size_t brace = rest.find('{');
    c.value = rest.substr(0, brace);
    while (!c.value.empty() && c.value.back() == ' ') c.value.pop_back();
    c.hasCard = parse_card(c.line, &c.card);
    for (NODE* ch = ged_get_child(nd); ch; ch = ged_get_sibling(ch)) c.children.push_back(convert(ch));
    return c;
}

// Reads a grammar file record by record, as the view loader does; the codes
// the reader raised go to codes.
Context load(const std::string& path, std::vector<int>* codes)
{
    Context root;
    root.tag = "grammar";
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp) return root;
    POOL* previous = ged_get_pool();
    ged_set_pool(ged_open_pool(20000, sizeof(NODE)));
    gCodes.clear();
    ged_set_error_handler(note_code);
    int16_t status = GED_READ_MORE;
    while (status == GED_READ_MORE) {
        NODE* nd = ged_read_nodetree(fp, &status);
        if (nd == nullptr || status == GED_READ_END) break;
        root.children.push_back(convert(nd));
    }
    ged_set_error_handler(nullptr);
    if (ged_get_pool()) ged_get_pool()->ged_destroy_pool();
    ged_set_pool(previous);
    fclose(fp);
    *codes = gCodes;
    return root;
}

// ---- The standard's tables --------------------------------------------------

struct Place {
    std::string tag;
    std::string structure;
};

struct Reference {
    std::map<std::string, std::vector<Place>> sub;       // superstructure -> places
    std::map<std::pair<std::string, std::string>, Card> card;
    std::map<std::string, std::string> payload;
    bool ok = false;
};

std::vector<std::vector<std::string>> read_tsv(const std::string& path)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        if (!line.empty() && line.back() == '\t') cols.push_back("");
        rows.push_back(cols);
    }
    return rows;
}

const std::string kV7 = "https://gedcom.io/terms/v7/";
const std::string kString = "http://www.w3.org/2001/XMLSchema#string";

// A 7.0 payload type as the grammar's value texts name it.
std::string value_of_payload70(const std::string& p)
{
    static const std::map<std::string, std::string> names = {
        {"", ""},
        {kString, "<Text>"},
        {"Y|<NULL>", "[Y|<NULL>]"},
        {"http://www.w3.org/2001/XMLSchema#nonNegativeInteger", "<Integer>"},
        {"http://www.w3.org/2001/XMLSchema#Language", "<Language>"},
        {"http://www.w3.org/2001/XMLSchema#anyURI", "<URI>"},
        {"http://www.w3.org/ns/dcat#mediaType", "<MediaType>"},
        {kV7 + "type-Enum", "<Enum>"},
        {kV7 + "type-List#Enum", "<List:Enum>"},
        {kV7 + "type-List#Text", "<List:Text>"},
        {kV7 + "type-Name", "<PersonalName>"},
        {kV7 + "type-FilePath", "<FilePath>"},
        {kV7 + "type-Date", "<DateValue>"},
        {kV7 + "type-Date#exact", "<DateExact>"},
        {kV7 + "type-Date#period", "<DatePeriod>"},
        {kV7 + "type-Time", "<Time>"},
        {kV7 + "type-Age", "<Age>"},
        {kV7 + "type-TagDef", "<TagDef>"},
        {kV7 + "type-Latitude", "<Latitude>"},
        {kV7 + "type-Longitude", "<Longitude>"},
    };
    std::string record = "@<" + kV7 + "record-";
    if (p.rfind(record, 0) == 0 && p.size() > record.size() + 2)
        return "@<XREF:" + p.substr(record.size(), p.size() - record.size() - 2) + ">@";
    auto it = names.find(p);
    return it == names.end() ? "unknown payload " + p : it->second;
}

Reference load_reference(const std::string& folder, bool bUris)
{
    Reference r;
    std::string sub = testsupport::reference_file(folder + "/substructures.tsv");
    std::string card = testsupport::reference_file(folder + "/cardinalities.tsv");
    std::string pay = testsupport::reference_file(folder + "/payloads.tsv");
    if (sub.empty() || card.empty() || pay.empty()) return r;
    for (auto& row : read_tsv(sub))
        if (row.size() >= 3) r.sub[row[0]].push_back({row[1], row[2]});
    for (auto& row : read_tsv(card)) {
        if (row.size() < 3) continue;
        Card c;
        std::string text = row[2];   // "0:M", or "{0:M}" in the 7.0 tables
        if (!text.empty() && text.front() == '{') text = text.substr(1, text.size() - 2);
        size_t colon = text.find(':');
        c.min = atol(text.c_str());
        c.max = text.substr(colon + 1) == "M" ? -1 : atol(text.c_str() + colon + 1);
        r.card[{row[0], row[1]}] = c;
    }
    for (auto& row : read_tsv(pay))
        if (row.size() >= 2) r.payload[row[0]] = bUris ? value_of_payload70(row[1]) : row[1];
    if (bUris) {
        // CONT stands in the tables as a structure of its own, without a
        // superstructure; it continues the payload of every line whose
        // payload is text, and carries text itself.
        const std::string cont = kV7 + "CONT";
        auto& tops = r.sub[""];
        std::erase_if(tops, [&](const Place& p) { return p.structure == cont; });
        for (auto& row : read_tsv(pay))
            if (row.size() >= 2 && row[1] == kString) {
                r.sub[row[0]].push_back({"CONT", cont});
                r.card[{row[0], cont}] = Card{0, -1};
            }
        r.payload[cont] = "<Text>";
        // The records' counts are the file's (HEAD and TRLR once, every
        // other record any number of times); the tables give none.
        for (const Place& p : tops)
            r.card[{"", p.structure}] = p.tag == "HEAD" || p.tag == "TRLR" ? Card{1, 1} : Card{0, -1};
    }
    r.ok = !r.sub.empty() && !r.card.empty();
    return r;
}

// The values a value text allows: "[A|B]" and "A | B" list alternatives, and
// the empty value is <NULL>. Two payloads of the tables miss a bracket; they
// are read as grammar/README.md says.
std::set<std::string> alternatives(std::string v)
{
    if (v == "[SUBMITTER_TEXT> | <NULL>]") v = "[<SUBMITTER_TEXT> | <NULL>]";
    if (v == "<NAME_PIECE_SURNAME_PREFIX") v = "<NAME_PIECE_SURNAME_PREFIX>";
    std::string flat;
    for (char c : v)
        if (c != '[' && c != ']') flat += c;
    std::set<std::string> out;
    std::stringstream ss(flat);
    std::string part;
    while (std::getline(ss, part, '|')) {
        size_t b = part.find_first_not_of(' ');
        size_t e = part.find_last_not_of(' ');
        out.insert(b == std::string::npos ? "<NULL>" : part.substr(b, e - b + 1));
    }
    if (out.empty()) out.insert("<NULL>");
    return out;
}

// ---- Comparing ----------------------------------------------------------------

struct Comparison {
    const Reference& ref;
    std::set<std::pair<std::string, std::string>> placed;   // (superstructure, tag) met
    std::vector<std::string> faults;

    // Walks a grammar context whose standard structures are S; seen holds the
    // structures of the context and all above it.
    void walk(const Context& ctx, const std::set<std::string>& S, const std::set<std::string>& seen,
              const std::string& path)
    {
        std::set<std::string> tags;
        for (const Context& c : ctx.children) {
            std::string here = path.empty() ? c.tag : path + " " + c.tag;
            if (!tags.insert(c.tag).second) faults.push_back("two contexts " + here);
            if (c.tag == "SIGNATURE" && path == "HEAD GEDC") continue;
            if (c.tag == "LINE_RULES" && path.empty()) continue;  // the reader's rules, no record
            std::set<std::string> Sc;
            size_t nOffering = 0;
            Card want{-2, 0};
            bool bMany = false;
            for (const std::string& s : S) {
                auto it = ref.sub.find(s);
                if (it == ref.sub.end()) continue;
                bool bOffers = false;
                for (const Place& p : it->second) {
                    if (p.tag != c.tag) continue;
                    bOffers = true;
                    Sc.insert(p.structure);
                    placed.insert({s, c.tag});
                    const Card& k = ref.card.at({s, p.structure});
                    want.min = want.min == -2 ? k.min : std::min(want.min, k.min);
                    if (k.max == -1) bMany = true;
                    want.max = std::max(want.max, k.max);
                }
                if (bOffers) nOffering++;
            }
            if (Sc.empty()) {
                faults.push_back("not in the standard: " + here);
                continue;
            }
            if (bMany) want.max = -1;
            if (nOffering < S.size()) want.min = 0;   // a form without it
            if (!c.hasCard || !(c.card == want))
                faults.push_back("cardinality of " + here + ": " + c.line + ", standard {" +
                                 std::to_string(want.min) + ":" +
                                 (want.max == -1 ? "M" : std::to_string(want.max)) + "}");
            std::set<std::string> wantValue;
            bool bAllKnown = true;
            for (const std::string& st : Sc) {
                auto it = ref.payload.find(st);
                if (it == ref.payload.end()) {
                    bAllKnown = false;
                    break;
                }
                for (const std::string& a : alternatives(it->second)) wantValue.insert(a);
            }
            if (bAllKnown && alternatives(c.value) != wantValue)
                faults.push_back("value of " + here + ": " + c.line);
            std::set<std::string> below = seen;
            below.insert(Sc.begin(), Sc.end());
            walk(c, Sc, below, here);
        }
        // What the standard allows here and the grammar lacks: only where the
        // structure already stands above (the recursion cut).
        for (const std::string& s : S) {
            auto it = ref.sub.find(s);
            if (it == ref.sub.end()) continue;
            for (const Place& p : it->second)
                if (!tags.count(p.tag) && !seen.count(p.structure))
                    faults.push_back("missing " + path + " " + p.tag + " (" + p.structure + ")");
        }
    }
};

std::string first_faults(const std::vector<std::string>& faults)
{
    std::string s;
    for (size_t i = 0; i < faults.size() && i < 25; i++) s += "\n  " + faults[i];
    return s;
}

class ShippedGrammar : public ::testing::TestWithParam<Shipped> {};

TEST_P(ShippedGrammar, ReadsWithOnlyThePointerLinesRemarked)
{
    std::vector<int> codes;
    Context root = load(grammar_path(GetParam()), &codes);
    ASSERT_FALSE(root.children.empty());
    // 292: a pointer placeholder followed by its cardinality, which the
    // grammar loader accepts silently. Anything else would be shown on the
    // console at every run.
    for (int code : codes) EXPECT_EQ(code, 292);
    EXPECT_FALSE(codes.empty());
}

TEST_P(ShippedGrammar, EveryPlaceOfTheStandardAndNothingElse)
{
    Reference ref = load_reference(GetParam().reference, GetParam().bUris);
    if (!ref.ok) GTEST_SKIP() << "the reference tables are absent";
    std::vector<int> codes;
    Context root = load(grammar_path(GetParam()), &codes);
    ASSERT_FALSE(root.children.empty());

    Comparison cmp{ref, {}, {}};
    cmp.walk(root, {""}, {}, "");
    for (const auto& [s, places] : ref.sub)
        for (const Place& p : places)
            if (!cmp.placed.count({s, p.tag}))
                cmp.faults.push_back("never placed: " + p.tag + " in " + s);
    EXPECT_TRUE(cmp.faults.empty()) << cmp.faults.size() << " faults:" << first_faults(cmp.faults);
}

// The record definitions of the file structure, with their record counts.
TEST_P(ShippedGrammar, RecordDefinitions)
{
    std::vector<int> codes;
    Context root = load(grammar_path(GetParam()), &codes);
    std::vector<std::string> lines;
    for (const Context& r : root.children)
        if (r.tag != "LINE_RULES") lines.push_back(r.line);
    if (GetParam().bUris) {
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "HEAD {1:1}",
                             "@<XREF:FAM>@ FAM {0:M}",
                             "@<XREF:INDI>@ INDI {0:M}",
                             "@<XREF:OBJE>@ OBJE {0:M}",
                             "@<XREF:REPO>@ REPO {0:M}",
                             "@<XREF:SNOTE>@ SNOTE <Text> {0:M}",
                             "@<XREF:SOUR>@ SOUR {0:M}",
                             "@<XREF:SUBM>@ SUBM {0:M}",
                             "TRLR {1:1}",
                         }));
        return;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "HEAD {1:1}",
                         "@<XREF:SUBN>@ SUBN {0:1}",
                         "@<XREF:FAM>@ FAM {0:M}",
                         "@<XREF:INDI>@ INDI {0:M}",
                         "@<XREF:OBJE>@ OBJE {0:M}",
                         "@<XREF:NOTE>@ NOTE <SUBMITTER_TEXT> {0:M}",
                         "@<XREF:REPO>@ REPO {0:M}",
                         "@<XREF:SOUR>@ SOUR {0:M}",
                         "@<XREF:SUBM>@ SUBM {0:M}",
                         "TRLR {1:1}",
                     }));
}

// Built into a view as a run builds it: the header hooks find the system's
// name and version, the signature names the grammar, and every context whose
// value is a pointer is one whose links the checker captures.
TEST_P(ShippedGrammar, ViewGivesTheHooksTheirContexts)
{
    FILE* fp = fopen(grammar_path(GetParam()).c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    POOL* previous = ged_get_pool();
    NODE* root = create_view_tree(fp);
    fclose(fp);
    ASSERT_NE(root, nullptr);

    auto hooks = [](NODE* nd) {
        std::set<std::string> out;
        for (NODE* ch = ged_get_child(nd); ch; ch = ged_get_sibling(ch)) {
            const char* line = ged_get_line(ch);
            if (line[0] == '-' || line[0] == '+') out.insert(line);
        }
        return out;
    };
    NODE* sour = ged_ask_string(root, "HEAD SOUR", 1);
    NODE* vers = ged_ask_string(root, "HEAD SOUR VERS", 1);
    NODE* sig = ged_ask_string(root, "HEAD GEDC SIGNATURE", 1);
    ASSERT_TRUE(sour && vers && sig);
    EXPECT_EQ(hooks(sour).count("- store_system_id"), 1u);
    EXPECT_EQ(hooks(vers).count("- store_system_ver"), 1u);
    EXPECT_STREQ(ged_get_value(sig), GetParam().signature);
    EXPECT_LE(strlen(ged_get_value(sig)), 19u);

    struct Expect {
        const char* path;
        const char* hook;
    } expects[] = {
        {"SUBM", "- check_submitter"}, {"INDI NAME", "- check_name"}, {"INDI SEX", "- check_sex"},
        {"FAM HUSB", "- pointer"},     {"INDI FAMC", "- pointer"},    {"INDI BIRT FAMC", "- xpointer"},
    };
    for (const Expect& e : expects) {
        NODE* nd = ged_ask_string(root, e.path, 1);
        ASSERT_NE(nd, nullptr) << e.path;
        EXPECT_EQ(hooks(nd).count(e.hook), 1u) << e.path << " lacks " << e.hook;
    }

    // Every pointer placeholder, at any depth.
    std::vector<std::string> missed;
    size_t nPointers = 0;
    std::vector<std::pair<NODE*, std::string>> stack;
    for (NODE* r = ged_get_child(root); r; r = ged_get_sibling(r)) stack.push_back({r, ""});
    while (!stack.empty()) {
        auto [nd, above] = stack.back();
        stack.pop_back();
        char szTag[32];
        std::string tag = ged_get_tag_with_null(nd, szTag, sizeof szTag);
        if (tag.empty() || tag[0] == '-' || tag[0] == '+') continue;
        std::string path = above.empty() ? tag : above + " " + tag;
        bool bRecord = ged_get_parent(nd) == root;
        if (!bRecord && strncmp(ged_get_value(nd), "@<XREF:", 7) == 0) {
            nPointers++;
            std::set<std::string> h = hooks(nd);
            if (!h.count("- pointer") && !h.count("- xpointer")) missed.push_back(path);
        }
        for (NODE* ch = ged_get_child(nd); ch; ch = ged_get_sibling(ch)) stack.push_back({ch, path});
    }
    EXPECT_GT(nPointers, 100u);
    EXPECT_TRUE(missed.empty()) << missed.size() << " pointer contexts without a link hook:"
                                << first_faults(missed);

    destroy_view_tree();
    ged_set_pool(previous);
    ged_set_error_handler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Grammars, ShippedGrammar, ::testing::ValuesIn(kGrammars),
                         [](const auto& info) {
                             std::string s = info.param.file;
                             return s.substr(0, s.find('.'));
                         });

} // namespace
