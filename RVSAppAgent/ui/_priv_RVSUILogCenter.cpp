#include "RVSAppAgent/ui/_priv_RVSUILogCenter.h"

namespace rvs {

_priv_RVSUILogCenter& _priv_RVSUILogCenter::sharedObject() {
    static _priv_RVSUILogCenter center;
    return center;
}

}  // namespace rvs
