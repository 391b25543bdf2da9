// Class registry, method tables, the dispatch cache and +initialize.
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/runtime/NSException.h"
#include "platform/runtime/RuntimeInternal.h"

namespace platform::rt {

// Moves on every change to any method list; a cache of another generation is stale.
constinit std::atomic<uint64_t> methodGeneration{1};

// A per-class open-addressing table of SEL -> IMP, read without locks. Entries
// are written once (imp before sel); a table answers only while its generation
// is the current one, so any change to any method list invalidates all tables.
struct MethodCache {
    struct Entry {
        std::atomic<SEL> sel{nullptr};
        std::atomic<IMP> imp{nullptr};
    };
    uint64_t generation;
    size_t mask;
    size_t used = 0;  // guarded by the cache mutex
    std::unique_ptr<Entry[]> entries;

    MethodCache(uint64_t gen, size_t capacity) : generation(gen), mask(capacity - 1), entries(new Entry[capacity]) {}
};

namespace {

// Looked up by the caller's text as it stands: a lookup by name (hooks look classes up on
// every registration of a target) makes no key of its own.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
template <class T>
using NameTable = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

struct Registry {
    // Guards every class record, the class and protocol tables. Sends never
    // take it on a cache hit.
    std::shared_mutex lock;
    NameTable<Class> classes;    // registered classes
    NameTable<Class> allocated;  // class pairs not yet registered
    std::vector<Class> order;                          // registration order
    std::vector<std::unique_ptr<objc_class>> owned;
    std::unordered_map<std::string, std::unique_ptr<Protocol>> protocols;

    // Guards filling caches; retired tables are kept because readers may still hold them.
    std::mutex cacheLock;
    std::vector<std::unique_ptr<MethodCache>> cacheTables;

    // Guards the selector table.
    std::mutex selLock;
    NameTable<std::unique_ptr<objc_selector>> selectors;

    // Guards the implementation store.
    std::mutex impLock;
    std::deque<objc_imp> imps;
    std::vector<std::shared_ptr<const void>> contexts;

    // Guards the initialisation state of classes.
    std::mutex initLock;
    std::condition_variable initDone;
};

Registry& registry() {
    // Never destroyed: objects released during exit still reach the runtime.
    static Registry* r = new Registry;
    return *r;
}

void invalidateCaches() { methodGeneration.fetch_add(1, std::memory_order_acq_rel); }

Method findOwnMethod(Class cls, SEL sel) {
    for (auto& m : cls->methods) {
        if (m->name == sel) return m.get();
    }
    return nullptr;
}

Method findMethod(Class cls, SEL sel) {
    for (Class c = cls; c; c = c->superclass) {
        if (Method m = findOwnMethod(c, sel)) return m;
    }
    return nullptr;
}

size_t slotOf(SEL sel, size_t mask) { return (reinterpret_cast<uintptr_t>(sel) >> 4) & mask; }

IMP cachedImp(Class cls, SEL sel) {
    MethodCache* cache = cls->cache.load(std::memory_order_acquire);
    if (!cache || cache->generation != methodGeneration.load(std::memory_order_acquire)) return nullptr;
    for (size_t i = slotOf(sel, cache->mask);; i = (i + 1) & cache->mask) {
        SEL s = cache->entries[i].sel.load(std::memory_order_acquire);
        if (s == sel) return cache->entries[i].imp.load(std::memory_order_relaxed);
        if (!s) return nullptr;
    }
}

// Called with the registry lock held shared, so the generation cannot move.
void fillCache(Class cls, SEL sel, IMP imp) {
    Registry& r = registry();
    std::lock_guard guard(r.cacheLock);
    uint64_t gen = methodGeneration.load(std::memory_order_acquire);
    MethodCache* cache = cls->cache.load(std::memory_order_relaxed);
    bool stale = !cache || cache->generation != gen;
    if (stale || (cache->used + 1) * 4 > (cache->mask + 1) * 3) {
        size_t capacity = stale ? 16 : (cache->mask + 1) * 2;
        auto fresh = std::make_unique<MethodCache>(gen, capacity);
        if (!stale) {
            for (size_t i = 0; i <= cache->mask; ++i) {
                SEL s = cache->entries[i].sel.load(std::memory_order_relaxed);
                if (!s) continue;
                size_t j = slotOf(s, fresh->mask);
                while (fresh->entries[j].sel.load(std::memory_order_relaxed)) j = (j + 1) & fresh->mask;
                fresh->entries[j].imp.store(cache->entries[i].imp.load(std::memory_order_relaxed),
                                            std::memory_order_relaxed);
                fresh->entries[j].sel.store(s, std::memory_order_relaxed);
                ++fresh->used;
            }
        }
        cache = fresh.get();
        r.cacheTables.push_back(std::move(fresh));
        cls->cache.store(cache, std::memory_order_release);
    }
    size_t i = slotOf(sel, cache->mask);
    while (SEL s = cache->entries[i].sel.load(std::memory_order_relaxed)) {
        if (s == sel) return;
        i = (i + 1) & cache->mask;
    }
    cache->entries[i].imp.store(imp, std::memory_order_relaxed);
    cache->entries[i].sel.store(sel, std::memory_order_release);
    ++cache->used;
}

IMP lookUpImpOrForward(Class cls, SEL sel) {
    if (IMP imp = cachedImp(cls, sel)) return imp;
    std::shared_lock guard(registry().lock);
    Method m = findMethod(cls, sel);
    IMP imp = m ? m->imp.load(std::memory_order_acquire) : _objc_msgForward;
    fillCache(cls, sel, imp);
    return imp;
}

void initializeClass(Class cls);

void ensureInitialized(Class cls) {
    if (!cls->initialized.load(std::memory_order_acquire)) initializeClass(cls);
}

// +initialize: superclass first, once per class, the inherited implementation
// running for a class that has none of its own. Other threads wait for it.
void initializeClass(Class cls) {
    if (cls->superclass) ensureInitialized(cls->superclass);
    Registry& r = registry();
    {
        std::unique_lock guard(r.initLock);
        for (;;) {
            if (cls->initialized.load(std::memory_order_acquire)) return;
            if (!cls->initializing) break;
            if (cls->initializer == std::this_thread::get_id()) return;  // a send from inside +initialize
            r.initDone.wait(guard);
        }
        cls->initializing = true;
        cls->initializer = std::this_thread::get_id();
    }
    auto finish = [&] {
        std::lock_guard guard(r.initLock);
        cls->initializing = false;
        cls->initialized.store(true, std::memory_order_release);
        r.initDone.notify_all();
    };
    try {
        static const SEL initialize = sel_registerName("initialize");
        Args none;
        IMP imp = lookUpImpOrForward(cls->meta, initialize);
        if (imp != _objc_msgForward) callImpBoxed(imp, classAsObject(cls), initialize, none);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

Value forwardEntry(const objc_imp*, NSObject* receiver, SEL cmd, Args& args) {
    return forwardMessage(receiver, cmd, args);
}

constinit objc_imp forwardImp{&forwardEntry, nullptr, -1};

Class rootMetaclassOf(Class superclass, Class self) {
    Class root = superclass ? superclass : self;
    while (root->superclass) root = root->superclass;
    return root->meta;
}

// A class and its metaclass, not yet in the registry. Registry lock held exclusive.
Class makeClassPair(Class superclass, const std::string& name) {
    Registry& r = registry();
    auto cls = std::make_unique<objc_class>();
    auto meta = std::make_unique<objc_class>();
    cls->name = name;
    cls->superclass = superclass;
    cls->nonMeta = cls.get();
    cls->meta = meta.get();
    meta->name = name;
    meta->isMeta = true;
    meta->nonMeta = cls.get();
    // The root metaclass inherits from the root class.
    meta->superclass = superclass ? superclass->meta : cls.get();
    meta->meta = rootMetaclassOf(superclass, meta.get());
    if (!meta->meta) meta->meta = meta.get();
    NSObjectRuntimeAccess::setIsa(cls.get(), meta.get());
    NSObjectRuntimeAccess::setIsa(meta.get(), meta->meta);
    Class out = cls.get();
    r.owned.push_back(std::move(cls));
    r.owned.push_back(std::move(meta));
    return out;
}

void registerLocked(Class cls) {
    Registry& r = registry();
    cls->registered = true;
    cls->meta->registered = true;
    r.allocated.erase(cls->name);
    r.classes.emplace(cls->name, cls);
    r.order.push_back(cls);
}

bool addMethodLocked(Class cls, SEL sel, IMP imp, const char* types) {
    if (findOwnMethod(cls, sel)) return false;
    auto m = std::make_unique<objc_method>();
    m->name = sel;
    m->imp.store(imp, std::memory_order_release);
    m->types = types ? types : "";
    cls->methods.push_back(std::move(m));
    return true;
}

bool addPropertyLocked(Class cls, const char* name, std::vector<std::pair<std::string, std::string>> attributes) {
    for (auto& p : cls->properties) {
        if (p->name == name) return false;
    }
    auto p = std::make_unique<objc_property>();
    p->name = name;
    for (auto& [key, value] : attributes) {
        if (!p->attributesText.empty()) p->attributesText += ",";
        p->attributesText += key + value;
    }
    p->attributes = std::move(attributes);
    cls->properties.push_back(std::move(p));
    return true;
}

std::vector<std::pair<std::string, std::string>> parsePropertyAttributes(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        // A quoted class name may not hold a comma, so the first comma ends the item.
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) out.emplace_back(item.substr(0, 1), item.substr(1));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

Protocol* protocolLocked(const std::string& name) {
    auto& protocols = registry().protocols;
    auto it = protocols.find(name);
    return it == protocols.end() ? nullptr : it->second.get();
}

// The path of the image holding the address. dladdr would also look for the
// nearest symbol by scanning every exported one (some 30k in a test executable
// linked with -rdynamic), once for each of the hundreds of classes registered
// at load: 25 ms of every process's start. _dl_find_object only finds the image.
std::string imageOf(const void* anchor) {
    dl_find_object found{};
    if (!anchor || _dl_find_object(const_cast<void*>(anchor), &found) != 0 || !found.dlfo_link_map) return "";
    const char* name = found.dlfo_link_map->l_name;
    // The main program's entry has no name.
    if (!name || !*name) return mainImagePath();
    // Resolved once per name: realpath costs a system call per path component.
    static std::mutex& lock = *new std::mutex;
    static auto& resolvedNames = *new std::unordered_map<std::string, std::string>;
    std::lock_guard guard(lock);
    auto [it, added] = resolvedNames.try_emplace(name);
    if (added) {
        char resolved[PATH_MAX];
        it->second = realpath(name, resolved) ? std::string(resolved) : std::string(name);
    }
    return it->second;
}

template <class T>
T* copyToMalloc(const std::vector<T>& items, unsigned* outCount) {
    if (outCount) *outCount = static_cast<unsigned>(items.size());
    if (items.empty()) return nullptr;
    auto* out = static_cast<T*>(malloc(sizeof(T) * (items.size() + 1)));
    if (!out) {
        if (outCount) *outCount = 0;
        return nullptr;
    }
    std::memcpy(static_cast<void*>(out), items.data(), sizeof(T) * items.size());
    std::memset(static_cast<void*>(out + items.size()), 0, sizeof(T));
    return out;
}

}  // namespace

const std::string& mainImagePath() {
    static const std::string path = [] {
        char resolved[PATH_MAX];
        return realpath("/proc/self/exe", resolved) ? std::string(resolved) : std::string();
    }();
    return path;
}

NSObject* classAsObject(Class cls) { return cls; }

Class objectAsClass(const NSObject* object) {
    return const_cast<Class>(dynamic_cast<const objc_class*>(object));
}

std::shared_ptr<NSObject> classObjectPointer(Class cls) {
    // Class objects are never destroyed: the pointer owns nothing.
    return cls ? std::shared_ptr<NSObject>(std::shared_ptr<void>(), cls) : nullptr;
}

std::shared_ptr<NSObject> retainedObject(NSObject* object) {
    if (!object) return nullptr;
    // Held objects first: telling a class object apart takes a dynamic_cast.
    if (auto strong = object->weak_from_this().lock()) return strong;
    if (Class cls = objectAsClass(object)) return classObjectPointer(cls);
    NSException::raise(NSInvalidArgumentException,
                       std::string("object of class ") + object_getClassName(object) + " is not held by a shared_ptr");
}

IMP makeImp(objc_imp::Body body, std::shared_ptr<const void> context, int arity, const void* typedSignature,
            void (*typedBody)()) {
    Registry& r = registry();
    std::lock_guard guard(r.impLock);
    // Member by member: the atomic member makes the struct neither copyable nor
    // constructible from a list of values before C++20's parenthesised aggregates.
    objc_imp& imp = r.imps.emplace_back();
    imp.body = body;
    imp.context = context.get();
    imp.arity = arity;
    imp.typedSignature = typedBody ? typedSignature : nullptr;
    imp.typedBody = typedBody;
    if (context) r.contexts.push_back(std::move(context));
    return &r.imps.back();
}

IMP boxedImp(std::function<Value(NSObject* self, SEL cmd, Args& args)> body, int arity) {
    using Body = std::function<Value(NSObject*, SEL, Args&)>;
    auto entry = [](const objc_imp* imp, NSObject* receiver, SEL cmd, Args& args) -> Value {
        if (imp->arity >= 0 && args.size() != static_cast<size_t>(imp->arity)) {
            throwArityMismatch(receiver, cmd, static_cast<size_t>(imp->arity), args.size());
        }
        return (*static_cast<const Body*>(imp->context))(receiver, cmd, args);
    };
    return makeImp(entry, std::make_shared<const Body>(std::move(body)), arity);
}

namespace {

// Puts imp for key into a selector's cache, found under method generation gen. The
// entries of an older generation go; an answer older than the cache's own stays out.
void rememberSend(SendCache& cache, uintptr_t key, IMP imp, uint64_t gen) {
    uint64_t sequence = cache.sequence.load(std::memory_order_relaxed);
    // A miss racing another one leaves the writing to it.
    if ((sequence & 1) ||
        !cache.sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_acquire)) {
        return;
    }
    // Release stores: a send that reads any of them sees the odd sequence on its second read.
    uint64_t cached = cache.generation.load(std::memory_order_relaxed);
    if (cached < gen) {
        for (SendCache::Entry& entry : cache.entries) entry.key.store(0, std::memory_order_release);
        cache.generation.store(gen, std::memory_order_release);
        cached = gen;
    }
    if (cached == gen) {
        SendCache::Entry* slot = nullptr;
        for (SendCache::Entry& entry : cache.entries) {
            uintptr_t k = entry.key.load(std::memory_order_relaxed);
            if (k == key || k == 0) {
                slot = &entry;
                break;
            }
        }
        if (!slot) {
            unsigned victim = cache.victim.load(std::memory_order_relaxed);
            cache.victim.store(victim + 1, std::memory_order_relaxed);
            slot = &cache.entries[victim % SendCache::kEntries];
        }
        slot->key.store(key, std::memory_order_release);
        slot->imp.store(imp, std::memory_order_release);
    }
    cache.sequence.store(sequence + 2, std::memory_order_release);
}

}  // namespace

IMP lookUpForSendMiss(NSObject* receiver, SEL sel) {
    // One read of the runtime class, so that the key and the class agree while
    // another thread sets the object's class.
    Class cls = NSObjectRuntimeAccess::isa(receiver);
    uintptr_t key = cls ? reinterpret_cast<uintptr_t>(cls) : reinterpret_cast<uintptr_t>(&typeid(*receiver));
    if (!cls) cls = receiver->nativeClass();
    ensureInitialized(cls->nonMeta);
    // Read before the lookup: what a change makes meanwhile stamps the entry stale.
    uint64_t gen = methodGeneration.load(std::memory_order_acquire);
    IMP imp = lookUpImpOrForward(cls, sel);
    // Not while +initialize still runs (a send from inside it): other threads must wait for it.
    if (sel && cls->nonMeta->initialized.load(std::memory_order_acquire)) rememberSend(sel->cache, key, imp, gen);
    return imp;
}

Value callImpBoxed(IMP imp, NSObject* receiver, SEL cmd, Args& args) {
    if (!imp) NSException::raise(NSInvalidArgumentException, "call of a null implementation");
    if (!receiver) return Value();
    return imp->body(imp, receiver, cmd, args);
}

Class registerNativeClass(const char* name, Class superclass, const void* imageAnchor, InstanceFactory factory,
                          std::initializer_list<MemberSpec> members) {
    Registry& r = registry();
    std::string image = imageOf(imageAnchor);
    std::unique_lock guard(r.lock);
    if (auto it = r.classes.find(name); it != r.classes.end()) return it->second;
    Class cls = makeClassPair(superclass, name);
    cls->image = image;
    cls->meta->image = image;
    cls->factory = factory;
    for (const MemberSpec& m : members) {
        SEL sel = sel_registerName(m.name.c_str());
        switch (m.kind) {
        case MemberSpec::Kind::InstanceMethod: addMethodLocked(cls, sel, m.imp, m.types.c_str()); break;
        case MemberSpec::Kind::ClassMethod: addMethodLocked(cls->meta, sel, m.imp, m.types.c_str()); break;
        case MemberSpec::Kind::Property:
            addPropertyLocked(cls, m.name.c_str(), parsePropertyAttributes(m.types));
            break;
        case MemberSpec::Kind::Protocol: {
            Protocol* p = protocolLocked(m.name);
            if (!p) {
                auto made = std::make_unique<Protocol>();
                made->name = m.name;
                made->registered = true;
                made->adoptedBeforeDefinition = true;
                p = made.get();
                r.protocols.emplace(m.name, std::move(made));
            }
            cls->protocols.push_back(p);
            break;
        }
        }
    }
    registerLocked(cls);
    invalidateCaches();
    return cls;
}

namespace {

// Calls part(start, end) for each type of the encoding in turn, offsets left out.
template <class Part>
void forEachEncodedType(const char* types, Part&& part) {
    if (!types) return;
    const char* p = types;
    auto skipDigits = [&] {
        while (*p >= '0' && *p <= '9') ++p;
    };
    auto skipNested = [&](char open, char close) {
        int depth = 0;
        do {
            if (*p == open) ++depth;
            else if (*p == close) --depth;
            ++p;
        } while (*p && depth > 0);
    };
    while (*p) {
        const char* start = p;
        while (std::strchr("rnNoORV", *p) && *p) ++p;  // qualifiers
        if (*p == '^') {
            while (*p == '^') ++p;
        }
        if (*p == '{') skipNested('{', '}');
        else if (*p == '(') skipNested('(', ')');
        else if (*p == '[') skipNested('[', ']');
        else if (*p == '@') {
            ++p;
            if (*p == '?') ++p;
            else if (*p == '"') {
                const char* end = std::strchr(p + 1, '"');
                p = end ? end + 1 : p + std::strlen(p);
            }
        } else if (*p) {
            ++p;
        }
        part(start, p);
        skipDigits();
    }
}

}  // namespace

std::vector<std::string> splitTypeEncoding(const char* types) {
    std::vector<std::string> parts;
    forEachEncodedType(types, [&](const char* start, const char* end) { parts.emplace_back(start, end); });
    return parts;
}

}  // namespace platform::rt

using namespace platform;
using namespace platform::rt;

const IMP _objc_msgForward = &forwardImp;

SEL sel_registerName(const char* name) {
    if (!name) return nullptr;
    Registry& r = registry();
    const std::string_view text(name);
    std::lock_guard guard(r.selLock);
    if (auto it = r.selectors.find(text); it != r.selectors.end()) return it->second.get();
    auto& slot = r.selectors[std::string(text)];
    slot = std::make_unique<objc_selector>();
    slot->name = name;
    return slot.get();
}

const char* sel_getName(SEL sel) { return sel ? sel->name.c_str() : "<null selector>"; }

SEL NSSelectorFromString(const std::string& name) { return name.empty() ? nullptr : sel_registerName(name.c_str()); }

std::string NSStringFromSelector(SEL sel) { return sel ? sel->name : std::string(); }

Class objc_getClass(const char* name) {
    if (!name) return nullptr;
    Registry& r = registry();
    std::shared_lock guard(r.lock);
    auto it = r.classes.find(std::string_view(name));
    return it == r.classes.end() ? nullptr : it->second;
}

Class objc_getMetaClass(const char* name) {
    Class cls = objc_getClass(name);
    return cls ? cls->meta : nullptr;
}

Class class_getSuperclass(Class cls) { return cls ? cls->superclass : nullptr; }
const char* class_getName(Class cls) { return cls ? cls->name.c_str() : "nil"; }
bool class_isMetaClass(Class cls) { return cls && cls->isMeta; }
const char* class_getImageName(Class cls) { return cls ? cls->image.c_str() : nullptr; }

Class objc_allocateClassPair(Class superclass, const char* name, size_t) {
    if (!name || !*name) return nullptr;
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    if (r.classes.count(name) || r.allocated.count(name)) return nullptr;
    Class cls = makeClassPair(superclass, name);
    r.allocated.emplace(name, cls);
    return cls;
}

void objc_registerClassPair(Class cls) {
    if (!cls || cls->isMeta) return;
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    if (cls->registered) return;
    registerLocked(cls);
    invalidateCaches();
}

int objc_getClassList(Class* buffer, int bufferCount) {
    Registry& r = registry();
    std::shared_lock guard(r.lock);
    int total = static_cast<int>(r.order.size());
    for (int i = 0; buffer && i < total && i < bufferCount; ++i) buffer[i] = r.order[i];
    return total;
}

Class* objc_copyClassList(unsigned* outCount) {
    Registry& r = registry();
    std::shared_lock guard(r.lock);
    return copyToMalloc(r.order, outCount);
}

const char** objc_copyClassNamesForImage(const char* image, unsigned* outCount) {
    std::vector<const char*> names;
    if (image) {
        Registry& r = registry();
        std::shared_lock guard(r.lock);
        for (Class c : r.order) {
            if (c->image == image) names.push_back(c->name.c_str());
        }
    }
    return copyToMalloc(names, outCount);
}

std::shared_ptr<NSObject> class_createInstance(Class cls, size_t) {
    if (!cls || cls->isMeta) return nullptr;
    InstanceFactory factory = nullptr;
    Class native = nullptr;
    {
        std::shared_lock guard(registry().lock);
        for (Class c = cls; c; c = c->superclass) {
            // The nearest C++ class: runtime-made classes have no image.
            if (c->factory || !c->image.empty()) {
                factory = c->factory;
                native = c;
                break;
            }
        }
    }
    if (!factory) return nullptr;
    auto object = factory();
    if (native != cls) NSObjectRuntimeAccess::setIsa(object.get(), cls);
    return object;
}

Method class_getInstanceMethod(Class cls, SEL sel) {
    if (!cls || !sel) return nullptr;
    std::shared_lock guard(registry().lock);
    return findMethod(cls, sel);
}

Method class_getClassMethod(Class cls, SEL sel) {
    if (!cls) return nullptr;
    return class_getInstanceMethod(cls->meta, sel);
}

bool class_addMethod(Class cls, SEL sel, IMP imp, const char* types) {
    if (!cls || !sel || !imp) return false;
    std::unique_lock guard(registry().lock);
    if (!addMethodLocked(cls, sel, imp, types)) return false;
    invalidateCaches();
    return true;
}

IMP class_replaceMethod(Class cls, SEL sel, IMP imp, const char* types) {
    if (!cls || !sel || !imp) return nullptr;
    std::unique_lock guard(registry().lock);
    IMP old = nullptr;
    if (Method m = findOwnMethod(cls, sel)) {
        old = m->imp.exchange(imp, std::memory_order_acq_rel);
    } else {
        addMethodLocked(cls, sel, imp, types);
    }
    invalidateCaches();
    return old;
}

void method_exchangeImplementations(Method m1, Method m2) {
    if (!m1 || !m2) return;
    std::unique_lock guard(registry().lock);
    IMP a = m1->imp.load(std::memory_order_acquire);
    IMP b = m2->imp.load(std::memory_order_acquire);
    m1->imp.store(b, std::memory_order_release);
    m2->imp.store(a, std::memory_order_release);
    invalidateCaches();
}

IMP method_getImplementation(Method m) { return m ? m->imp.load(std::memory_order_acquire) : nullptr; }

IMP method_setImplementation(Method m, IMP imp) {
    if (!m || !imp) return nullptr;
    std::unique_lock guard(registry().lock);
    IMP old = m->imp.exchange(imp, std::memory_order_acq_rel);
    invalidateCaches();
    return old;
}

const char* method_getTypeEncoding(Method m) { return m ? m->types.c_str() : nullptr; }
SEL method_getName(Method m) { return m ? m->name : nullptr; }

unsigned method_getNumberOfArguments(Method m) {
    if (!m) return 0;
    // Counted in place: hooks ask on every registration of a target.
    unsigned parts = 0;
    forEachEncodedType(m->types.c_str(), [&](const char*, const char*) { ++parts; });
    if (parts != 0) return parts - 1;
    int arity = m->imp.load(std::memory_order_acquire)->arity;
    return arity < 0 ? 2 : static_cast<unsigned>(arity + 2);
}

Method* class_copyMethodList(Class cls, unsigned* outCount) {
    std::vector<Method> methods;
    if (cls) {
        std::shared_lock guard(registry().lock);
        for (auto& m : cls->methods) methods.push_back(m.get());
    }
    return copyToMalloc(methods, outCount);
}

IMP class_getMethodImplementation(Class cls, SEL sel) {
    if (!cls || !sel) return nullptr;
    // Through the method cache, as a send would: hooks ask for it on every call.
    return lookUpImpOrForward(cls, sel);
}

uint64_t objc_methodGeneration() { return methodGeneration.load(std::memory_order_acquire); }

bool class_respondsToSelector(Class cls, SEL sel) { return class_getInstanceMethod(cls, sel) != nullptr; }

objc_property_t class_getProperty(Class cls, const char* name) {
    if (!cls || !name) return nullptr;
    std::shared_lock guard(registry().lock);
    for (Class c = cls; c; c = c->superclass) {
        for (auto& p : c->properties) {
            if (p->name == name) return p.get();
        }
    }
    return nullptr;
}

objc_property_t* class_copyPropertyList(Class cls, unsigned* outCount) {
    std::vector<objc_property_t> props;
    if (cls) {
        std::shared_lock guard(registry().lock);
        for (auto& p : cls->properties) props.push_back(p.get());
    }
    return copyToMalloc(props, outCount);
}

objc_property_attribute_t* property_copyAttributeList(objc_property_t property, unsigned* outCount) {
    std::vector<objc_property_attribute_t> attrs;
    if (property) {
        for (auto& [name, value] : property->attributes) attrs.push_back({name.c_str(), value.c_str()});
    }
    return copyToMalloc(attrs, outCount);
}

const char* property_getName(objc_property_t property) { return property ? property->name.c_str() : nullptr; }
const char* property_getAttributes(objc_property_t property) {
    return property ? property->attributesText.c_str() : nullptr;
}

bool class_addProperty(Class cls, const char* name, const objc_property_attribute_t* attributes, unsigned count) {
    if (!cls || !name) return false;
    std::vector<std::pair<std::string, std::string>> attrs;
    for (unsigned i = 0; i < count; ++i) {
        attrs.emplace_back(attributes[i].name ? attributes[i].name : "", attributes[i].value ? attributes[i].value : "");
    }
    std::unique_lock guard(registry().lock);
    return addPropertyLocked(cls, name, std::move(attrs));
}

Protocol* objc_getProtocol(const char* name) {
    if (!name) return nullptr;
    std::shared_lock guard(registry().lock);
    Protocol* p = protocolLocked(name);
    return p && p->registered ? p : nullptr;
}

Protocol* objc_allocateProtocol(const char* name) {
    if (!name) return nullptr;
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    if (protocolLocked(name)) return nullptr;
    auto p = std::make_unique<Protocol>();
    p->name = name;
    Protocol* out = p.get();
    r.protocols.emplace(name, std::move(p));
    return out;
}

void protocol_addMethodDescription(Protocol* proto, SEL name, const char* types, bool isRequired, bool isInstance) {
    if (!proto || !name) return;
    std::unique_lock guard(registry().lock);
    if (proto->registered) return;
    proto->methods.push_back({name, types ? types : "", isRequired, isInstance});
}

void objc_registerProtocol(Protocol* proto) {
    if (!proto) return;
    std::unique_lock guard(registry().lock);
    proto->registered = true;
}

const char* protocol_getName(Protocol* proto) { return proto ? proto->name.c_str() : nullptr; }

objc_method_description protocol_getMethodDescription(Protocol* proto, SEL sel, bool isRequired, bool isInstance) {
    if (proto && sel) {
        std::shared_lock guard(registry().lock);
        for (auto& d : proto->methods) {
            if (d.name == sel && d.required == isRequired && d.instance == isInstance) return {d.name, d.types.c_str()};
        }
    }
    return {nullptr, nullptr};
}

objc_method_description* protocol_copyMethodDescriptionList(Protocol* proto, bool isRequired, bool isInstance,
                                                            unsigned* outCount) {
    std::vector<objc_method_description> out;
    if (proto) {
        std::shared_lock guard(registry().lock);
        for (auto& d : proto->methods) {
            if (d.required == isRequired && d.instance == isInstance) out.push_back({d.name, d.types.c_str()});
        }
    }
    return copyToMalloc(out, outCount);
}

bool class_addProtocol(Class cls, Protocol* proto) {
    if (!cls || !proto) return false;
    std::unique_lock guard(registry().lock);
    for (Protocol* p : cls->protocols) {
        if (p == proto) return false;
    }
    cls->protocols.push_back(proto);
    return true;
}

bool class_conformsToProtocol(Class cls, Protocol* proto) {
    if (!cls || !proto) return false;
    std::shared_lock guard(registry().lock);
    for (Protocol* p : cls->protocols) {
        if (p == proto) return true;
    }
    return false;
}

Protocol** class_copyProtocolList(Class cls, unsigned* outCount) {
    std::vector<Protocol*> protos;
    if (cls) {
        std::shared_lock guard(registry().lock);
        protos = cls->protocols;
    }
    return copyToMalloc(protos, outCount);
}

Class object_getClass(const NSObject* object) {
    if (!object) return nullptr;
    Class cls = object->isa_.load(std::memory_order_acquire);
    return cls ? cls : object->nativeClass();
}

Class object_setClass(NSObject* object, Class cls) {
    if (!object || !cls) return nullptr;
    Class old = object_getClass(object);
    object->isa_.store(cls, std::memory_order_release);
    return old;
}

const char* object_getClassName(const NSObject* object) { return class_getName(object_getClass(object)); }

Value objc_msgSendv(NSObject* receiver, SEL sel, Args& args) {
    if (!receiver) return Value();
    IMP imp = lookUpForSend(receiver, sel);
    return imp->body(imp, receiver, sel, args);
}

Value objc_msgSendSuperv(NSObject* receiver, Class startClass, SEL sel, Args& args) {
    if (!receiver || !startClass) return Value();
    ensureInitialized(object_getClass(receiver)->nonMeta);
    IMP imp = lookUpImpOrForward(startClass, sel);
    return imp->body(imp, receiver, sel, args);
}

namespace platform::rt {

Protocol* defineProtocol(const char* name, std::initializer_list<ProtocolMethod> methods) {
    if (!name) return nullptr;
    {
        std::unique_lock guard(registry().lock);
        if (Protocol* existing = protocolLocked(name); existing && existing->registered) {
            if (existing->adoptedBeforeDefinition) {
                existing->adoptedBeforeDefinition = false;
                for (const ProtocolMethod& m : methods)
                    existing->methods.push_back({sel_registerName(m.selector), m.types ? m.types : "", m.required, m.instance});
            }
            return existing;
        }
    }
    Protocol* proto = objc_allocateProtocol(name);
    if (!proto) return objc_getProtocol(name);
    for (const ProtocolMethod& m : methods) {
        protocol_addMethodDescription(proto, sel_registerName(m.selector), m.types, m.required, m.instance);
    }
    objc_registerProtocol(proto);
    return proto;
}

}  // namespace platform::rt
