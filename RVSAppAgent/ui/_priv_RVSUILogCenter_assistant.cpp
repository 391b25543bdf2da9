// Phases are handed over to the buffer from the main thread and admitted by the next
// reader of the buffer; at each upload the upload thread commits: it takes the buffer's
// content under the buffer's lock, merges and claims (claiming takes the other-work
// list's lock), then closes every window with no lock held; closing hands the results to
// the UI log centre.
#include "RVSAppAgent/ui/_priv_RVSUILogCenter_assistant.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "RVSAppAgent/core/_priv_RVSConfig.h"
#include "RVSAppAgent/ui/RVSMethodTrace.h"
#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"
#include "platform/foundation/Clock.h"

namespace rvs {
namespace {

constexpr int32_t kCustomTraceCategory = 9;

// "MobileView/Controller/Cls#loading" -> "Cls".
std::string classOfScope(const std::string& scope) {
    // A scope without a slash is searched whole, and one without '#' keeps its last part uncut, so
    // "Cls" comes back as "Cls".
    const size_t slash = scope.rfind('/');
    std::string last = slash == std::string::npos ? scope : scope.substr(slash + 1);
    return last.substr(0, last.find('#'));
}

int64_t spanOf(const std::shared_ptr<_priv_RVSTraceItem>& item) { return item->time_finish - item->time_start; }

}  // namespace

RVSAssistantRef _priv_RVSUILogCenter_assistant::initWithControllerName(RVSSharedText name) {
    auto assistant = initTracesOnly(std::move(name));
    assistant->UIDataInfo = _priv_RVSUIDataListOfScope::DataListWithScope(assistant->controllerName);
    return assistant;
}

RVSAssistantRef _priv_RVSUILogCenter_assistant::initTracesOnly(RVSSharedText name) {
    auto assistant = RVSMakeFromTraceBlocks<_priv_RVSUILogCenter_assistant>();
    assistant->controllerName = std::move(name);
    assistant->traceInfo = _priv_RVSTraceTreeList::traceTreeListWithViewName(assistant->controllerName,
                                                                             platform::Clock::current().nowMs());
    return assistant;
}

// Does nothing when the aggregates exist. setStartTime could not reach them before, so the start
// is copied here; close calls this first, since the conversion writes into them.
void _priv_RVSUILogCenter_assistant::ensureAggregates() {
    if (UIDataInfo) return;
    UIDataInfo = _priv_RVSUIDataListOfScope::DataListWithScope(controllerName);
    UIDataInfo->time_start = startTime.load();
}

// Times, address and flags are not copied: the copy starts at 0 with finish -1 and is not closed.
// Because the lists are shared, setStartTime on either one changes them for both.
RVSAssistantRef _priv_RVSUILogCenter_assistant::copy(const _priv_RVSUILogCenter_assistant& other) {
    auto assistant = std::make_shared<_priv_RVSUILogCenter_assistant>();
    assistant->controllerName = other.controllerName;
    assistant->UIDataInfo = other.UIDataInfo;
    assistant->traceInfo = other.traceInfo;
    return assistant;
}

// Keeps the window and its lists on one start. Aggregates not made yet are passed over and catch
// up in ensureAggregates.
void _priv_RVSUILogCenter_assistant::setStartTime(int64_t time) {
    startTime = time;
    if (UIDataInfo) UIDataInfo->time_start = time;
    traceInfo->time_start = time;
    traceInfo->traceTreeStartTime = time;
}

// Expects the inputs sorted by start, as the first one gives the start. Phases of 1000 to 1200 and
// 2000 to 2500 become 1000 to 2500, and the 800 ms between them count as window time. Trees of
// other threads, the address and isOther are not carried over.
RVSAssistantRef _priv_RVSUILogCenter_assistant::assistantWithControllerName(
    const std::string& name, const std::vector<RVSAssistantRef>& assistants) {
    if (assistants.empty()) return nullptr;
    auto merged = initWithControllerName(name);
    auto tree = _priv_RVSTraceTree::traceTreeWithThreadId(kRVSMainThreadId);
    for (const auto& input : assistants) {
        if (auto main = input->traceInfo->treeOfThread(kRVSMainThreadId)) tree->root->addSubs(main->root->subList());
        const int64_t finish = input->finishTime;
        if (finish > merged->finishTime) {
            merged->finishTime = finish;
            merged->traceInfo->lastModiTime = finish;
            tree->root->time_finish = finish;
        }
    }
    tree->root->time_start = assistants.front()->startTime.load();
    merged->setStartTime(assistants.front()->startTime);
    merged->traceInfo->setTree(kRVSMainThreadId, std::move(tree));
    return merged;
}

// The parts are gathered first and stored once the lock of `other` is released, so the two lists
// are not locked together.
void _priv_RVSUILogCenter_assistant::claimSubThreadTreeFrom(_priv_RVSTraceTreeList& other) {
    std::vector<std::shared_ptr<_priv_RVSTraceTree>> parts;
    other.withTrees([&](auto& trees) {
        for (const auto& [id, tree] : trees) {
            if (auto part = tree->tailoerFrom(startTime, finishTime)) parts.push_back(std::move(part));
        }
    });
    for (auto& part : parts) {
        const int64_t finish = part->finishTime();
        const std::string id = part->threadId;
        traceInfo->setTree(id, std::move(part));
        if (finish > traceInfo->lastModiTime) traceInfo->lastModiTime = finish;
    }
}

// The exchange lets one caller through, even when two threads close at once. The hand-over comes
// last, when nothing here changes the lists any more.
void _priv_RVSUILogCenter_assistant::close() {
    if (isClosed.exchange(true)) return;
    ensureAggregates();
    // Must precede the fold: the rest of the window is found by subtracting the main tree's
    // top-level calls, and calls folded in from other threads would be subtracted too.
    Trace2UIData();
    auto trees = traceInfo->treeList();
    // operator[] adds a null entry when there is no main tree, which the loop below skips by its
    // id. `trees` is a separate copy, so removeTree can run inside the loop.
    auto main = trees[kRVSMainThreadId];
    if (!main) {
        main = _priv_RVSTraceTree::traceTreeWithThreadId(kRVSMainThreadId);
        traceInfo->setTree(kRVSMainThreadId, main);
    }
    for (const auto& [id, tree] : trees) {
        if (id == kRVSMainThreadId) continue;
        if (tree) main->root->addSubs(tree->root->subList());
        traceInfo->removeTree(id);
    }
    traceInfo->clearIrrelevantTree();
    traceInfo->close();
    UIDataInfo->lastModiTime = finishTime.load();
    UIDataInfo->close();
    const bool slow = needTraceByTraceThreshold(_priv_RVSConfig::sharedConfig().uiTraceThreshold());
    _priv_RVSUILogCenter::sharedObject().log_UIData(UIDataInfo, controllerName, slow ? traceInfo : nullptr);
}

void _priv_RVSUILogCenter_assistant::Trace2UIData() {
    for (const auto& [id, tree] : traceInfo->treeList()) {
        for (const auto& item : tree->root->subList()) traceItem2UIData(item);
    }
    const int64_t window = finishTime - startTime;
    UIDataInfo->UIDataList()[0]->addWithData({window, window});
    // A 500 ms window with main-thread calls of 120 and 200 ms leaves 180. Nested calls lie within
    // their parents' time and other threads run in parallel, so neither is subtracted.
    int64_t rest = window;
    if (auto main = traceInfo->treeOfThread(kRVSMainThreadId)) {
        for (const auto& item : main->root->subList()) rest -= spanOf(item);
    }
    const std::string key = "Method Other/" + classOfScope(controllerName) + "/Other";
    auto row = _priv_RVSUIDataItem::UIDataWithKey(key);
    row->addWithData({rest, rest});
    UIDataInfo->setComponent(key, std::move(row));
}

void _priv_RVSUILogCenter_assistant::traceItem2UIData(const std::shared_ptr<_priv_RVSTraceItem>& item) {
    // Returning before the recursion leaves out the children of a skipped call as well.
    if (item->ignore || item->category == kCustomTraceCategory) return;
    UIDataInfo->logData({spanOf(item), item->time_exclusive}, item->classNm, item->methodNm, item->category,
                        item->threadId() != 1);
    for (const auto& child : item->subList()) traceItem2UIData(child);
}

// The thread test is needed because close asks after other threads' calls were folded into the
// main tree. The comparison is strict and per call: at a threshold of 1000, one call of 1001 ms is
// slow, while 1000 ms, or five calls of 300, are not.
bool _priv_RVSUILogCenter_assistant::needTraceByTraceThreshold(int32_t threshold) const {
    auto main = traceInfo->treeOfThread(kRVSMainThreadId);
    if (!main) return false;
    auto calls = main->root->subList();
    return std::any_of(calls.begin(), calls.end(),
                       [&](const auto& item) { return item->threadId() == 1 && spanOf(item) > threshold; });
}

_priv_RVSVEXA_VCSBuffer& _priv_RVSVEXA_VCSBuffer::sharedObj() {
    static auto* buffer = new _priv_RVSVEXA_VCSBuffer;
    return *buffer;
}

// handOverMutex_ is released before mutex_ is taken, which keeps the lock order and lets
// admitHandedOverLocked lock it again.
void _priv_RVSVEXA_VCSBuffer::addObj(const RVSAssistantRef& assistant) {
    if (!assistant) return;
    {
        std::lock_guard guard(handOverMutex_);
        handedOver_.push_back(assistant);
        if (handedOver_.size() < kRVSWindowBufferLimit) return;
    }
    // No reader came for a long time (no upload runs): admission keeps the newest.
    std::lock_guard guard(mutex_);
    admitHandedOverLocked();
}

void _priv_RVSVEXA_VCSBuffer::admitHandedOverLocked() {
    std::vector<RVSAssistantRef> taken;
    {
        std::lock_guard guard(handOverMutex_);
        taken.swap(handedOver_);
    }
    for (const auto& assistant : taken) admitLocked(assistant);
}

void _priv_RVSVEXA_VCSBuffer::admit(const RVSAssistantRef& assistant) {
    std::lock_guard guard(mutex_);
    admitHandedOverLocked();
    admitLocked(assistant);
}

// A window of 119999 ms is admitted, one of 120000 is not, nor is an unfinished one, whose finish
// is still -1. Those refused do not reach the commit, so their results are not logged.
void _priv_RVSVEXA_VCSBuffer::admitLocked(const RVSAssistantRef& assistant) {
    const int64_t start = assistant->startTime, finish = assistant->finishTime;
    if (finish <= start || finish - start >= kRVSLongestWindowMs) return;
    // No upload may run for a long time (disabled agent, no handshake): keep the newest.
    if (buff_.size() >= kRVSWindowBufferLimit) buff_.erase(buff_.begin());
    buff_.push_back(assistant);
}

// Admits first, so that a window of the screen handed over a moment ago changes too.
void _priv_RVSVEXA_VCSBuffer::moveOtherToMain(int64_t address) {
    std::lock_guard guard(mutex_);
    admitHandedOverLocked();
    for (const auto& assistant : buff_) {
        if (assistant->VC_Address == address) assistant->isOther = false;
    }
}

std::vector<RVSAssistantRef> _priv_RVSVEXA_VCSBuffer::buff() {
    std::lock_guard guard(mutex_);
    admitHandedOverLocked();
    return buff_;
}

std::vector<int64_t> _priv_RVSVEXA_VCSBuffer::allVCAddressOf(const std::vector<RVSAssistantRef>& assistants) {
    std::vector<int64_t> addresses;
    for (const auto& assistant : assistants) {
        if (std::find(addresses.begin(), addresses.end(), assistant->VC_Address) == addresses.end()) {
            addresses.push_back(assistant->VC_Address);
        }
    }
    return addresses;
}

std::vector<RVSAssistantRef> _priv_RVSVEXA_VCSBuffer::getVCsFromBuff(const std::vector<RVSAssistantRef>& assistants,
                                                                     int64_t address) {
    std::vector<RVSAssistantRef> found;
    std::copy_if(assistants.begin(), assistants.end(), std::back_inserter(found),
                 [&](const auto& assistant) { return assistant->VC_Address == address; });
    return found;
}

std::vector<RVSAssistantRef> _priv_RVSVEXA_VCSBuffer::getSortedOfArray(const std::vector<RVSAssistantRef>& assistants) {
    auto sorted = assistants;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->startTime < b->startTime; });
    return sorted;
}

// Needs ascending starts, since it stops at the first one past `limit`. Starts 0, 1000, 1400 and
// 1600 with limit 1500 and index 0 give 3. A negative index counts as 0, one past the end gives 0.
int32_t _priv_RVSVEXA_VCSBuffer::countItemOf(const std::vector<RVSAssistantRef>& sorted, int64_t limit, int32_t index) {
    int32_t count = 0;
    for (size_t i = static_cast<size_t>(std::max(index, 0)); i < sorted.size() && sorted[i]->startTime <= limit; ++i) {
        ++count;
    }
    return count;
}

void _priv_RVSVEXA_VCSBuffer::commitToLogCenter() {
    std::vector<RVSAssistantRef> pending;
    {
        std::lock_guard guard(mutex_);
        admitHandedOverLocked();
        // After the swap the windows belong to this commit, and new ones can be admitted while it
        // works.
        pending.swap(buff_);
    }
    if (pending.empty()) return;
    auto otherWork = RVSOtherWorkTraceList();
    std::vector<RVSAssistantRef> windows;
    windows.reserve(10);
    auto claim = [&](const RVSAssistantRef& window) {
        if (otherWork) window->claimSubThreadTreeFrom(*otherWork);
        windows.push_back(window);
    };
    try {
        for (int64_t address : allVCAddressOf(pending)) {
            auto phases = getVCsFromBuff(pending, address);
            // A lone phase is kept as it is, with all its own trees; merging would carry over just
            // the main-thread calls.
            if (phases.size() == 1) {
                claim(phases.front());
                continue;
            }
            auto sorted = getSortedOfArray(phases);
            for (int32_t i = 0; i < static_cast<int32_t>(sorted.size());) {
                // Measured from the first phase of the run, not from the one before: starts 0,
                // 1400 and 2800 give the windows {0, 1400} and {2800}. The first phase lies within
                // its own limit, so a run is at least 1 and the loop advances.
                const int32_t run = countItemOf(sorted, sorted[i]->startTime + kRVSPhaseMergeWindowMs, i);
                std::vector<RVSAssistantRef> members(sorted.begin() + i, sorted.begin() + i + run);
                claim(_priv_RVSUILogCenter_assistant::assistantWithControllerName(sorted[i]->controllerName, members));
                i += run;
            }
        }
    } catch (const std::exception& e) {
        // Merging ends here, but windows claimed so far are still closed below; the phases not yet
        // reached have left the buffer and are not put back.
        std::fprintf(stderr, "commitToLogCenter.exception:%s\n", e.what());
    }
    for (const auto& window : windows) window->close();
}

}  // namespace rvs
