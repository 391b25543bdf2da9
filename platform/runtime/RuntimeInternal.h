// The runtime's own records of classes, methods, properties and protocols.
// Only the runtime's .cpp files include this header.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runtime/Message.h"
#include "platform/runtime/NSObject.h"

struct objc_method {
    SEL name;
    std::atomic<IMP> imp;
    std::string types;
};

struct objc_property {
    std::string name;
    std::string attributesText;
    std::vector<std::pair<std::string, std::string>> attributes;
};

struct Protocol {
    struct Description {
        SEL name;
        std::string types;
        bool required;
        bool instance;
    };
    std::string name;
    bool registered = false;
    // Made when a class adopted the name before any definition; the definition,
    // whenever it comes, still gives it its methods.
    bool adoptedBeforeDefinition = false;
    std::vector<Description> methods;  // declaration order
};

namespace platform::rt {
struct MethodCache;
}

// A class or a metaclass. Fields other than the atomics are guarded by the
// runtime's registry lock.
struct objc_class final : public NSObject {
    std::string name;
    Class superclass = nullptr;
    bool isMeta = false;
    Class nonMeta = nullptr;  // the class itself, or the class of a metaclass
    Class meta = nullptr;     // the metaclass (for a metaclass: the root metaclass)
    std::string image;
    bool registered = false;
    platform::rt::InstanceFactory factory = nullptr;
    std::vector<std::unique_ptr<objc_method>> methods;
    std::vector<std::unique_ptr<objc_property>> properties;
    std::vector<Protocol*> protocols;

    std::atomic<platform::rt::MethodCache*> cache{nullptr};
    std::atomic<bool> initialized{false};  // on non-meta classes
    // Guarded by the initialisation mutex.
    bool initializing = false;
    std::thread::id initializer;
};

struct NSObjectRuntimeAccess {
    static void setIsa(NSObject* object, Class cls) { object->isa_.store(cls, std::memory_order_release); }
    static Class isa(const NSObject* object) { return object->isa_.load(std::memory_order_acquire); }
    static std::atomic<uintptr_t>& sideTables(NSObject* object) { return object->sideTables_; }
};

namespace platform::rt {

// The bit of an object's side-table word that says it has a monitor; the other bits
// point to its associations.
enum SideTable : uintptr_t { kMonitor = 1 };

// The parts of a type encoding: return type first, then each argument.
std::vector<std::string> splitTypeEncoding(const char* types);
// Side tables drop their entries for an object being destroyed.
void dropAssociations(NSObject* object);
void dropMonitor(NSObject* object);
// Forwarding of a message that no method answers.
Value forwardMessage(NSObject* receiver, SEL sel, Args& args);

}  // namespace platform::rt
