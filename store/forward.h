#pragma once

#include "store/lazylib.h"

// A function of a lazily loaded library under its own name: looked up once,
// then called straight through. The declaration in the library's header
// keeps the parameters honest: a forwarder that differs from it does not
// compile.
#define ZENTROVA_FORWARD(lib, ret, name, params, args)                                           \
    extern "C" ret name params {                                                                 \
        static const auto f = reinterpret_cast<decltype(&::name)>(lazylib::lib().symbol(#name)); \
        return f args;                                                                           \
    }
