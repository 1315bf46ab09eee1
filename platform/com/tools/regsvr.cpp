// regsvr [-u] <library>: calls the library's DllRegisterServer (or DllUnregisterServer with -u).
#include <cstdio>
#include <cstring>
#include <string>

#include "com/com.h"
#include "com/registration.h"

int main(int argc, char** argv) {
    const bool unregister = argc == 3 && std::strcmp(argv[1], "-u") == 0;
    // A lone "-u" is the option without its library, not a library of that name.
    if (!unregister && (argc != 2 || std::strcmp(argv[1], "-u") == 0)) {
        std::fprintf(stderr, "usage: regsvr [-u] <in-process server library>\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    std::string reason;
    const HRESULT hr = unregister ? com::UnregisterServerLibrary(path, reason)
                                  : com::RegisterServerLibrary(path, reason);
    if (FAILED(hr)) {
        // Scripts read the words up to the code; the reason follows for the person.
        std::fprintf(stderr, "regsvr: %s of %s failed (0x%08X)%s%s\n",
                     unregister ? "unregistration" : "registration", path,
                     static_cast<unsigned>(hr), reason.empty() ? "" : ": ", reason.c_str());
        return 1;
    }
    std::printf("%s %s\n", unregister ? "Unregistered" : "Registered", path);
    return 0;
}
