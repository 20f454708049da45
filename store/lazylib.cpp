/*
 * Opens a shared library when a function in it is first asked for; symbol() gets the library
 * through handle(), so its callers have nothing to load beforehand.
 */
#include "store/lazylib.h"

#include <dlfcn.h>
#include <errno.h>

#include <cstdio>
#include <cstdlib>

namespace lazylib {

void* Library::handle() {
    std::call_once(m_once, [this] {
        // RTLD_NOW resolves the library's undefined functions here, so a broken dependency ends
        // the program now and not in some later call.
        m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, dlerror());
            std::abort();
        }
    });
    return m_handle;
}

void* Library::symbol(const char* name) {
    void* f = dlsym(handle(), name);
    if (!f) {
        std::fprintf(stderr, "%s: %s has no %s\n", program_invocation_short_name, m_soname, name);
        std::abort();
    }
    return f;
}

#ifdef ZENTROVA_SQLCIPHER_SONAME
Library& sqlcipher() {
    static Library lib(ZENTROVA_SQLCIPHER_SONAME);
    return lib;
}
#endif

Library& pq() {
    static Library lib(ZENTROVA_PQ_SONAME);
    return lib;
}

}  // namespace lazylib
