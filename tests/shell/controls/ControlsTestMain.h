#pragma once

#include <QApplication>
#include <QtTest>

// The pictures live in a static library, so every program registers them itself.
#define VESK_CONTROLS_TEST_MAIN(TestClass)        \
    int main(int argc, char** argv) {             \
        Q_INIT_RESOURCE(pictures);                \
        QApplication app(argc, argv);             \
        TestClass test;                           \
        return QTest::qExec(&test, argc, argv);   \
    }
