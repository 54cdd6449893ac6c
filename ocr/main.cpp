// FolivoOCR, the program's text recognition helper. Arguments: <connection name> <"1" or "0">.
#include "JXFolivoOCRAppDelegate.h"

#include <QCoreApplication>

#include <csignal>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    // The engine's OpenMP reads its limit when the library loads, so it must be in the
    // environment before this process starts: without it one page spins every core of a loaded
    // machine for a minute. Start again with it set, once.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
        // Not fatal: recognition is only slower.
    }
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 1; // the program is already gone
    if (argc < 3) {
        std::fprintf(stderr, "usage: FolivoOCR <connection name> <1|0>\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    return JXFolivoOCRServe(QString::fromLocal8Bit(argv[1]), std::string_view(argv[2]) == "1");
}
