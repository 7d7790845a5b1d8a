#pragma once
// One QApplication for the whole test executable, on the offscreen platform unless another is set.
#include <QApplication>
#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

inline QtMessageHandler& previousQtHandler() {
    static QtMessageHandler h = nullptr;
    return h;
}

// The offscreen platform prints these for shown windows and opened drop-downs; they say
// nothing about the test.
inline void quietQtHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (msg.startsWith(QLatin1String("This plugin does not support")) ||
        msg.contains(QLatin1String("propagateSizeHints")))
        return;
    if (previousQtHandler()) previousQtHandler()(type, ctx, msg);
}

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        previousQtHandler() = qInstallMessageHandler(quietQtHandler);
        static int argc = 1;
        static char name[] = "codekeep_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace testsupport
