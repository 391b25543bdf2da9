// UUIDTool: the device identifier, made once and kept in the keychain so that it
// survives sign-outs and relaunches.
#pragma once

#include <string>

class UUIDTool {
public:
    // The stored identifier; a missing, empty or unreadable item is replaced by a
    // new upper-case canonical UUID. Reads the keychain on every call.
    static std::string getUUID();
};
