#pragma once
#include "app/forms/Program.h"
#include "app/forms/WindowContexts.h"
#include "app/sources/ProfileSensorKind.h"
#include "platform/OwnThread.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <chrono>
#include <dirent.h>
#include <gtest/gtest.h>
#include <thread>

// The program object of a test that builds single forms: default settings, no forms of its own; the
// test puts in the forms it made.
inline Program &App()
{
    static Program program(testing::TempDir() + "/window-tests-no-settings.ini");
    return program;
}

// The profile-sensor kind of the test program, which starts and owns the acquisition threads.
inline ProfileSensorKind &ProfileSensor()
{
    return static_cast<ProfileSensorKind &>(*App().Sources.Find(0));
}

// Runs the event loop until pred holds or timeoutMs has passed.
template <typename Pred> bool PumpUntil(Pred pred, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

inline void Pump(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// Threads of this process.
inline int ThreadCount()
{
    int count = 0;
    if (DIR *tasks = ::opendir("/proc/self/task")) {
        while (const dirent *entry = ::readdir(tasks))
            count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

// Threads of this process that the program runs now (not those a library started from them).
inline int OwnThreadCount()
{
    return platform::OwnThread::Count();
}

// The whole screen (GL windows included) as the operator sees it.
inline bool SaveScreenshot(const QString &path)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen != nullptr && screen->grabWindow(0).save(path);
}
