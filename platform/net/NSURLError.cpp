/*
 * Turns a URL loading code into the Chinese text shown for it and wraps both in an error value.
 * The error builder takes its description from the lookup, so text and code in one error agree.
 * Nothing is kept between calls.
 */
#include "platform/net/NSURLError.h"

namespace platform {

// Codes without a case, -1013 for example, fall to the default text, so the result is never empty.
std::string urlErrorDescription(long code) {
    switch (code) {
        case NSURLErrorCancelled: return "已取消";
        case NSURLErrorBadURL: return "URL 无效。";
        case NSURLErrorTimedOut: return "请求超时。";
        case NSURLErrorUnsupportedURL: return "不支持的 URL。";
        case NSURLErrorCannotFindHost: return "未能找到使用指定主机名的服务器。";
        case NSURLErrorCannotConnectToHost: return "未能连接到服务器。";
        case NSURLErrorNetworkConnectionLost: return "网络连接已中断。";
        case NSURLErrorNotConnectedToInternet: return "似乎已断开与互联网的连接。";
        case NSURLErrorHTTPTooManyRedirects: return "重定向次数过多。";
        case NSURLErrorResourceUnavailable: return "资源不可用。";
        case NSURLErrorBadServerResponse: return "服务器响应错误。";
        case NSURLErrorZeroByteResource: return "资源为空。";
        // Raw and content decoding failures share one text; only the code in the error still tells
        // them apart.
        case NSURLErrorCannotDecodeRawData:
        case NSURLErrorCannotDecodeContentData: return "无法解码内容数据。";
        case NSURLErrorCannotParseResponse: return "无法解析服务器响应。";
        case NSURLErrorFileDoesNotExist: return "文件不存在。";
        case NSURLErrorSecureConnectionFailed: return "发生了 SSL 错误，无法建立与该服务器的安全连接。";
        case NSURLErrorServerCertificateHasBadDate: return "此服务器的证书已过期。";
        case NSURLErrorServerCertificateUntrusted: return "此服务器的证书无效。";
        case NSURLErrorServerCertificateHasUnknownRoot: return "此服务器的证书由未知的机构签发。";
        case NSURLErrorServerCertificateNotYetValid: return "此服务器的证书尚未生效。";
        case NSURLErrorClientCertificateRejected: return "服务器拒绝了客户端证书。";
        case NSURLErrorClientCertificateRequired: return "服务器要求客户端证书。";
        case NSURLErrorCannotCreateFile:
        case NSURLErrorCannotWriteToFile: return "无法写入文件。";
        default: return "发生了未知错误。";
    }
}

// The code is stored as given, even when its description is the default one.
NSError urlError(long code, const std::string& failingURL) {
    PlistDictionary info{{NSLocalizedDescriptionKey, urlErrorDescription(code)}};
    // With no failing URL both keys are left out, so a reader must expect them to be absent rather
    // than empty.
    if (!failingURL.empty()) {
        info[NSURLErrorFailingURLErrorKey] = failingURL;
        info[NSURLErrorFailingURLStringErrorKey] = failingURL;
    }
    return NSError(NSURLErrorDomain, code, std::move(info));
}

}  // namespace platform
