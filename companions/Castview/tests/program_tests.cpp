// Castview as its users start it: offscreen, one screen, no camera.
#include "kivui/RegisteredMessage.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(KIV_TEST_BIN_DIR "/Castview");

// The program on a data home of the test's own, which it may fill.
void useOwnDataHome(QProcess &program, const QTemporaryDir &home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    program.setProcessEnvironment(environment);
}

struct RefusalCase {
    QStringList arguments;
};

class CastviewProgramRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CastviewProgramRefusal, EndsWithStatusOneAndNoOutput) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    useOwnDataHome(program, home);
    program.start(kProgram, GetParam().arguments);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardOutput(), QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Cases, CastviewProgramRefusal,
                         ::testing::Values(RefusalCase{{"-mode", "display"}},
                                           RefusalCase{{"page.html"}}));

TEST(CastviewProgram, StartsOnThePrimaryDisplayAndEndsOnTheTerminateMessage) {
    // The message channel lives in the runtime folder, shared with the child.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    useOwnDataHome(program, home);
    program.start(kProgram, {"-p", "-mode", "display", "page.html"});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The channel is there once the program has started up.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return program.state() == QProcess::Running &&
                   kiv::ui::sendRegisteredMessage(program.processId(),
                                                  "kiv.Lumora.TerminateCastview");
        },
        60000));
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

} // namespace
