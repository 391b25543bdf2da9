// The URL protocol registered from platform version 8.0: it takes requests that no
// session or connection hook recorded (web-view loads above all), answers fresh cached
// replies itself and re-issues a marked copy through the one demultiplexing session, whose
// task the URL-session hooks record.
#pragma once

#include <memory>
#include <vector>

#include "RVSAppAgent/net/_priv_RVSVexaURLSessionDemux.h"
#include "platform/net/NSURLProtocol.h"
#include "platform/net/NSURLSession.h"

namespace rvs {

class _priv_RVSURLProtocol_Session : public NSURLProtocol {
    QV_OBJECT(_priv_RVSURLProtocol_Session)
public:
    // The shared demultiplexer, made once: reloads ignoring the local cache, and only this
    // class as its protocol, so that its re-issued requests meet the flag test again.
    static std::shared_ptr<_priv_RVSVexaURLSessionDemux> share_rvs_Sesssion();

    const std::shared_ptr<NSURLSessionDataTask>& dataTask() const { return dataTask_; }

protected:
    static bool canInitWithRequestImpl(Class self, const std::shared_ptr<NSURLRequest>& request);
    void startLoadingImpl();
    void stopLoadingImpl();
    void redirectImpl(NSURLSession*, NSURLSessionTask* task, const std::shared_ptr<NSHTTPURLResponse>& response,
                      const std::shared_ptr<NSURLRequest>& next, const NSURLSessionRedirectHandler& decide);
    void responseImpl(NSURLSession*, NSURLSessionTask* task, const std::shared_ptr<NSURLResponse>& response,
                      const NSURLSessionResponseDispositionHandler& decide);
    void dataImpl(NSURLSession*, NSURLSessionTask*, const std::string& data);
    void completeImpl(NSURLSession*, NSURLSessionTask* task, const NSError* error);

private:
    // A 304 answered from the cache: records the task's transaction once and lets the task go.
    void finishNotModified(NSURLSessionTask* task, const std::shared_ptr<NSURLResponse>& response);

    // Touched on the protocol's thread only.
    std::shared_ptr<NSURLResponse> curr_response_;
    std::shared_ptr<NSURLSessionDataTask> dataTask_;
    std::vector<NSRunLoopMode> modes_;
};

}  // namespace rvs
