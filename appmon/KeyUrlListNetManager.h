// KeyUrlListNetManager: the key-URL list of the signed-in account from the
// report host.
#pragma once

#include "app/BaseNetManager.h"
#include "appmon/KeyUrlListModel.h"

class KeyUrlListNetManager : public BaseNetManager {
    QV_OBJECT(KeyUrlListNetManager)
public:
    // POSTs "mobileApplication/mobileKeyUrlList" to the stored "appHost" joined
    // with one "/", with "_qv_auth_token" (the stored "token", "" when none), and
    // returns the running task. The completion runs once on the main thread with
    // the mapped reply, whatever its status, or with no model and the transport
    // error; no usable host sends nothing and fails with NSURLErrorUnsupportedURL.
    static DataTask getKeyUrlListCompletionHandle(ModelCompletion<KeyUrlListModel> completionHandle);
};
