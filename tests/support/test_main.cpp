// Test entry: the program's own application object on the offscreen platform,
// then GoogleTest.
#include "platform/qt/GuardedApplication.h"
#include "tests/support/StrayWindows.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    qx::GuardedApplication app(argc, argv);
    qx::test::StrayWindows strays;  // every test fails on a widget shown before it has its parent
    return RUN_ALL_TESTS();
}
