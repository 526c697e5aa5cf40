// Loads the built shared library by path and finds trendsplit by name, as a
// host program does.
#ifndef TRENDSPLIT_TESTS_LOADED_LIBRARY_HPP
#define TRENDSPLIT_TESTS_LOADED_LIBRARY_HPP

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "trendsplit.h"

// The pointer type follows the public declaration, so a header that drifts
// from the library shows up here.
using TrendsplitFunction = decltype(&trendsplit);

class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) {
            throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
        }
        void* symbol = dlsym(handle_, "trendsplit");
        if (symbol == nullptr) {
            dlclose(handle_);
            throw std::runtime_error(std::string("dlsym failed: ") + dlerror());
        }
        function_ = reinterpret_cast<TrendsplitFunction>(symbol);
    }
    ~LoadedLibrary() { dlclose(handle_); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    TrendsplitFunction trendsplit() const { return function_; }

private:
    void* handle_;
    TrendsplitFunction function_ = nullptr;
};

#ifdef TRENDSPLIT_LIBRARY_PATH
// trendsplit from the library built with these tests, loaded once.
inline TrendsplitFunction trendsplit_symbol() {
    static const LoadedLibrary library(TRENDSPLIT_LIBRARY_PATH);
    return library.trendsplit();
}
#endif

#endif
