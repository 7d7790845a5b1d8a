#pragma once
// One QApplication for the whole test executable, on the offscreen platform.
#include <QApplication>
#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <memory>

namespace formutils_test {

inline QtMessageHandler& previousHandler() {
    static QtMessageHandler h = nullptr;
    return h;
}

// The offscreen platform prints these for shown windows and opened drop-downs; they say
// nothing about the test.
inline void quietHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (msg.startsWith(QLatin1String("This plugin does not support"))) return;
    if (previousHandler()) previousHandler()(type, ctx, msg);
}

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        previousHandler() = qInstallMessageHandler(quietHandler);
        static int argc = 1;
        static char name[] = "formutils_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace formutils_test
