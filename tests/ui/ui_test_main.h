#pragma once

#include <QApplication>
#include <QTest>

#include "application.h"

// A Qt Test main that sets the application up as the program does.
#define PELMORA_UI_TEST_MAIN(TestObject)          \
    int main(int argc, char* argv[]) {            \
        QApplication application(argc, argv);     \
        dlgqt::ConfigureApplication(application); \
        TestObject test;                          \
        return QTest::qExec(&test, argc, argv);   \
    }
