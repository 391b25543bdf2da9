// The socket and name-resolution hooks: replacements for the C functions that every
// loaded object calls through its import slots. They call the platform's function, give
// the caller its result and error number unchanged, and feed the socket records.
#pragma once

#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace rvs {

// The hooks run only on systems below this version.
inline constexpr double kRVSSocketHooksMaxSystemVersion = 9.0;

// The error number a platform function left, put back when the hook returns.
struct RVSKeptErrno {
    const int value = errno;
    ~RVSKeptErrno() { errno = value; }
};

// The hooks' clock: milliseconds since 1970.
double RVSSocketHookNowMs();
// A duration in whole milliseconds, truncated toward zero.
inline int64_t RVSWholeMs(double from, double to) { return static_cast<int64_t>(to - from); }

// The functions the hooks call on: set by the install from what the callers reached
// before, and never changed afterwards (tests set them to inject a platform function).
// The hooks read them through RVSOriginal, since they may run before the install returns.
struct RVSSocketOriginals {
    int (*socket)(int, int, int) = nullptr;
    int (*dup)(int) = nullptr;
    int (*connect)(int, const sockaddr*, socklen_t) = nullptr;
    ssize_t (*send)(int, const void*, size_t, int) = nullptr;
    ssize_t (*recv)(int, void*, size_t, int) = nullptr;
    int (*close)(int) = nullptr;
    int (*getaddrinfo)(const char*, const char*, const addrinfo*, addrinfo**) = nullptr;
    ssize_t (*write)(int, const void*, size_t) = nullptr;
    ssize_t (*read)(int, void*, size_t) = nullptr;
};
RVSSocketOriginals& RVSSocketOriginalFunctions();

int RVSSocketHook(int domain, int type, int protocol);
int RVSDupHook(int descriptor);
int RVSConnectHook(int descriptor, const sockaddr* address, socklen_t length);
int RVSCloseHook(int descriptor);
int RVSGetaddrinfoHook(const char* host, const char* service, const addrinfo* hints, addrinfo** result);
ssize_t RVSSendHook(int descriptor, const void* buffer, size_t length, int flags);
ssize_t RVSWriteHook(int descriptor, const void* buffer, size_t count);
ssize_t RVSRecvHook(int descriptor, void* buffer, size_t length, int flags);
ssize_t RVSReadHook(int descriptor, void* buffer, size_t count);

// The hooks' send path on a socket the records track; the TLS hooks tie a handshake to
// its socket through it. Reads errno on entry, as the recorders do.
void RVSNoteSocketSend(int descriptor, const void* buffer, size_t length, ssize_t result);

class _priv_RVSVexaSocketAgent {
public:
    // Rebinds the socket, lookup and TLS functions in every loaded object, one rebinding
    // per function; a function the process does not have is left alone. Once per process.
    static void install();
};

}  // namespace rvs
