/*
 * Binds the fixture classes' selectors to their C++ bodies and supplies the proxy's forwarding
 * steps. A message forwarded by the proxy first gets a signature from the target's class, then
 * reaches the target as an invocation whose selector name has been noted.
 */
#include "Fixtures.h"

QV_REGISTER_CLASS(Animal, NSObject,
                  QV_METHOD("speak", speakImpl),
                  QV_METHOD("add:to:", addImpl),
                  QV_CLASS_METHOD("kind", kindImpl),
                  QV_PROPERTY("legs", "Ti,N,V_legs"))
QV_REGISTER_CLASS(Dog, Animal, QV_METHOD("speak", speakImpl))
QV_REGISTER_CLASS(Puppy, Dog)
QV_REGISTER_CLASS(Helper, NSObject, QV_METHOD("fetch:", fetchImpl))
QV_REGISTER_CLASS(Delegator, NSObject, QV_METHOD("forwardingTargetForSelector:", targetImpl))
QV_REGISTER_CLASS(RecordingProxy, NSProxy,
                  QV_METHOD("methodSignatureForSelector:", signatureImpl),
                  QV_METHOD("forwardInvocation:", forwardImpl))

std::shared_ptr<NSMethodSignature> RecordingProxy::signatureImpl(SEL sel) {
    // Searches the target's runtime class, so a selector unknown there yields a null signature.
    Method m = class_getInstanceMethod(object_getClass(target.get()), sel);
    return m ? NSMethodSignature::signatureWithObjCTypes(method_getTypeEncoding(m)) : nullptr;
}

void RecordingProxy::forwardImpl(const std::shared_ptr<NSInvocation>& invocation) {
    seen.push_back(sel_getName(invocation->selector()));
    invocation->invokeWithTarget(target);
}
