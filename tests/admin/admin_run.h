#pragma once
// deviv-admin run in-process as a test runs it: its exit status and what it wrote, with the
// admin password checked to appear in neither.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin/commands.h"
#include "tests/support/support.h"

namespace admintest {

struct Outcome {
    int rc = -1;
    std::string out, err;
};

inline Outcome runAdmin(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Outcome r;
    r.rc = deviv_admin::runDevivAdmin(args, out, err);
    r.out = out.str();
    r.err = err.str();
    const testsupport::Login a = testsupport::adminLogin();
    EXPECT_EQ((r.out + r.err).find(a.password), std::string::npos) << "the admin password was printed";
    return r;
}

}  // namespace admintest
