// Temporary folders and environment overrides for tests: each test gets its own
// QVMO_HOME, so tests that run side by side never share files.
#pragma once

#include <string>

namespace qvtest {

// A fresh folder under $TMPDIR, removed with everything in it at scope exit.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qvmo-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets an environment variable for a scope and restores the old value after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool hadOld_ = false;
    std::string old_;
};

// Reads a whole file; "" when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);
// Octal permission bits of a path (0600), or -1 when it does not exist.
int fileMode(const std::string& path);

}  // namespace qvtest
