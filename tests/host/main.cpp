// The host tests run the real widgets on Qt's offscreen platform, so they
// need no display. Whatever they start registers the file association into
// a data home of their own, never the user's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    char dataHome[] = "/tmp/vorla_host_data_XXXXXX";
    if (!mkdtemp(dataHome)) return 1;
    setenv("XDG_DATA_HOME", dataHome, 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(dataHome, ec);
    return result;
}
