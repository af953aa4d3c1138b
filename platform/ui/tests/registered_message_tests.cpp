/*
 * Tests a channel that carries one-line names to a process through a socket file named after its
 * process id. Both ends live in this process: the tests send to getpid(), and the receiver emits
 * messageReceived once the event loop runs. The file's folder comes from XDG_RUNTIME_DIR, which
 * the fixture points at a temporary folder.
 */
#include "kivui/RegisteredMessage.h"

#include "kivtest/files.h"
#include "kivtest/scopedenv.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using kiv::ui::registeredMessagePath;
using kiv::ui::RegisteredMessageReceiver;
using kiv::ui::sendRegisteredMessage;

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Static because QCoreApplication keeps references to argc and argv, which must stay valid
        // as long as it exists.
        static int argc = 1;
        static char name[] = "kivuimessage_tests";
        static char *argv[] = {name, nullptr};
        m_app = new QCoreApplication(argc, argv);
    }
    void TearDown() override { delete m_app; }

  private:
    QCoreApplication *m_app = nullptr;
};
const auto *const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class RegisteredMessageTest : public ::testing::Test {
  protected:
    kiv::test::TempFolder runtime;
    // Must follow `runtime`, whose path its initialiser reads.
    kiv::test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().c_str()};
};

TEST_F(RegisteredMessageTest, NamesArriveOneLineEachInOrder) {
    RegisteredMessageReceiver receiver;
    ASSERT_TRUE(receiver.listen());
    EXPECT_EQ(registeredMessagePath(::getpid()),
              (runtime.path() / ("kiv-ui-" + std::to_string(::getpid()))).string());
    QSignalSpy spy(&receiver, &RegisteredMessageReceiver::messageReceived);
    EXPECT_TRUE(sendRegisteredMessage(::getpid(), "KIV_CLOSE_ADDIN"));
    EXPECT_TRUE(sendRegisteredMessage(::getpid(), "名前 with blanks"));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 5000);
    EXPECT_EQ(spy.at(0).at(0).toString(), "KIV_CLOSE_ADDIN");
    EXPECT_EQ(spy.at(1).at(0).toString(), QString::fromUtf8("名前 with blanks"));
}

TEST_F(RegisteredMessageTest, SendingFailsWithoutAReceiverOrForANameThatIsNotOneLine) {
    EXPECT_FALSE(sendRegisteredMessage(::getpid(), "CLOSE"));
    RegisteredMessageReceiver receiver;
    ASSERT_TRUE(receiver.listen());
    // The explicit length 3 keeps the NUL inside the last name; without it the view would end
    // there and be the valid name "A".
    for (std::string_view name : {std::string_view(""), std::string_view("A\nB"),
                                  std::string_view("A\rB"), std::string_view("A\0B", 3)})
        EXPECT_FALSE(sendRegisteredMessage(::getpid(), name)) << name;
}

TEST_F(RegisteredMessageTest, AClosedReceiverTakesNoMoreAndAStaleSocketIsReplaced) {
    {
        RegisteredMessageReceiver receiver;
        ASSERT_TRUE(receiver.listen());
    }
    // The receiver's destructor must remove its file, so that a later sender fails at once.
    EXPECT_FALSE(std::filesystem::exists(registeredMessagePath(::getpid())));
    EXPECT_FALSE(sendRegisteredMessage(::getpid(), "CLOSE"));

    // A socket file left by a process that had this id before.
    kiv::test::writeFile(registeredMessagePath(::getpid()), "");
    RegisteredMessageReceiver receiver;
    ASSERT_TRUE(receiver.listen());
    QSignalSpy spy(&receiver, &RegisteredMessageReceiver::messageReceived);
    EXPECT_TRUE(sendRegisteredMessage(::getpid(), "CLOSE"));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
}

TEST(RegisteredMessageRuntime, WithoutARuntimeFolderThereIsNoChannel) {
    kiv::test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", nullptr};
    // With no folder the path is empty, and both sending and listening must fail rather than fall
    // back to another place.
    EXPECT_EQ(registeredMessagePath(1234), "");
    EXPECT_FALSE(sendRegisteredMessage(1234, "CLOSE"));
    RegisteredMessageReceiver receiver;
    EXPECT_FALSE(receiver.listen());
}

} // namespace
