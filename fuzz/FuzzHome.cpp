// Every target runs in a home folder of its own, so that no input reaches the
// user's files and parallel runs do not meet.
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/qvmo-fuzz-home-XXXXXX";
    if (::mkdtemp(folder)) ::setenv("QVMO_HOME", folder, 1);
    return 0;
}
