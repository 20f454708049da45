#pragma once

#include <mutex>

// A shared library the program loads the first time one of its functions is
// called, instead of at its start: the SQLCipher and PostgreSQL client
// libraries and what they bring (OpenSSL, LDAP, Kerberos, GnuTLS) would
// otherwise be loaded and relocated before main(), and make every later
// symbol look-up of the browser engine's libraries longer. Each library's
// functions have forwarders of the same name (sqlcipherlib.cpp, pqlib.cpp),
// so the rest of the program calls them as declared in their headers.
namespace lazylib {

class Library {
public:
    explicit Library(const char* soname) : m_soname(soname) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The library's function, the library loaded on the first call (from
    // any thread). A library or function that is not there ends the program
    // with the loader's message, as a missing library did at its start.
    void* symbol(const char* name);

private:
    void* handle();

    const char* m_soname;
    std::once_flag m_once;
    void* m_handle = nullptr;
};

// The SQLCipher library (the list file): at the program's start, loaded by
// the worker that opens the list (app/form5.cpp).
Library& sqlcipher();
// The PostgreSQL client library, loaded when a list on a server is opened.
Library& pq();

}  // namespace lazylib
