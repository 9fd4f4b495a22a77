#include "app/Application.h"
#include "app/Messages.h"

#include <gtest/gtest.h>

#include <clocale>

// One application object for every window test, without a display.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    Q_INIT_RESOURCE(namelot);
    // As in the program: the store's failure texts are plain messages of
    // whichever service a test has installed.
    showFailureNoticesAsMessages();
    return RUN_ALL_TESTS();
}
