#include "app/ViewModelFetch.h"

#include "app/QVErrorTexts.h"
#include "platform/net/NSURLError.h"

namespace ViewModelFetch {

NSError superseded() { return platform::urlError(NSURLErrorCancelled); }

NSError notAnObject() { return platform::urlError(NSURLErrorCannotDecodeContentData); }

NSError failedStatus(int64_t status) {
    return NSError(kStatusErrorDomain, static_cast<long>(status),
                   {{NSLocalizedDescriptionKey, std::string(QVErrorText::requestFailed)}});
}

}  // namespace ViewModelFetch
