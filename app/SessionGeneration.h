// Which signed-in session a reply belongs to. Every sign-out starts a new
// generation, and a reply to a request sent before it is dropped: nothing it
// would store (keys, flags, counts) survives the sign-out, and the caller's
// block is not called, as no refresh calls back while signed out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace SessionGeneration {

using Tag = uint64_t;

// The generation requests are sent in now.
Tag current();
// Starts a new generation; the clearing of the session calls it before it removes
// the secrets, which the ended session keeps as its last ones.
void advance();
// True while no sign-out has come since `tag` was current; false writes a debug line
// saying that a reply from before the sign-out was dropped.
bool stillCurrent(Tag tag);

// A signed-in session as it was at one moment: its generation and its secrets as
// stored then. What is sent on its behalf carries these, never what a later session
// has stored since.
struct Session {
    Tag tag = 0;
    std::string token;    // "token"
    std::string authKey;  // "authKey", the network key
};
// The session stored now ("" for a secret not stored).
Session currentSession();
// The latest secrets of the session `tag` was current in: those stored while it lasts (a
// refresh or renewal within it included), after its end those it had then. None once a
// newer session has begun to sign in, or when `tag` is older than the last session ended.
std::optional<Session> latestOf(Tag tag);

// `body` wrapped so that it runs only while the session it was made in lasts;
// a call after a sign-out does nothing.
template <class F>
auto withinCurrentSession(F body) {
    return [tag = current(), body = std::move(body)](auto&&... args) {
        if (stillCurrent(tag)) body(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace SessionGeneration
