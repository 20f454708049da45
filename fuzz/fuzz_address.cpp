// The address rule on any text: the quick test for plain web addresses never
// lets through what the full check refuses.
#include <cstddef>
#include <cstdint>

#include "fuzz/check.h"
#include "store/address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const address::Verdict v = address::check(text);
    FUZZ_CHECK(v.allowed || !v.cause.isEmpty(), shown(text));
    if (address::plainlyAllowed(text)) FUZZ_CHECK(v.allowed, shown(text) + " -> " + v.cause);
    return 0;
}
