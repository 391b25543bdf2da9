// Process entry of the console.
#include <cstdio>
#include <cstring>

#include "qvmo_version.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: qvmo [--version]\n");
            return 0;
        }
    }
    std::printf("qvmo %s (%s)\n", QVMO_VERSION, QVMO_BUILD_NUMBER);
    return 0;
}
