// Small reactive helpers: a signal calls its subscribers with values; a text
// field's text signal gives the current text at subscription and then the text
// after every edit by the user (a text view's likewise); combineLatest pairs the latest of two signals.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class UITextField;
class UITextView;

namespace platform {

template <class T>
class Signal {
public:
    using Subscriber = std::function<void(const T&)>;
    explicit Signal(std::function<void(Subscriber)> onSubscribe) : onSubscribe_(std::move(onSubscribe)) {}
    void subscribeNext(Subscriber subscriber) const { onSubscribe_(std::move(subscriber)); }
    template <class F>
    auto map(F f) const -> Signal<std::invoke_result_t<F, const T&>> {
        using R = std::invoke_result_t<F, const T&>;
        auto source = *this;
        return Signal<R>([source, f](typename Signal<R>::Subscriber next) {
            source.subscribeNext([f, next](const T& value) { next(f(value)); });
        });
    }

private:
    std::function<void(Subscriber)> onSubscribe_;
};

// Emits once both have emitted, then on every value of either.
template <class A, class B>
Signal<std::pair<A, B>> combineLatest(const Signal<A>& a, const Signal<B>& b) {
    return Signal<std::pair<A, B>>([a, b](typename Signal<std::pair<A, B>>::Subscriber next) {
        struct Latest {
            std::optional<A> a;
            std::optional<B> b;
        };
        auto latest = std::make_shared<Latest>();
        auto emit = [latest, next] {
            if (latest->a && latest->b) next({*latest->a, *latest->b});
        };
        a.subscribeNext([latest, emit](const A& v) { latest->a = v; emit(); });
        b.subscribeNext([latest, emit](const B& v) { latest->b = v; emit(); });
    });
}

// The field is held weakly: a gone field emits nothing more.
Signal<std::string> textSignal(const std::shared_ptr<UITextField>& field);
// The same for a text view.
Signal<std::string> textSignal(const std::shared_ptr<UITextView>& view);

}  // namespace platform
