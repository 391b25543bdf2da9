#include "RVSAppAgent/core/_priv_RVS_Lock.h"

#include <cstdio>
#include <cstdlib>

QV_REGISTER_CLASS_AS(rvs::_priv_RVS_Lock, "_priv_RVS_Lock", NSObject)

namespace rvs {

_priv_RVS_Lock::_priv_RVS_Lock() {
    int tmp = pthread_rwlock_init(&plock_, nullptr);
    if (tmp != 0) {
        // Checked in every build type: the lock must never be used half-made.
        std::fprintf(stderr, "Assertion failed: (tmp==0), function -[_priv_RVS_Lock init]\n");
        std::abort();
    }
}

_priv_RVS_Lock::~_priv_RVS_Lock() { pthread_rwlock_destroy(&plock_); }

}  // namespace rvs
