/*
 * Checks how the application object makes its logger from the profile and passes records to it.
 * Each test writes a profile naming a factory and a logger, loads it, creates the logger and
 * compares the recording log with what was written. The cases run from a working logger through
 * refusing and failing ones to none at all.
 */
#include "AppTestSupport.h"

#include "kivLogging.h"
#include "kivcom/com.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcServer, "kiv.server")
Q_LOGGING_CATEGORY(lcOther, "kiv.other")

using lumoratest::AppFixture;
using lumoratest::recordingLog;

class AppLogger : public AppFixture {
  protected:
    // The ASSERT inside needs a void function, and loading must precede createLogger, which takes
    // its factory and names from the loaded profile.
    void useFactory(const std::string &factory, const std::string &loggerName = "recording") {
        writeSettings("<LOGGING_LOGGER_FACTORY_CLSID>" + factory +
                      "</LOGGING_LOGGER_FACTORY_CLSID><LOGGING_LOGGER_NAME>" + loggerName +
                      "</LOGGING_LOGGER_NAME><LOGGING_LOG_CREATION_NAME>Lumora"
                      "</LOGGING_LOG_CREATION_NAME><LOGGING_LOGGER_OPTION_CODE>opt"
                      "</LOGGING_LOGGER_OPTION_CODE>");
        ASSERT_TRUE(app->loadSettings());
    }
    static std::string braced() { return kiv::com::formatGuid(CLSID_RecordingLoggerFactory); }
};

TEST_F(AppLogger, LevelsReachTheirLoggerOperations) {
    useFactory(braced());
    ASSERT_TRUE(app->createLogger());
    ASSERT_NE(app->getLogger(), nullptr);
    EXPECT_EQ(recordingLog().loggerName, "recording");
    EXPECT_EQ(recordingLog().creationName, "Lumora");
    EXPECT_EQ(recordingLog().optionCode, "opt");
    // The six levels map in order to trace, debug, info, warn, error and fatal. The three refused
    // calls below mark the edges: 6, -1 and an empty text leave no line in the log.
    for (int level = 0; level <= 5; ++level)
        EXPECT_TRUE(app->writeLog(level, "record " + std::to_string(level)));
    EXPECT_FALSE(app->writeLog(6, "too high"));
    EXPECT_FALSE(app->writeLog(-1, "too low"));
    EXPECT_FALSE(app->writeLog(1, ""));
    EXPECT_EQ(recordingLog().lines,
              (std::vector<std::string>{"trace: record 0", "debug: record 1", "info: record 2",
                                        "warn: record 3", "error: record 4", "fatal: record 5"}));
}

// The command server's warnings tell of clients' faults: they reach the log
// at warning level, headed by their category, while the application takes
// them; other categories are not taken.
TEST_F(AppLogger, ServerWarningsAreLoggedAsWarnings) {
    useFactory(braced());
    ASSERT_TRUE(app->createLogger());
    app->takeServerWarnings(true);
    qCWarning(lcServer) << "a client was dropped";
    qCWarning(lcOther) << "elsewhere";
    // Once the application stops taking warnings, the same category no longer reaches the log, so
    // "after" must be absent.
    app->takeServerWarnings(false);
    qCWarning(lcServer) << "after";
    EXPECT_EQ(recordingLog().lines,
              std::vector<std::string>{"warn: kiv.server: a client was dropped"});
}

TEST_F(AppLogger, ALoggerThatRefusesOrFailsIsReported) {
    useFactory(ProgIdRecordingLoggerFactory);
    ASSERT_TRUE(app->createLogger());
    // The text picks the outcome: "refuse" comes back as false, while "fail" leaves writeLog as a
    // ComError.
    EXPECT_FALSE(app->writeLog(2, "refuse"));
    EXPECT_THROW(app->writeLog(2, "fail"), kiv::com::ComError);
}

TEST_F(AppLogger, WithoutLoggerWritingAnswersTrueExceptForAnEmptyText) {
    struct Case {
        std::string factory;
        std::string loggerName;
    };
    // No setting; the class id's digits without braces (tried as a ProgID);
    // a class that is not registered; a factory that makes no logger.
    std::string digits = braced().substr(1, braced().size() - 2);
    for (const Case &c :
         {Case{"", "recording"}, Case{digits, "recording"},
          Case{"{00000000-0000-0000-0000-00000000ABCD}", "recording"}, Case{braced(), "none"}}) {
        SCOPED_TRACE(c.factory + " " + c.loggerName);
        useFactory(c.factory, c.loggerName);
        // A missing logger is not an error for the writer: createLogger answers false, yet
        // writeLog still answers true for "text".
        EXPECT_FALSE(app->createLogger());
        EXPECT_EQ(app->getLogger(), nullptr);
        EXPECT_TRUE(app->writeLog(1, "text"));
        EXPECT_FALSE(app->writeLog(1, ""));
        // Closes this case's settings before the next one writes and loads its own on the same
        // application object.
        app->saveSettings();
    }
    // The true answers above did not come from a recording logger: nothing was recorded in any of
    // the four cases.
    EXPECT_TRUE(recordingLog().lines.empty());
}

TEST_F(AppLogger, TheLoggingComponentsDiscardingLoggerAndRelease) {
    useFactory(kivLogging::ProgIdKivLoggerFactory, "null");
    ASSERT_TRUE(app->createLogger());
    EXPECT_TRUE(app->writeLog(1, "discarded"));
    // After the release the application object is back in the state without a logger, where
    // writing still answers true.
    EXPECT_TRUE(app->releaseLogger());
    EXPECT_EQ(app->getLogger(), nullptr);
    EXPECT_TRUE(app->writeLog(1, "nowhere"));
}

} // namespace
