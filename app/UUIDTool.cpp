#include "app/UUIDTool.h"

#include "app/KeyChainStore.h"
#include "app/SessionKeys.h"
#include "platform/foundation/Crypto.h"

std::string UUIDTool::getUUID() {
    auto stored = KeyChainStore::load(QVKeychain::deviceIdentifierItem);
    if (stored && stored->isString() && !stored->stringValue()->empty()) return *stored->stringValue();
    std::string identifier = platform::randomUUIDString();
    KeyChainStore::save(QVKeychain::deviceIdentifierItem, identifier);
    return identifier;
}
