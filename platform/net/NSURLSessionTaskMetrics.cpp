/*
 * Registers both metrics classes for messaging; fields without a selector here are reached only as
 * C++ members.
 */
#include "platform/net/NSURLSessionTaskMetrics.h"

QV_REGISTER_CLASS(NSURLSessionTaskTransactionMetrics, NSObject,
    QV_METHOD("request", requestMessage),
    QV_METHOD("response", responseMessage))

QV_REGISTER_CLASS(NSURLSessionTaskMetrics, NSObject,
    QV_METHOD("redirectCount", redirectCountMessage))
