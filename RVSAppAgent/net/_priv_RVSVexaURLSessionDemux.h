// The one URL session that carries every request the session URL protocol re-issues: its
// delegate is the demultiplexer, which keeps a record per task and re-posts each delegate
// call to the task's owner (a protocol instance) on the owner's thread and run-loop modes.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSThread.h"
#include "platform/net/NSURLSession.h"

namespace rvs {

// Handler types of the session callbacks the platform never sends itself; an owner that
// answers them takes these.
using RVSChallengeHandler = std::function<void(long disposition, std::shared_ptr<NSObject> credential)>;
using RVSBodyStreamHandler = std::function<void(std::shared_ptr<NSInputStream>)>;
using RVSCacheResponseHandler = std::function<void(std::shared_ptr<NSCachedURLResponse>)>;
// Default handling of a challenge.
inline constexpr long kRVSChallengePerformDefaultHandling = 1;

class RVSVexaURLSessionDemuxTaskInfo : public NSObject {
    QV_OBJECT(RVSVexaURLSessionDemuxTaskInfo)
public:
    // nullptr unless all three are given; the thread is the caller's.
    static std::shared_ptr<RVSVexaURLSessionDemuxTaskInfo> initWithTask(
        const std::shared_ptr<NSURLSessionDataTask>& task, const std::shared_ptr<NSObject>& delegate,
        const std::vector<NSRunLoopMode>& modes);

    const std::shared_ptr<NSURLSessionDataTask>& task() const { return task_; }
    std::shared_ptr<NSObject> delegate() const { return delegate_.load(); }
    std::shared_ptr<NSThread> thread() const { return thread_.load(); }
    const std::vector<NSRunLoopMode>& modes() const { return modes_; }

    // Posts the block to the owner's thread in the record's modes, without waiting; only
    // while the record has its owner and thread.
    void performBlock(std::function<void()> block);
    // On the owner's thread: runs the block unless the record was invalidated meanwhile.
    void performBlockOnClientThread(const std::function<void()>& block) {
        msgSend(this, QV_SEL("performBlockOnClientThread:"), block);
    }
    // Releases the owner and the thread.
    void invalidate();

protected:
    void performBlockOnClientThreadImpl(const std::function<void()>& block);

private:
    std::shared_ptr<NSURLSessionDataTask> task_;
    std::atomic<std::shared_ptr<NSObject>> delegate_;
    std::atomic<std::shared_ptr<NSThread>> thread_;
    std::vector<NSRunLoopMode> modes_;
};

class _priv_RVSVexaURLSessionDemux : public NSObject {
    QV_OBJECT(_priv_RVSVexaURLSessionDemux)
public:
    // The name of the delegate queue and the description of the session.
    static constexpr const char* kSessionName = "rvs_webview_session";

    // A copy of the configuration (the default one for nullptr) and a session made
    // through the session factory, so that the URL-session hooks wrap this delegate.
    static std::shared_ptr<_priv_RVSVexaURLSessionDemux> initWithConfiguration(
        const std::shared_ptr<NSURLSessionConfiguration>& configuration);

    const std::shared_ptr<NSURLSessionConfiguration>& configuration() const { return configuration_; }
    const std::shared_ptr<NSURLSession>& session() const { return session_; }
    const std::shared_ptr<NSOperationQueue>& sessionDelegateQueue() const { return queue_; }

    // A new task, not resumed; its callbacks go to delegate on the caller's thread in the
    // modes (the default mode alone for none). nullptr for no request or no delegate.
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithRequest(const std::shared_ptr<NSURLRequest>& request,
                                                              const std::shared_ptr<NSObject>& delegate,
                                                              std::vector<NSRunLoopMode> modes);
    // The task's record; nullptr (and a line on the console) when it has none.
    std::shared_ptr<RVSVexaURLSessionDemuxTaskInfo> taskInfoForTask(const NSURLSessionTask* task);

private:
    friend struct DemuxRouting;
    void removeRecord(const RVSVexaURLSessionDemuxTaskInfo& info);

    std::shared_ptr<NSURLSessionConfiguration> configuration_;
    std::shared_ptr<NSOperationQueue> queue_;
    std::shared_ptr<NSURLSession> session_;
    // Guarded by this object's monitor.
    std::map<uint64_t, std::shared_ptr<RVSVexaURLSessionDemuxTaskInfo>> taskInfoByTaskID_;
};

}  // namespace rvs
