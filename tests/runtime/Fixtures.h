// Small runtime classes for the runtime tests: Animal <- Dog <- Puppy, a
// forwarding helper and a proxy.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/NSInvocation.h"
#include "platform/runtime/NSObject.h"

class Animal : public NSObject {
    QV_OBJECT(Animal)
public:
    std::string speak() { return msgSend<std::string>(this, QV_SEL("speak")); }
    int add(int a, int b) { return msgSend<int>(this, QV_SEL("add:to:"), a, b); }
    static std::string kind() { return msgSend<std::string>(staticClass(), QV_SEL("kind")); }
    int legs = 4;

protected:
    std::string speakImpl() { return "..."; }
    int addImpl(int a, int b) { return a + b; }
    static std::string kindImpl(Class self) { return std::string("animal:") + class_getName(self); }
};

class Dog : public Animal {
    QV_OBJECT(Dog)
protected:
    std::string speakImpl() { return "woof"; }
};

class Puppy : public Dog {
    QV_OBJECT(Puppy)
};

// Answers "fetch" for whoever forwards it.
class Helper : public NSObject {
    QV_OBJECT(Helper)
public:
    std::string name = "helper";

protected:
    std::string fetchImpl(int times) { return name + " fetched " + std::to_string(times); }
};

// Sends unknown "fetch:" to its helper through forwardingTargetForSelector:.
class Delegator : public NSObject {
    QV_OBJECT(Delegator)
public:
    std::shared_ptr<Helper> helper = std::make_shared<Helper>();

protected:
    std::shared_ptr<NSObject> targetImpl(SEL sel) {
        return sel == sel_registerName("fetch:") ? helper : nullptr;
    }
};

// A proxy that records and forwards every message to its target by invocation.
class RecordingProxy : public NSProxy {
    QV_OBJECT(RecordingProxy)
public:
    std::shared_ptr<NSObject> target;
    std::vector<std::string> seen;

protected:
    std::shared_ptr<NSMethodSignature> signatureImpl(SEL sel);
    void forwardImpl(const std::shared_ptr<NSInvocation>& invocation);
};
