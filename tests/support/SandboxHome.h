// A fresh sandbox home for one test: QVMO_HOME points at a temporary folder and
// the platform's cached home, standard user defaults and keychain file are reset.
#pragma once

#include <string>

#include "tests/support/TempDir.h"

namespace qvtest {

class SandboxHome {
public:
    SandboxHome();
    ~SandboxHome();
    SandboxHome(const SandboxHome&) = delete;
    SandboxHome& operator=(const SandboxHome&) = delete;

    // The home folder (made, mode 0700).
    const std::string& path() const { return home_; }
    std::string file(const std::string& relative) const { return home_ + "/" + relative; }

private:
    TempDir dir_;
    ScopedEnv env_;
    std::string home_;
};

}  // namespace qvtest
