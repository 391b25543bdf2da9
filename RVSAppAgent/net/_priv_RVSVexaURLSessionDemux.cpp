// The demultiplexer. The session calls it on its serial delegate queue; each callback
// looks up the task's record and, when the record's owner answers the callback, posts the
// same call (the session's completion handler included, which the owner then answers) to
// the owner's thread without waiting. Otherwise the demultiplexer answers at once with the
// platform's default. The completion callback takes the record out of the dictionary
// first and invalidates it after the owner heard of it, so that blocks still on their way
// to the owner's thread find no thread and are dropped.
#include "RVSAppAgent/net/_priv_RVSVexaURLSessionDemux.h"

#include <cstdio>

#include "platform/net/NSOperationQueue.h"

namespace rvs {

using platform::Args;
using platform::Value;

// --- task record ---------------------------------------------------------------------

std::shared_ptr<RVSVexaURLSessionDemuxTaskInfo> RVSVexaURLSessionDemuxTaskInfo::initWithTask(
    const std::shared_ptr<NSURLSessionDataTask>& task, const std::shared_ptr<NSObject>& delegate,
    const std::vector<NSRunLoopMode>& modes) {
    // Without a task or an owner there is nothing to route, so no record is made and
    // dataTaskWithRequest stores none. The modes are not checked here: dataTaskWithRequest has
    // already put the default mode in place of an empty list.
    if (!task || !delegate) return nullptr;
    auto info = std::make_shared<RVSVexaURLSessionDemuxTaskInfo>();
    info->task_ = task;
    info->delegate_.store(delegate);
    // The calling thread stays the owner's thread for the record's whole life, so it must go on
    // running its run loop in one of the modes; posted blocks run only there.
    info->thread_.store(NSThread::currentThread());
    info->modes_ = modes;
    return info;
}

// The thread is held in a local, so an invalidate() between the check and the post cannot take it
// away. Waiting here would let one busy owner hold up the serial queue, and with it the callbacks
// of every other task.
void RVSVexaURLSessionDemuxTaskInfo::performBlock(std::function<void()> block) {
    auto thread = this->thread();
    if (!delegate() || !thread) return;
    performSelectorOnThread(QV_SEL("performBlockOnClientThread:"), thread,
                            platform::BlockValue(std::function<void()>(std::move(block))), false, modes_);
}

// Second check, made when the block's turn comes, because invalidate() may have run after
// performBlock posted it.
void RVSVexaURLSessionDemuxTaskInfo::performBlockOnClientThreadImpl(const std::function<void()>& block) {
    if (thread() && block) block();
}

// The owner is cleared before the thread, so a block that still sees a thread can find no owner;
// the block posted by route() copes by asking for the owner again.
void RVSVexaURLSessionDemuxTaskInfo::invalidate() {
    delegate_.store(nullptr);
    thread_.store(nullptr);
}

// --- routing -------------------------------------------------------------------------

namespace {

// Index 0 is the session: the receiver and the selector are not counted. A missing argument or one
// of another class gives nullptr.
template <class T>
std::shared_ptr<T> demuxObjectArg(const Args& args, size_t i) {
    return i < args.size() ? std::dynamic_pointer_cast<T>(args[i].object()) : nullptr;
}

// A missing argument, one that is not a block, a failed get and an empty function all give
// nullptr, so callers need one test before calling the handler.
template <class Sig>
const std::function<Sig>* blockArg(const Args& args, size_t i) {
    const platform::BlockValue* block = i < args.size() ? args[i].blockValue() : nullptr;
    const std::function<Sig>* fn = block ? block->template get<Sig>() : nullptr;
    return fn && *fn ? fn : nullptr;
}

// The session's error lives on its stack while it calls: a call posted elsewhere carries a copy.
void keepErrorArg(Args& args, size_t i, std::shared_ptr<NSError>& kept) {
    const platform::RawPointer* p = i < args.size() ? args[i].pointerValue() : nullptr;
    // The type tag is compared before the cast, since static_cast would take a pointer to
    // anything. A task that ended without an error has a null pointer here, and its argument is
    // left as it is.
    if (!p || !p->ptr || !p->type || *p->type != typeid(NSError*)) return;
    kept = std::make_shared<NSError>(*static_cast<const NSError*>(p->ptr));
    // The argument now points at the object kept owns, so kept must live as long as args; route()
    // captures both in the posted block.
    args[i] = Value(platform::RawPointer{kept.get(), &typeid(NSError*)});
}

using DefaultAnswer = void (*)(Args& args);

// Handing back the proposed request lets the redirect go ahead; a null request would make the
// redirect response itself the result.
void followRedirect(Args& args) {
    if (auto* decide = blockArg<void(std::shared_ptr<NSURLRequest>)>(args, 4)) (*decide)(demuxObjectArg<NSURLRequest>(args, 3));
}
void defaultChallenge(Args& args) {
    if (auto* answer = blockArg<void(long, std::shared_ptr<NSObject>)>(args, 3))
        (*answer)(kRVSChallengePerformDefaultHandling, nullptr);
}
void noBodyStream(Args& args) {
    if (auto* answer = blockArg<void(std::shared_ptr<NSInputStream>)>(args, 3)) (*answer)(nullptr);
}
// The data task waits for a disposition before it goes on, so the callback needs an answer even
// when the owner does not implement it.
void allowResponse(Args& args) {
    if (auto* decide = blockArg<void(NSURLSessionResponseDisposition)>(args, 3)) (*decide)(NSURLSessionResponseAllow);
}
// Argument 2 is the response proposed for caching. Returned unchanged it may be stored; null would
// keep it out of the cache.
void proposedResponse(Args& args) {
    if (auto* answer = blockArg<void(std::shared_ptr<NSCachedURLResponse>)>(args, 3))
        (*answer)(demuxObjectArg<NSCachedURLResponse>(args, 2));
}
void noAnswer(Args&) {}

// route() recognises completion by this text, and the table row uses the same constant, so the two
// cannot drift apart.
constexpr const char* kDidComplete = "URLSession:task:didCompleteWithError:";

struct Route {
    const char* selector;
    const char* types;
    DefaultAnswer answer;
};
// The type strings start with the return, receiver and selector: "v@:@@qqq" is void, then session,
// task and three 64-bit counts. The members registered at the end refer to these rows by index, 0
// to 8, so a new row needs its own routeMember there.
const Route kRoutes[] = {
    {"URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:", "v@:@@@@@?", followRedirect},
    {"URLSession:task:didReceiveChallenge:completionHandler:", "v@:@@@@?", defaultChallenge},
    {"URLSession:task:needNewBodyStream:", "v@:@@@?", noBodyStream},
    {"URLSession:task:didSendBodyData:totalBytesSent:totalBytesExpectedToSend:", "v@:@@qqq", noAnswer},
    {kDidComplete, "v@:@@^v", noAnswer},
    {"URLSession:dataTask:didReceiveResponse:completionHandler:", "v@:@@@@?", allowResponse},
    {"URLSession:dataTask:didBecomeDownloadTask:", "v@:@@@", noAnswer},
    {"URLSession:dataTask:didReceiveData:", "v@:@@@", noAnswer},
    {"URLSession:dataTask:willCacheResponse:completionHandler:", "v@:@@@@?", proposedResponse},
};

}  // namespace

// Stays outside the unnamed namespace because the demultiplexer's header names it as a friend; a
// type of that name inside would be another one, without access to removeRecord.
struct DemuxRouting {
    static Value route(NSObject* self, SEL cmd, Args& args, const Route& r) {
        auto* demux = platform::rt::castObject<_priv_RVSVexaURLSessionDemux>(self);
        auto task = demuxObjectArg<NSURLSessionTask>(args, 1);
        auto info = demux ? demux->taskInfoForTask(task.get()) : nullptr;
        const bool completion = std::string_view(r.selector) == kDidComplete;
        // The local info keeps the record alive after the dictionary lets go of it, for the final
        // call and the invalidate() that follows it.
        if (completion && info) demux->removeRecord(*info);
        auto owner = info ? info->delegate() : nullptr;
        if (owner && owner->respondsToSelector(cmd)) {
            Args call = args;
            std::shared_ptr<NSError> kept;
            keepErrorArg(call, 2, kept);
            // The block owns copies of the arguments and the error, because the session's own may
            // be gone by the time the owner's thread gets to it. invalidate() comes after the
            // call: done earlier, it would leave no owner to tell.
            info->performBlock([info, cmd, call, kept, completion]() mutable {
                if (auto to = info->delegate()) objc_msgSendv(to.get(), cmd, call);
                if (completion) info->invalidate();
            });
        } else if (completion) {
            if (info) info->invalidate();
        } else {
            r.answer(args);
        }
        return {};
    }
};

namespace {

// The implementation keeps a reference to the row, so rows must have static storage, as those of
// kRoutes do.
platform::rt::MemberSpec routeMember(const Route& r) {
    return {platform::rt::MemberSpec::Kind::InstanceMethod, r.selector,
            platform::rt::boxedImp([&r](NSObject* self, SEL cmd, Args& args) {
                return DemuxRouting::route(self, cmd, args, r);
            }),
            r.types};
}

}  // namespace

// --- demultiplexer -------------------------------------------------------------------

std::shared_ptr<_priv_RVSVexaURLSessionDemux> _priv_RVSVexaURLSessionDemux::initWithConfiguration(
    const std::shared_ptr<NSURLSessionConfiguration>& configuration) {
    auto demux = std::make_shared<_priv_RVSVexaURLSessionDemux>();
    demux->configuration_ =
        (configuration ? configuration : NSURLSessionConfiguration::defaultSessionConfiguration())->copy();
    demux->queue_ = std::make_shared<NSOperationQueue>();
    // One operation at a time keeps a task's callbacks in the order the session made them, and so
    // the blocks posted from them.
    demux->queue_->setMaxConcurrentOperationCount(1);
    demux->queue_->setName(kSessionName);
    demux->session_ = NSURLSession::sessionWithConfiguration(demux->configuration_, demux, demux->queue_);
    if (demux->session_) demux->session_->setSessionDescription(kSessionName);
    return demux;
}

std::shared_ptr<NSURLSessionDataTask> _priv_RVSVexaURLSessionDemux::dataTaskWithRequest(
    const std::shared_ptr<NSURLRequest>& request, const std::shared_ptr<NSObject>& delegate,
    std::vector<NSRunLoopMode> modes) {
    if (!request || !delegate || !session_) return nullptr;
    if (modes.empty()) modes.push_back(NSDefaultRunLoopMode);
    auto task = session_->dataTaskWithRequest(request);
    if (auto info = RVSVexaURLSessionDemuxTaskInfo::initWithTask(task, delegate, modes)) {
        // The record is in place before the caller gets the task and can resume it, so the first
        // callback finds it. Identifiers are unique within one session, which is enough as each
        // demultiplexer has just one.
        platform::rt::Synchronized monitor(this);
        taskInfoByTaskID_[task->taskIdentifier()] = std::move(info);
    }
    return task;
}

std::shared_ptr<RVSVexaURLSessionDemuxTaskInfo> _priv_RVSVexaURLSessionDemux::taskInfoForTask(
    const NSURLSessionTask* task) {
    if (!task) return nullptr;
    {
        platform::rt::Synchronized monitor(this);
        auto it = taskInfoByTaskID_.find(task->taskIdentifier());
        if (it != taskInfoByTaskID_.end()) return it->second;
    }
    std::fputs("don't get RVSVexaURLSessionDemuxTaskInfo object !!!\n", stderr);
    return nullptr;
}

// The caller must hold its own reference to the record, since erasing the entry may drop the last
// other one.
void _priv_RVSVexaURLSessionDemux::removeRecord(const RVSVexaURLSessionDemuxTaskInfo& info) {
    platform::rt::Synchronized monitor(this);
    if (info.task()) taskInfoByTaskID_.erase(info.task()->taskIdentifier());
}

}  // namespace rvs

// Both performBlock and the header's performBlockOnClientThread reach the method through this
// selector, so the text must stay the same in all three places.
QV_REGISTER_CLASS_AS(rvs::RVSVexaURLSessionDemuxTaskInfo, "RVSVexaURLSessionDemuxTaskInfo", NSObject,
                     QV_METHOD("performBlockOnClientThread:", performBlockOnClientThreadImpl))

QV_REGISTER_CLASS_AS(rvs::_priv_RVSVexaURLSessionDemux, "_priv_RVSVexaURLSessionDemux", NSObject,
                     rvs::routeMember(rvs::kRoutes[0]), rvs::routeMember(rvs::kRoutes[1]),
                     rvs::routeMember(rvs::kRoutes[2]), rvs::routeMember(rvs::kRoutes[3]),
                     rvs::routeMember(rvs::kRoutes[4]), rvs::routeMember(rvs::kRoutes[5]),
                     rvs::routeMember(rvs::kRoutes[6]), rvs::routeMember(rvs::kRoutes[7]),
                     rvs::routeMember(rvs::kRoutes[8]))
