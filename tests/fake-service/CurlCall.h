// One HTTP exchange through a libcurl easy handle, as a real client sees it:
// the transfer's result code, status, headers and body.
#pragma once

#include <curl/curl.h>

#include <map>
#include <string>
#include <vector>

namespace qvtest {

struct CurlCall {
    std::string method = "POST";
    std::string url;
    std::string body;
    bool namesMethodOnly = false;  // no body and no Content-Length, as some clients send a bare POST
    std::vector<std::string> headers;  // "Name: value"
    std::string caFile;                // empty: the system's authorities only
    long timeoutMs = 10'000;
    bool followRedirects = false;
    bool decodeContent = false;  // send Accept-Encoding and inflate the reply
};

struct CurlResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool namesMethodOnly = false;  // no body and no Content-Length, as some clients send a bare POST
    std::string error;
};

CurlResult perform(const CurlCall& call);

}  // namespace qvtest
