// The nine task kinds as the task browser's pages and the task search show them:
// each kind's lists (colour tag and row label), the captions of its figures, and
// the container a row opens. One table for both, and the card filling and the
// container opening they share.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QVNWTaskListCell;
class UIViewController;

namespace QVNWTaskKinds {

// The figures a kind's card shows, by task family.
enum class Figures { Page, File, Ping, Stream, Transaction };

// One list of a kind: the page kinds have two (full pages, then basic pages), the others one.
struct List {
    const char* colour;
    const char* rowLabel;  // the row's 1-based number follows
};

struct Kind {
    int64_t kind;  // the service's and the containers' kind number, also the tab index
    std::vector<List> lists;
    Figures figures;
    // A transaction kind opens the transaction container and writes "taskAffairId" and
    // "affairPageType"; the others open the task container with their kind and write
    // "taskDetailId" and "TaskSummaryType".
    bool transaction;
    int64_t affairPageType;
};

// The nine kinds, in tab order (kind numbers 0 to 8); their lists in that order
// are the task search's sections.
const std::array<Kind, 9>& all();
// The captions of the figures, in column order (two or four).
const std::vector<const char*>& captions(Figures figures);

// The card of row `row` of list `list` of the kind: the list's colour tag and
// "label N", the task's name, and each caption with `value(column)`.
void fillCard(QVNWTaskListCell& cell, const Kind& kind, size_t list, int64_t row, const std::string& name,
              const std::function<std::string(size_t column)>& value);
// A row's tap: stores the task as its container reads it and pushes the kind's
// container onto `from`'s stack.
void open(UIViewController& from, const Kind& kind, int64_t id, std::string name);

}  // namespace QVNWTaskKinds
