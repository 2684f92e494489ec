// The entry point of every test program. Each process gets its own TEMP (so
// its own work folder) and XDG_CONFIG_HOME (so its own settings file).
#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

#include <ftw.h>
#include <cstdio>

#ifdef LECTORIX_GUI_TEST
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {
int removeEntry(const char* path, const struct stat*, int, FTW*) {
    ::remove(path);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    const QByteArray root = sandbox.path().toUtf8();
    QDir().mkpath(sandbox.path() + QStringLiteral("/temp"));
    QDir().mkpath(sandbox.path() + QStringLiteral("/config"));
    qputenv("LECTORIX_TEST_SANDBOX", root);
    qputenv("TEMP", root + "/temp");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    TestApplication app(argc, argv);
    const int code = RUN_ALL_TESTS();
    // Removed by the bytes of its names: Qt's removal skips names that are
    // not UTF-8, which tests make.
    ::nftw(root.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return code;
}
