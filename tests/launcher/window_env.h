/*
 * A gtest global environment builds one QApplication before the first test and destroys it after
 * the last.
 */
#pragma once
// One QApplication for a launcher window test run (offscreen).
#include <QApplication>

#include <memory>

#include <gtest/gtest.h>

namespace launchertest {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // argc and argv are static because QApplication needs them to stay valid for its whole
        // lifetime.
        static int argc = 1;
        static char arg0[] = "vela_test";
        static char* argv[] = {arg0, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

inline const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace launchertest
