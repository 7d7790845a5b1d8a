#include "app/Application.h"

#include <unistd.h>

#include <QCoreApplication>

namespace {
bool g_terminated = false;
}

void Application::Terminate() {
    g_terminated = true;
    // Outside the loop quit() does nothing; the flag keeps the loop from starting.
    if (QCoreApplication::instance()) QCoreApplication::quit();
}

bool Application::Terminated() { return g_terminated; }

void Application::Reset() { g_terminated = false; }

std::int32_t Application::Handle() { return static_cast<std::int32_t>(getpid()); }

std::string Application::Title() { return QCoreApplication::applicationName().toStdString(); }

std::string Application::ExeName() { return QCoreApplication::applicationFilePath().toStdString(); }
