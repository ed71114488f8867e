#include "platform/ui/UserDialogs.h"

#include <QApplication>
#include <gtest/gtest.h>

// gtest inside a running QApplication, for tests of forms, threads with hand-overs and GL.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    platform::UseQtUserDialogs();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
