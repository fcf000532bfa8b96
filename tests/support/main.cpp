// Entry of every test program: a QApplication (offscreen unless told otherwise), the pt-BR
// locale the program uses, and GoogleTest.
#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests never reach the developer's own session bus, so nothing lands in their credential
    // store: with no bus the remembered password takes the file's scrambled form. The test of the
    // real store runs the suite again inside a private bus and keyring (ZUVO_COFRE_REAL).
    if (qEnvironmentVariableIsEmpty("ZUVO_COFRE_REAL"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zuvo-sem-barramento");
    // The error log of each test lands in the test's working folder, where it looks for it; the
    // default folder is checked by a test of its own.
    if (qEnvironmentVariableIsEmpty("ZUVO_PASTA_DADOS")) qputenv("ZUVO_PASTA_DADOS", ".");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Interface Zuvo Contador"));
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
