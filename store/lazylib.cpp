#include "store/lazylib.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace lazylib {

void* Library::handle() {
    std::call_once(m_once, [this] {
        m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            std::fprintf(stderr, "zentrova: %s\n", dlerror());
            std::abort();
        }
    });
    return m_handle;
}

void* Library::symbol(const char* name) {
    void* f = dlsym(handle(), name);
    if (!f) {
        std::fprintf(stderr, "zentrova: %s has no %s\n", m_soname, name);
        std::abort();
    }
    return f;
}

void Library::loadAhead() {
    std::thread([this] { handle(); }).detach();
}

}  // namespace lazylib

namespace lazylib {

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

void loadAhead() {
#ifdef ZENTROVA_SQLCIPHER_SONAME
    sqlcipher().loadAhead();
#endif
}

}  // namespace lazylib
