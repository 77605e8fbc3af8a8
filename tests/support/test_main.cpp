// Test entry shared by every layer: a Qt application object for the code that needs one
// (the widget layer gets a QApplication on the offscreen platform), then GoogleTest.
#include <gtest/gtest.h>

#include <QStandardPaths>

#ifdef QUANDREL_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    // Settings go to a test location, never into the user's own.
    QStandardPaths::setTestModeEnabled(true);
    return RUN_ALL_TESTS();
}
