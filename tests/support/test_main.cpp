// Test entry: the program's own application object on the offscreen platform,
// then GoogleTest.
#include "platform/qt/GuardedApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    qx::GuardedApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
