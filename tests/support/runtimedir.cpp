// Every test process gets a runtime directory of its own, made before main() and removed at
// exit. Windows and the login module keep the shared login record there; without one they
// would fall back to POSIX shared memory, which outlives the test, and with the session's own
// directory a test would overwrite the record of the family programs the user is running.
// Tests of the fallback unset or replace the variable themselves.
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <string>

#include <cstdio>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A plain buffer: it must still be there when the exit handler runs.
char g_runtimeDir[4096];

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

void removeRuntimeDir()
{
    if (g_runtimeDir[0] != '\0')
        ::nftw(g_runtimeDir, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void makePrivateRuntimeDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = (tmp && *tmp == '/') ? tmp : "/tmp";
    path += "/tavolin-test-runtime-XXXXXX";
    if (path.size() >= sizeof g_runtimeDir || !::mkdtemp(path.data())) // mode 0700
        return;
    std::memcpy(g_runtimeDir, path.c_str(), path.size() + 1);
    ::setenv("XDG_RUNTIME_DIR", g_runtimeDir, 1);
    std::atexit(removeRuntimeDir);
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(makePrivateRuntimeDir)
