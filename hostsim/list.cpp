// list.cpp - the host's linked lists (hostlist): a doubly-linked list of
// EntryNodes under an EntryList header, both allocated by the operator with
// calloc. Releasing a list frees every node and the header with free().
//
// A node that is already in the list is not appended again (it would close
// a cycle and be freed twice); that, and a call on a header that was never
// initialised or was released already, counts as a fault.
#include <cstdlib>
#include <unordered_map>

#include "host/hostlist.h"
#include "hostsim/internal.h"

namespace hostsim {
namespace {

struct ListState {
    std::unordered_map<const EntryList*, bool> lists; // initialised, not yet released
};

ListState& state() {
    // Never destroyed: an operator may call the host while the process ends.
    static ListState& lists = *new ListState;
    return lists;
}

bool contains(const EntryList* list, const EntryNode* node) {
    for (const EntryNode* at = list->head; at; at = at->next)
        if (at == node) return true;
    return false;
}

bool known(const EntryList* list, const char* call) {
    if (state().lists.count(list)) return true;
    detail::addFault(std::string(call) + " on a list that was not initialised (or was released already)");
    return false;
}

} // namespace

namespace detail {

void resetLists() { state() = ListState{}; }

} // namespace detail
} // namespace hostsim

using namespace hostsim;

extern "C" {

void hostListInit(EntryList* list) {
    if (!list) return;
    list->head = nullptr;
    list->tail = nullptr;
    list->count = 0;
    detail::nameHandle(list, detail::newHandleName("list"));
    state().lists[list] = true;
    detail::reportCall("hostListInit", {detail::pointerArg(list)});
}

void hostListAppend(EntryList* list, EntryNode* node) {
    detail::reportCall("hostListAppend", {detail::pointerArg(list), detail::entryArg(node)});
    if (!list || !node || !known(list, "hostListAppend")) return;
    if (contains(list, node)) {
        detail::addFault("hostListAppend of a node that is already in the list");
        return;
    }
    node->next = nullptr;
    node->previous = list->tail;
    if (list->tail) list->tail->next = node;
    else list->head = node;
    list->tail = node;
    ++list->count;
}

void hostListRelease(EntryList* list) {
    detail::reportCall("hostListRelease", {detail::pointerArg(list)});
    if (!list || !known(list, "hostListRelease")) return;
    EntryNode* node = list->head;
    while (node) {
        EntryNode* next = node->next;
        std::free(node);
        node = next;
    }
    state().lists.erase(list);
    detail::forgetHandle(list);
    std::free(list);
}

} // extern "C"
