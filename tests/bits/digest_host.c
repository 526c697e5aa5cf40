/* Loads the library named on the command line, as a host does, and prints the
 * digests of the fixed case set:  digest_host LIBRARY */
#include <stdio.h>

#include "bit_cases.h"

#ifdef _WIN32
#include <windows.h>
static trendsplit_function load(const char *path) {
    HMODULE module = LoadLibraryA(path);
    return module == NULL ? NULL : (trendsplit_function)(void (*)(void))GetProcAddress(module, "trendsplit");
}
#else
#include <dlfcn.h>
static trendsplit_function load(const char *path) {
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    trendsplit_function function = NULL;
    if (handle != NULL) {
        *(void **)&function = dlsym(handle, "trendsplit");
    }
    return function;
}
#endif

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: digest_host LIBRARY\n");
        return 2;
    }
    const trendsplit_function function = load(argv[1]);
    if (function == NULL) {
        fprintf(stderr, "digest_host: cannot load trendsplit from %s\n", argv[1]);
        return 1;
    }
    return print_case_digests(function, stdout);
}
