// Every target runs in a home folder of its own, so that no input reaches the
// user's files and parallel runs do not meet.
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvmo-fuzz-home-XXXXXX";
    if (::mkdtemp(folder.data())) ::setenv("QVMO_HOME", folder.c_str(), 1);
    return 0;
}
