#pragma once
#include <stdexcept>

namespace deviv_admin {

// A request the tool refuses (bad input, missing row, unsafe target); the message says why.
class AdminError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace deviv_admin
