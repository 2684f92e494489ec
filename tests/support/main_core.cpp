/*
 * Starts a core Qt test process whose fresh temporary sandbox provides its TEMP, XDG_CONFIG_HOME
 * and sandbox variable, before the application object and the tests start.
 */
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir sandbox;
    const QByteArray root = sandbox.path().toUtf8();
    QDir().mkpath(sandbox.path() + QStringLiteral("/temp"));
    QDir().mkpath(sandbox.path() + QStringLiteral("/config"));
    qputenv("LECTORIX_TEST_SANDBOX", root);
    qputenv("TEMP", root + "/temp");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
