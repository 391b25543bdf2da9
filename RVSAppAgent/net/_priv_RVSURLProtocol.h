// The URL protocol registered below platform version 8.0: the same decisions as the
// session variant, re-issuing through an NSURLConnection scheduled on the protocol's own
// run loop, which the URL-connection hooks record.
#pragma once

#include <memory>
#include <vector>

#include "platform/net/NSURLConnection.h"
#include "platform/net/NSURLProtocol.h"

namespace rvs {

class _priv_RVSURLProtocol : public NSURLProtocol {
    QV_OBJECT(_priv_RVSURLProtocol)
public:
    const std::shared_ptr<NSURLConnection>& connection() const { return connection_; }

protected:
    static bool canInitWithRequestImpl(Class self, const std::shared_ptr<NSURLRequest>& request);
    void startLoadingImpl();
    void stopLoadingImpl();
    std::shared_ptr<NSURLRequest> willSendRequestImpl(NSURLConnection* connection,
                                                      const std::shared_ptr<NSURLRequest>& request,
                                                      const std::shared_ptr<NSURLResponse>& redirectResponse);
    void responseImpl(NSURLConnection* connection, const std::shared_ptr<NSURLResponse>& response);
    void dataImpl(NSURLConnection*, const std::string& data);
    void finishedImpl(NSURLConnection* connection);
    void failedImpl(NSURLConnection*, const NSError* error);
    std::shared_ptr<NSCachedURLResponse> willCacheImpl(NSURLConnection* connection,
                                                       const std::shared_ptr<NSCachedURLResponse>& proposed);
    void dumpAllCachesImpl() {}  // "dumpAllCaches" does nothing

private:
    // Touched on the protocol's thread only.
    std::shared_ptr<NSURLResponse> curr_response_;
    std::shared_ptr<NSURLConnection> connection_;
    std::vector<NSRunLoopMode> modes_;
};

}  // namespace rvs
