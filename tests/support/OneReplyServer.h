// A listening TCP socket on 127.0.0.1 that accepts one connection, reads one request
// (up to its blank line) and answers it with a fixed reply, for tests that make their
// own socket calls and watch what the agent records of them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

namespace qvtest {

class OneReplyServer {
public:
    explicit OneReplyServer(std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        : reply_(std::move(reply)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 4);
        socklen_t length = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { answerOne(); });
    }
    ~OneReplyServer() {
        shutdown(listener_, SHUT_RDWR);  // ends a wait in accept when nobody came
        thread_.join();
        close(listener_);
    }
    OneReplyServer(const OneReplyServer&) = delete;
    OneReplyServer& operator=(const OneReplyServer&) = delete;

    uint16_t port() const { return port_; }

private:
    void answerOne() {
        const int peer = accept(listener_, nullptr, nullptr);
        if (peer < 0) return;
        std::string request;
        char buffer[1024];
        for (ssize_t n; request.find("\r\n\r\n") == std::string::npos && (n = recv(peer, buffer, sizeof buffer, 0)) > 0;) {
            request.append(buffer, static_cast<size_t>(n));
        }
        ::send(peer, reply_.data(), reply_.size(), 0);
        close(peer);
    }

    std::string reply_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace qvtest
