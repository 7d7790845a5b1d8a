// libFuzzer entry: the statement checks on arbitrary text, judged by the oracle.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gateway/fuzz/statement_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string broken = vela_sql_deviv::oracle::violation(input);
    if (!broken.empty()) {
        std::fprintf(stderr, "statement checks broke their promise: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
