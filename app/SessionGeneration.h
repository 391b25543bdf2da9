// Which signed-in session a reply belongs to. Every sign-out starts a new
// generation, and a reply to a request sent before it is dropped: nothing it
// would store (keys, flags, counts) survives the sign-out, and the caller's
// block is not called, as no refresh calls back while signed out.
//
// The sign-out rule, kept here alone. A session ends on the device at its
// sign-out (advance); the service may end it later. Until a newer session is
// signed in, one whose sign-in has completed (signInCompleted; a sign-in that
// fails after storing its token is none, and takes back what it stored), the
// device's removals still go for the ended session, with the secrets it last
// had; from then on none does. A sign-in registers once it has completed.
//
// Requests that change one state at a service go in the order the app decided
// them, and no user waits on another request. A sign-out's removals
// (removalNow) go at once, as the sign-out's steps send them, whatever else is
// on its way or waiting: the user waits only for what those steps wait for.
// Every other device request of a host goes one at a time, each after the
// previous one's reply or failure (at the latest once a request's time-out has
// passed) and after every removal sent before it was decided. At its turn a
// registration goes only while its session lasts and no sign-out has sent its
// removals for it (one that failed gives them back); a removal always goes.
// Where a registration of the session a sign-out removes is already on its way
// to a host, that host's line sends one more removal after the registration's
// reply or time-out, once the sign-out has ended the session: a sign-out that
// fails sends none, and the registration stands as the push flags will say. So
// the last device request a host receives is the app's last decision, and the
// device stays registered only for a session whose sign-in has completed and
// that has not been signed out.
// A kill at any moment keeps that: the store holds when each registration on
// its way was sent, and a launch counts one an earlier run left on its way as
// on its way until its time-out has passed; what a sign-out owes is kept with
// the secrets it needs and sent at the next launch (SignOutUnderWay). Only a
// request that reaches its host after the app gave up on it (its time-out, a
// dropped connection, a proxy holding it) can land out of that order: no client
// orders a request it has given up. A registration so late lands after the
// removal; a removal so late may land after the registration that followed it,
// which the push flags therefore never take for the host's last word: that side
// registers again at the next launch (PushRegistration).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace SessionGeneration {

using Tag = uint64_t;

// The generation requests are sent in now.
Tag current();
// Starts a new generation; the clearing of the session calls it before it removes
// the secrets. The ended session's secrets outlive it only while a hold keeps them.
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

// While a hold lives, an end of the session current when it was taken keeps that
// session's secrets, in memory only, for latestOf. A sign-out on its way holds them
// until it has sent its removals or ends without them.
using Hold = std::shared_ptr<void>;
Hold holdSecretsPastEnd();
// The latest secrets of the session `tag` was current in: those stored while it lasts (a
// refresh or renewal within it included), after its end those it had then, while a hold
// keeps them and no newer session is signed in. None otherwise, and for an unknown tag.
std::optional<Session> latestOf(Tag tag);
// A sign-in has completed: the device is the newer session's, no ended session's removals
// go from now, and every kept secret is forgotten.
void signInCompleted();

// A request on its way (a token refresh, or the device request whose turn it is), until
// finishOnItsWay (after its reply's handler) or until it is dropped unanswered.
class OnItsWay;
using Pending = std::shared_ptr<OnItsWay>;
void finishOnItsWay(const Pending& pending);
// `reply` wrapped so that `pending` is finished once it has run.
template <class F>
auto finishingAfter(Pending pending, F reply) {
    return [pending = std::move(pending), reply = std::move(reply)](auto&&... args) {
        reply(std::forward<decltype(args)>(args)...);
        finishOnItsWay(pending);
    };
}

// The hosts that keep a registration of this device, each with its own line of device requests.
enum class DeviceHost { Report, Network };
// Main thread only. Lines a registration of the device up on `host` for the session current
// now: `send` runs at its turn, given the turn to finish after its reply's handler, unless that
// session has ended by then. The turn ends too when dropped unanswered, and at the latest once
// a request's time-out has passed.
void registrationInTurn(DeviceHost host, std::function<void(Pending turn)> send);
// Main thread only. Lines a removal of the device up on `host`: `send` runs at its turn as a
// registration's does, whatever has happened since.
void removalInTurn(DeviceHost host, std::function<void(Pending turn)> send);
// A removal of the device on a host for a session, with the secrets it carries.
using Removal = std::function<void(Pending turn, const Session& session)>;
// The removal a sign-out owes a host once its session has ended: `owe` runs then, with that
// session's latest secrets, for a store to keep past a kill; `send` runs at its turn with them.
struct OwedRemoval {
    std::function<void(const Session& session)> owe;
    Removal send;
};
// Main thread only. A sign-out's removal of the device on `host` for `session`: `send` runs at
// once, and the host's requests decided from now on wait for it. No registration of that
// session goes from now on; where one is on its way to `host`, `again` is owed after it once
// the session has ended (at once for one ended already), with that session's latest secrets
// (those of `session` once none are kept), and never if its sign-out fails.
void removalNow(DeviceHost host, const Session& session, Removal send, OwedRemoval again);
// Main thread only. The sign-out of the session current now has failed and the session lasts:
// nothing is owed after its registrations on their way, and its registrations go again.
void signOutFailed();
// Main thread only, at launch before any device request. A registration that an earlier run
// sent and saw no end of may still reach its host: it counts as on its way, for the session
// current now, until a request's time-out has passed since it was sent (no longer than one
// time-out from now, whatever the wall clock did meanwhile).
void awaitRegistrationsOfAnEarlierRun();

// A token refresh on its way.
Pending tokenRefreshOnItsWay();
// Runs `then` once no token refresh is on its way (at once when none is), after the last
// one's reply has been handled, or at the latest when a request's time-out has passed.
void afterTokenRefreshes(std::function<void()> then);

// `body` wrapped so that it runs only while the session it was made in lasts;
// a call after a sign-out does nothing.
template <class F>
auto withinCurrentSession(F body) {
    return [tag = current(), body = std::move(body)](auto&&... args) {
        if (stillCurrent(tag)) body(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace SessionGeneration
