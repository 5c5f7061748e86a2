// Grammar processing: the function table, the three walks and the
// processing loop. See gedproc.h for the contract.
//
// The walks are written as loops over a stack of frames, one frame per level
// of the trees being walked, so that their depth is bounded by the heap and
// not by the call stack. Each frame stands for one chain being walked; a
// chain that is done hands control back to the frame below it, which then
// runs the post-functions of the line whose children that chain was. A
// nested walk starts with status 99, as a call of its own would.
#include "ged/gedproc.h"

#include <cstdlib>
#include <cstring>

#include "ged/gedcopy.h"
#include "ged/gederror.h"
#include "ged/gedmem.h"
#include "ged/gedrdmem.h"
#include "ged/gedset.h"
#include "ged/gedview.h"

namespace {

constexpr int16_t kNone = 99;          // a walk in which nothing was called
constexpr int16_t kStopRecord = 100;
constexpr int16_t kStopReading = 200;
constexpr int16_t kFatal = -1;
constexpr uint16_t kGrammarPoolSize = 5000;
constexpr uint16_t kDataPoolSize = 20000;

funcReg funcsArray[GED_MAX_SEMANTICS];
int16_t numFuncsUsed = 0;

// A stack of walk frames: a few inline, more from the heap.
template <class Frame>
struct FrameStack {
    Frame local[32];
    Frame* at = local;
    size_t used = 0;
    size_t room = 32;

    FrameStack() = default;
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;
    ~FrameStack()
    {
        if (at != local)
            free(at);
    }

    // False when the heap refuses to grow the stack.
    bool push(const Frame& f)
    {
        if (used == room) {
            if (room > SIZE_MAX / 2 / sizeof(Frame))
                return false;
            size_t more = room * 2;
            Frame* p = static_cast<Frame*>(at == local ? malloc(more * sizeof(Frame))
                                                       : realloc(at, more * sizeof(Frame)));
            if (!p) {
                ged_heap_refused();
                return false;
            }
            if (at == local)
                std::memcpy(p, local, sizeof local);
            at = p;
            room = more;
        }
        at[used++] = f;
        return true;
    }
};

inline bool is_function_tag(const char* tag)
{
    return tag && (tag[0] == '-' || tag[0] == '+');
}

inline bool is_function_line(NODE* nd)
{
    return nd && nd->line && is_function_tag(ged_get_tag(nd));
}

// The first line of a child chain that is not a function line.
NODE* past_function_lines(NODE* nd)
{
    while (is_function_line(nd))
        nd = nd->sibling;
    return nd;
}

// Calls entry which; a fatal answer ends the program here.
int16_t call_function(int16_t which, NODE* data, const char* value)
{
    int16_t status = funcsArray[which].funcPointer(data, value);
    if (status == kFatal)
        exit(-1);
    return status;
}

// The solo walk from grammar, over its following siblings too unless alone.
int16_t solo_walk(NODE* grammar, bool alone)
{
    int16_t status = kNone;
    if (!grammar || (alone && !grammar->child))
        return status;
    struct Frame {
        NODE* grammar;   // the line being walked; null once the chain is done
    };
    FrameStack<Frame> stack;
    stack.push({grammar});
    for (;;) {
        size_t i = stack.used - 1;
        NODE* g = stack.at[i].grammar;
        if (g) {
            if (!g->child) {
                stack.at[i].grammar = g->sibling;
                continue;
            }
            status = preOrPostProcess(g->child, nullptr, '-');
            if (status >= kStopRecord)
                return status;
            if (!stack.push({g->child}))
                return kStopRecord;
            status = kNone;
            continue;
        }
        // The chain is done: back to the line whose children it was.
        if (i == 0)
            break;
        stack.used = i--;
        g = stack.at[i].grammar;
        status = preOrPostProcess(g->child, nullptr, '+');
        if (status >= kStopRecord)
            return status;
        stack.at[i].grammar = (alone && i == 0) ? nullptr : g->sibling;
    }
    return status;
}

} // namespace

// ---- The function table --------------------------------------------------------

int16_t ged_define_semantic(const char* funcName, GED_SEMANTIC_FUNCTION funcPointer)
{
    if (!funcName || !funcPointer || std::strlen(funcName) >= GED_SEMANTIC_NAME_SIZE - 1)
        return 2;
    if (numFuncsUsed >= GED_MAX_SEMANTICS)
        return 3;
    funcReg* entry = &funcsArray[numFuncsUsed];
    std::strcpy(entry->name, funcName);
    entry->funcPointer = funcPointer;
    numFuncsUsed++;
    return 0;
}

int16_t get_func(const char* line)
{
    if (!line)
        return numFuncsUsed;
    for (int16_t i = 0; i < numFuncsUsed; i++)
        if (ged_match(line, funcsArray[i].name) == 0)
            return i;
    return numFuncsUsed;
}

void ged_clear_semantics(void)
{
    std::memset(funcsArray, 0, sizeof funcsArray);
    numFuncsUsed = 0;
}

// ---- Walks ------------------------------------------------------------------------

int16_t preOrPostProcess(NODE* grammarCtxt, NODE* dataCtxt, char funcTag)
{
    int16_t status = kNone;
    for (NODE* nd = grammarCtxt; is_function_line(nd); nd = nd->sibling) {
        if (ged_get_tag(nd)[0] != funcTag)
            continue;
        const char* value = ged_get_value(nd);
        int16_t which = get_func(value);
        if (which < numFuncsUsed)
            status = call_function(which, dataCtxt, value);
        else
            status = ged_error(303, nd);
        if (status >= kStopRecord)
            return status;
    }
    return status;
}

int16_t ged_traverse(NODE* dataCtxt, NODE* grammarCtxt)
{
    int16_t status = kNone;
    if (!dataCtxt)
        return status;
    struct Frame {
        NODE* data;      // the data line being matched; null once the chain is done
        NODE* context;   // the grammar line whose children are the candidates
        NODE* match;     // the grammar line the data line matched
    };
    FrameStack<Frame> stack;
    stack.push({dataCtxt, grammarCtxt, nullptr});
    for (;;) {
        size_t i = stack.used - 1;
        NODE* d = stack.at[i].data;
        if (d) {
            NODE* g = huntForTags(d, stack.at[i].context);
            if (!g) {
                status = ged_error(301, d);
                if (status >= kStopRecord)
                    return status;
                stack.at[i].data = d->sibling;
                continue;
            }
            stack.at[i].match = g;
            if (g->child) {
                status = preOrPostProcess(g->child, d, '-');
                if (status >= kStopRecord)
                    return status;
            }
            if (d->child) {
                if (!stack.push({d->child, g, nullptr}))
                    return kStopRecord;
                status = kNone;
                continue;
            }
        } else {
            // The chain is done: back to the line whose children it was.
            if (i == 0)
                break;
            stack.used = i--;
        }
        // Frame i's data line has had its children walked (or has none).
        NODE* line = stack.at[i].data;
        NODE* g = stack.at[i].match;
        if (g->child) {
            status = preOrPostProcess(g->child, line, '+');
            if (status >= kStopRecord)
                return status;
        }
        stack.at[i].data = line->sibling;
    }
    return status;
}

int16_t ged_traverse_grammar(NODE* dataCtxt, NODE* grammarCtxt)
{
    int16_t status = kNone;
    struct Frame {
        NODE* grammar;   // the grammar line being walked; null once the chain is done
        NODE* context;   // the data line whose children are looked through
        NODE* data;      // the child of context being walked with grammar
        bool matching;   // data is set: the children with grammar's tag are being walked
    };
    FrameStack<Frame> stack;
    stack.push({past_function_lines(grammarCtxt), dataCtxt, nullptr, false});
    for (;;) {
        size_t i = stack.used - 1;
        Frame* f = &stack.at[i];
        NODE* g = f->grammar;
        if (!g) {
            if (i == 0)
                break;
            // Back from the walk of a data line's children: its post-functions,
            // then the next data line with the same tag.
            stack.used = i--;
            f = &stack.at[i];
            status = preOrPostProcess(f->grammar->child, f->data, '+');
            if (status >= kStopRecord)
                return status;
            f->data = huntForMoreTags(f->grammar, f->data);
            continue;
        }
        if (!f->matching) {
            NODE* d = huntForTags(g, f->context);
            if (!d) {
                status = ged_error(302, f->context);
                if (status >= kStopRecord)
                    return status;
                status = solo_walk(g, true);
                if (status >= kStopRecord)
                    return status;
                f->grammar = g->sibling;
                continue;
            }
            f->matching = true;
            f->data = d;
        }
        NODE* d = f->data;
        if (!d) {
            f->matching = false;
            f->grammar = g->sibling;
            continue;
        }
        if (!g->child) {
            f->data = huntForMoreTags(g, d);
            continue;
        }
        status = preOrPostProcess(g->child, d, '-');
        if (status >= kStopRecord)
            return status;
        if (!stack.push({past_function_lines(g->child), d, nullptr, false}))
            return kStopRecord;
        status = kNone;
    }
    return status;
}

int16_t traverse_solo(NODE* grammarCtxt)
{
    return solo_walk(grammarCtxt, false);
}

int16_t call_grammar_functions(int16_t /*level*/, NODE* defintnTree, int16_t /*unused1*/,
                               int16_t /*unused2*/)
{
    if (!defintnTree || !defintnTree->line)
        return kNone;
    char name[GED_SEMANTIC_NAME_SIZE];
    std::strncpy(name, ged_get_tag(defintnTree), GED_SEMANTIC_NAME_SIZE - 1);
    name[GED_SEMANTIC_NAME_SIZE - 1] = '\0';
    ged_clip_word(name);
    if (std::strncmp(name, "DEFINITION", 10) == 0)
        return kNone;
    int16_t which = get_func(name);
    if (which >= numFuncsUsed)
        return kNone;
    return call_function(which, defintnTree, ged_get_value(defintnTree));
}

// ---- Processing -------------------------------------------------------------------

NODE* ged_load_grammar(FILE* fg)
{
    NODE* top = ged_copy_node("grammar", nullptr, nullptr);
    if (!top)
        return nullptr;
    int16_t status = GED_RDMEM_MORE;
    while (status == GED_RDMEM_MORE) {
        NODE* record = read_tree(fg, &status, GED_GRAMMAR_RECORD_SIZE, 0, "", 0);
        if (status == GED_RDMEM_NOTHING || !record)
            break;
        ged_connect_child(top, record, -1);  // the last comes with status 3
    }
    return top;
}

int16_t ged_process(FILE* fg, FILE* ft)
{
    POOL* grammarPool = ged_set_pool(ged_open_pool(kGrammarPoolSize, sizeof(NODE)));
    if (!grammarPool)
        return -1;
    NODE* grammar = ged_load_grammar(fg);
    if (!grammar) {
        grammarPool->ged_destroy_pool();
        return -1;
    }
    POOL* dataPool = ged_set_pool(ged_open_pool(kDataPoolSize, sizeof(NODE)));
    if (!dataPool) {
        ged_set_pool(grammarPool);
        grammarPool->ged_destroy_pool();
        return -1;
    }

    int16_t walkStatus = 0;
    int16_t readStatus = GED_RDMEM_MORE;
    while (readStatus != GED_RDMEM_LAST) {
        NODE* record = read_tree(ft, &readStatus, GED_DATA_RECORD_SIZE, 0, "", 0);
        if (!record || readStatus == GED_RDMEM_NOTHING)
            break;
        walkStatus = ged_traverse(record, grammar);
        if (walkStatus >= kStopReading)
            break;
        ged_set_pool(dataPool);  // the functions may have chosen another
        dataPool->ged_reset_pool();
    }

    ged_set_pool(dataPool);
    dataPool->ged_destroy_pool();
    ged_set_pool(grammarPool);
    grammarPool->ged_destroy_pool();
    return walkStatus >= kStopRecord ? walkStatus : readStatus;
}
