// libFuzzer entry: the hexadecimal reader (HexToValue, Decrypt, UnpackLogin) on arbitrary
// bytes, judged by the oracle.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gateway/fuzz/hex_oracle.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vela_sql_deviv::hex_oracle::installSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string broken = vela_sql_deviv::hex_oracle::violation(input);
    if (!broken.empty()) {
        std::fprintf(stderr, "hexadecimal reader broke its promise: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
