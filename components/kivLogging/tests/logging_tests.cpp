/*
 * Tests the logging module from outside, through the registry, its class objects and its
 * interfaces. Both the logging module and the fake server are loaded as shared libraries; a test
 * registers or unregisters the fake to decide whether a server exists, then reads the fake's
 * control block to see what arrived. The state of the server has to be set before a factory or
 * agent is made. The agent tests hold the fake at its gate to fill the queue, and release the
 * agent to be sure that everything was delivered.
 */
#include "fake_server.h"
#include "kivLogging.h"

#include "kivcom/com.h"
#include "kivtest/registry.h"
#include "kivtext/text.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>

using namespace kiv::com;
namespace fs = std::filesystem;

namespace {

// A library and its COM entry points. If loading fails, the pointers stay null, and SetUp turns
// that into a test failure. The library is not closed again, so the function pointers stay usable
// for the whole run.
struct Module {
    void *handle = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;

    explicit Module(const char *path) {
        handle = dlopen(fs::canonical(path).c_str(), RTLD_NOW);
        if (!handle)
            return;
        registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
        unregisterServer =
            reinterpret_cast<DllUnregisterServerFn>(dlsym(handle, "DllUnregisterServer"));
        getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    }
};

Module &loggingModule() {
    static Module module(KIV_LOGGING_MODULE);
    return module;
}

Module &fakeModule() {
    static Module module(KIV_FAKE_SERVER_MODULE);
    return module;
}

FakeServerControl &fake() {
    // The exported function is looked up and called once, on first use. SetUp checks that the fake
    // module has loaded before it comes here.
    static FakeServerControl *control = reinterpret_cast<FakeServerControlFn>(
        dlsym(fakeModule().handle, "kivLoggingFakeServerControl"))();
    return *control;
}

// Copies the records under the lock, so the caller can compare them while a worker still runs. The
// mutex is not recursive: do not call this while holding it or from a waitUntil predicate.
std::vector<FakeRecord> fakeRecords() {
    std::lock_guard lock(fake().mutex);
    return fake().records;
}

// InitFalse is a server that is registered and can be created, but whose initializeLog returns
// S_OK with a VARIANT_FALSE result.
enum class Server { Present, Absent, InitFalse };

const char *serverName(Server s) {
    return s == Server::Present ? "present" : s == Server::Absent ? "absent" : "init-false";
}

// Initialising this variable is what adds the environment, before main runs the tests. GoogleTest
// takes ownership of the object, so it must not be deleted here.
const auto *const registryEnvironment =
    ::testing::AddGlobalTestEnvironment(new kiv::test::RegistryEnvironment({"libkivLogging.so"}));

// Each test starts with kivLogging registered, no logging server registered
// and a fresh fake server.
class LoggingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(loggingModule().unregisterServer, nullptr);
        ASSERT_NE(fakeModule().registerServer, nullptr);
        // The reset also opens the gate and sets initializeResult back to true, so a test that
        // stopped halfway does not hold up the next one.
        fake().reset();
        setServer(Server::Absent);
    }
    void setServer(Server server) {
        if (server == Server::Absent) {
            // This must succeed even when the fake is not registered, since a test that asks for
            // Absent repeats what SetUp has just done.
            ASSERT_EQ(fakeModule().unregisterServer(), S_OK);
            return;
        }
        ASSERT_EQ(fakeModule().registerServer(), S_OK);
        std::lock_guard lock(fake().mutex);
        // Set after registration and read by the fake at each initializeLog call, so it also
        // affects fakes that already exist.
        fake().initializeResult = server == Server::Present ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // The factory looks for the server once, in its constructor, so call setServer first; a later
    // change does not reach an existing factory. A failure is recorded but does not stop the test,
    // and the caller gets an empty pointer.
    static ComPtr<IKivLoggerFactory> createFactory() {
        ComPtr<IKivLoggerFactory> factory;
        EXPECT_EQ(createInstance(kivLogging::ProgIdKivLoggerFactory, &factory), S_OK);
        return factory;
    }
    static ComPtr<IKivLogger> createAgent() {
        ComPtr<IKivLogger> agent;
        EXPECT_EQ(createInstance(kivLogging::ProgIdKivLoggerAgent, &agent), S_OK);
        return agent;
    }
};

using LoggerMethod = HRESULT (IKivLogger::*)(BSTR, VARIANT_BOOL *);
// Pairs a method of IKivLogger with the level the fake records for it, so one loop can go through
// all six.
struct LevelMethod {
    const char *name;
    LONG level;
    LoggerMethod method;
};
const LevelMethod levelMethods[] = {
    {"trace", KivLogTrace, &IKivLogger::trace}, {"debug", KivLogDebug, &IKivLogger::debug},
    {"info", KivLogInfo, &IKivLogger::info},    {"warn", KivLogWarn, &IKivLogger::warn},
    {"error", KivLogError, &IKivLogger::error}, {"fatal", KivLogFatal, &IKivLogger::fatal},
};

// ---- the factory ----------------------------------------------------------------

enum class Kind { None, Null, Agent, Server, InitError };

const char *kindName(Kind k) {
    switch (k) {
    case Kind::None:
        return "no logger";
    case Kind::Null:
        return "null logger";
    case Kind::Agent:
        return "agent";
    case Kind::Server:
        return "logging server";
    case Kind::InitError:
        return "initialisation error";
    }
    return "?";
}

// Tells loggers apart by an interface that just one of them answers, since all of them answer
// IKivLogger. The exception code is tested before FAILED, which would also match it and report
// None. A logger with none of the three interfaces, such as the stub, counts as None too.
Kind kindOf(HRESULT hr, const ComPtr<IKivLogger> &logger) {
    if (hr == DISP_E_EXCEPTION)
        return Kind::InitError;
    if (FAILED(hr) || !logger)
        return Kind::None;
    if (logger.as<IKivLoggerNull>())
        return Kind::Null;
    if (logger.as<IKivLoggerAgent>())
        return Kind::Agent;
    if (logger.as<IFakeLoggerProc>())
        return Kind::Server;
    return Kind::None;
}

TEST_F(LoggingTest, FactoryChoosesTheLoggerByName) {
    struct Case {
        const char *name;
        Server server;
        Kind kind;
    };
    // Short names and ProgIDs match in any case. Without a server, a name that cannot be created
    // falls back to the null logger, so "Nobody.Registered" gives Null when the server is absent
    // but None when it is present. The empty name gives None either way.
    const Case cases[] = {
        {"null", Server::Present, Kind::Null},
        {"NULL", Server::Absent, Kind::Null},
        {"Null", Server::InitFalse, Kind::Null},
        {"agent", Server::Present, Kind::Agent},
        {"Agent", Server::Absent, Kind::Null},
        // The agent's initializeLog only queues the call, so it is always true.
        {"AGENT", Server::InitFalse, Kind::Agent},
        {"", Server::Present, Kind::None},
        {"", Server::Absent, Kind::None},
        {"kivLoggingSvr.KivLoggerProc", Server::Present, Kind::Server},
        {"KIVLOGGINGSVR.KIVLOGGERPROC", Server::Present, Kind::Server},
        {"kivLoggingSvr.KivLoggerProc", Server::InitFalse, Kind::InitError},
        {"kivLoggingSvr.KivLoggerProc", Server::Absent, Kind::Null},
        {"kivLogging.KivLoggerNull", Server::Present, Kind::Null},
        {"kivLogging.KivLoggerAgent", Server::Present, Kind::Agent},
        // The stub's initializeLog fails, which counts as not true.
        {"kivLogging.KivLogger", Server::Present, Kind::InitError},
        {"Nobody.Registered", Server::Present, Kind::None},
        {"Nobody.Registered", Server::Absent, Kind::Null},
        {ProgIdFakeNotALogger, Server::Present, Kind::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("name \"") + c.name + "\", server " + serverName(c.server));
        setServer(c.server);
        // A new factory for each case, because the previous one keeps what it found out about the
        // server.
        ComPtr<IKivLoggerFactory> factory = createFactory();
        ASSERT_TRUE(factory);
        // Clears the thread's error object, so that whatever GetErrorInfo returns below was set by
        // this createLog call. S_FALSE then means that no error was set.
        SetErrorInfo(0, nullptr);
        ComPtr<IKivLogger> logger;
        HRESULT hr =
            factory->createLog(Bstr::fromUtf8(c.name), Bstr(u"test"), Bstr(u""), logger.put());
        EXPECT_EQ(kindOf(hr, logger), c.kind)
            << "got " << kindName(kindOf(hr, logger)) << ", hr " << formatHresult(hr);
        ComPtr<IErrorInfo> info;
        EXPECT_EQ(GetErrorInfo(0, info.put()), c.kind == Kind::InitError ? S_OK : S_FALSE);
        if (c.kind == Kind::InitError) {
            // A logger whose initialisation fails must not be handed out along with the error.
            EXPECT_FALSE(logger);
            ASSERT_TRUE(info);
            Bstr description, source;
            info->GetDescription(description.put());
            info->GetSource(source.put());
            EXPECT_EQ(description.view(), u"ログの初期化に失敗しました.");
            EXPECT_EQ(source.utf8(), "kivLogging.KivLoggerFactory");
        }
    }
}

TEST_F(LoggingTest, FactoryProbesTheServerOnceAndReleasesItAtOnce) {
    setServer(Server::Present);
    ComPtr<IKivLoggerFactory> factory = createFactory();
    std::lock_guard lock(fake().mutex);
    // One object was created and none is left: the probe was made and released inside the
    // constructor.
    EXPECT_EQ(fake().created, 1);
    EXPECT_EQ(fake().alive, 0);
    EXPECT_TRUE(fake().records.empty()) << "the probe initialises nothing";
}

TEST_F(LoggingTest, FactoryReachesTheChosenLoggerWithTheCreationName) {
    setServer(Server::Present);
    ComPtr<IKivLoggerFactory> factory = createFactory();
    ComPtr<IKivLogger> logger;
    ASSERT_EQ(factory->createLog(Bstr(u"kivLoggingSvr.KivLoggerProc"), Bstr(u"ログ名"), nullptr,
                                 logger.put()),
              S_OK);
    // The empty thread id does not matter, because FakeRecord compares level and text alone. Level
    // -1 shows that the creation name arrived through initializeLog.
    EXPECT_EQ(fakeRecords(), (std::vector<FakeRecord>{{-1, u"ログ名", {}}}));
    EXPECT_EQ(factory->createLog(nullptr, nullptr, nullptr, nullptr), E_POINTER);
}

TEST_F(LoggingTest, FactoryIsLateBound) {
    setServer(Server::Absent);
    ComPtr<IKivLoggerFactory> factory = createFactory();
    const char16_t *name = u"createLog";
    DISPID id = 0;
    ASSERT_EQ(factory->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR *>(&name), 1, 0, &id), S_OK);
    // Arguments go in reverse order.
    Variant args[3] = {Variant::fromUtf8(""), Variant::fromUtf8("viaDispatch"),
                       Variant::fromUtf8("agent")};
    // So args[2] is LoggerName "agent", args[1] is CreationName and args[0] is OptinalCode. The
    // logger is not among the arguments; it comes back in result.
    DISPPARAMS params{args, nullptr, 3, 0};
    Variant result;
    ASSERT_EQ(factory->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    ComPtr<IDispatch> logger(result.pdispVal);
    EXPECT_TRUE(logger.as<IKivLoggerNull>()) << "no server: the null logger";
    ComPtr<ISupportErrorInfo> support = factory.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IKivLoggerFactory::iid), S_OK);
    ComPtr<IConnectionPointContainer> points = factory.as<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> point;
    ASSERT_TRUE(points);
    EXPECT_EQ(points->FindConnectionPoint(DIID__IKivLoggerFactoryEvents, point.put()), S_OK);
}

// ---- the null logger and the stub ---------------------------------------------------

TEST_F(LoggingTest, NullLoggerAcceptsEverything) {
    ComPtr<IKivLogger> logger;
    ASSERT_EQ(createInstance(kivLogging::ProgIdKivLoggerNull, &logger), S_OK);
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(logger->initializeLog(Bstr(u""), &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    EXPECT_EQ(logger->initializeLog(nullptr, nullptr), E_POINTER);
    for (const LevelMethod &m : levelMethods) {
        SCOPED_TRACE(m.name);
        result = VARIANT_FALSE;
        EXPECT_EQ((logger.get()->*m.method)(Bstr(u"line"), &result), S_OK);
        EXPECT_EQ(result, VARIANT_TRUE);
        // The null pointer is the reason for the refusal, not the null text, which the null logger
        // does not read.
        EXPECT_EQ((logger.get()->*m.method)(nullptr, nullptr), E_POINTER);
    }
    // Its IDispatch is the memberless default interface.
    ComPtr<IKivLoggerNull> byDefault = logger.as<IKivLoggerNull>();
    ComPtr<IDispatch> dispatch = logger.as<IDispatch>();
    ASSERT_TRUE(byDefault);
    // The object has an IDispatch under each of its two logger interfaces, so the addresses are
    // compared to see which one a query returns.
    EXPECT_EQ(static_cast<IDispatch *>(byDefault.get()), dispatch.get());
    EXPECT_EQ(logger.as<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IKivLoggerNull::iid),
              S_OK);
}

TEST_F(LoggingTest, StubLoggerImplementsNothing) {
    ComPtr<IKivLogger> logger;
    ASSERT_EQ(createInstance(kivLogging::ProgIdKivLogger, &logger), S_OK);
    // Neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so any write by the stub would show.
    VARIANT_BOOL result = 7;
    EXPECT_EQ(logger->initializeLog(Bstr(u"x"), &result), E_NOTIMPL);
    for (const LevelMethod &m : levelMethods)
        EXPECT_EQ((logger.get()->*m.method)(Bstr(u"x"), &result), E_NOTIMPL) << m.name;
    EXPECT_EQ(result, 7) << "sets nothing";

    const char16_t *name = u"info";
    DISPID id = 0;
    // The name resolves although the method does nothing: the dispatch table is real, and Invoke
    // passes on the method's own E_NOTIMPL.
    ASSERT_EQ(logger->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR *>(&name), 1, 0, &id), S_OK);
    Variant arg = Variant::fromUtf8("x");
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXPECT_EQ(logger->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              E_NOTIMPL);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(logger.as<IConnectionPointContainer>()->FindConnectionPoint(DIID__IKivLoggerEvents,
                                                                          point.put()),
              S_OK);
}

// ---- the agent ------------------------------------------------------------------------

TEST_F(LoggingTest, AgentAcceptsAThousandQueuedRecordsWhileTheServerIsBusy) {
    setServer(Server::Present);
    ComPtr<IKivLogger> agent = createAgent();
    ASSERT_TRUE(agent);
    fake().setGate(true);
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(agent->info(Bstr(u"held"), &result), S_OK);
    ASSERT_EQ(result, VARIANT_TRUE);
    // Wait until the worker has taken "held" off the queue and stands at the gate. Before that the
    // record could still use one of the 1000 places, and the loop below would be refused one
    // record early.
    ASSERT_TRUE(fake().waitUntil([] { return fake().waitingAtGate; }));

    for (int i = 0; i < 1000; ++i) {
        result = VARIANT_FALSE;
        ASSERT_EQ(agent->debug(Bstr::fromUtf8(std::to_string(i)), &result), S_OK);
        ASSERT_EQ(result, VARIANT_TRUE) << "record " << i;
    }
    // A full queue is no failure of the call: it returns S_OK, and only the result says that the
    // record was dropped.
    EXPECT_EQ(agent->debug(Bstr(u"refused"), &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE) << "the 1001st waiting record is dropped";

    fake().setGate(false);
    // The held record plus the 1000 queued ones make 1001; the refused one must not arrive.
    ASSERT_TRUE(fake().waitUntil([] { return fake().records.size() >= 1001; }));
    EXPECT_EQ(agent->warn(Bstr(u"after"), &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE) << "a drained queue accepts again";
    // Releasing the agent returns after the queue has been delivered, so "after" can be checked
    // without another wait.
    agent.reset();

    // There is no level -1 record, because the agent was created directly and initializeLog was
    // not called. In all, 1 + 1000 + 1 = 1002 records are expected.
    std::vector<FakeRecord> expected{{KivLogInfo, u"held", {}}};
    for (int i = 0; i < 1000; ++i)
        expected.push_back({KivLogDebug, kiv::text::utf8ToUtf16(std::to_string(i)), {}});
    expected.push_back({KivLogWarn, u"after", {}});
    EXPECT_EQ(fakeRecords(), expected);
}

// Each round fills the queue to its bound behind a held record and lets it
// drain, so the records pass through every place of the queue more than once.
TEST_F(LoggingTest, AgentKeepsEveryRecordThroughRepeatedFullQueues) {
    setServer(Server::Present);
    ComPtr<IKivLogger> agent = createAgent();
    ASSERT_TRUE(agent);
    std::vector<FakeRecord> expected;
    for (int round = 0; round < 3; ++round) {
        fake().setGate(true);
        const std::u16string held = kiv::text::utf8ToUtf16("held " + std::to_string(round));
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(agent->info(Bstr(held), &result), S_OK);
        ASSERT_EQ(result, VARIANT_TRUE);
        expected.push_back({KivLogInfo, held, {}});
        // The flag cannot be left over from the round before: the fake clears it before it stores
        // the held record, and that round ended only once all its records were stored.
        ASSERT_TRUE(fake().waitUntil([] { return fake().waitingAtGate; }));
        for (int i = 0; i < 1000; ++i) {
            const std::u16string text =
                kiv::text::utf8ToUtf16(std::to_string(round) + "." + std::to_string(i));
            result = VARIANT_FALSE;
            ASSERT_EQ(agent->trace(Bstr(text), &result), S_OK);
            ASSERT_EQ(result, VARIANT_TRUE) << "round " << round << " record " << i;
            expected.push_back({KivLogTrace, text, {}});
        }
        EXPECT_EQ(agent->trace(Bstr(u"refused"), &result), S_OK);
        EXPECT_EQ(result, VARIANT_FALSE) << "round " << round;
        fake().setGate(false);
        // The total grows by 1001 a round: 1001, 2002, 3003. With all of them stored the queue is
        // empty, so the next round again has its full 1000 places.
        ASSERT_TRUE(fake().waitUntil([&] { return fake().records.size() == expected.size(); }));
    }
    agent.reset();
    EXPECT_EQ(fakeRecords(), expected);
}

TEST_F(LoggingTest, AgentDeliversEveryRecordInOrderBeforeReleaseReturns) {
    setServer(Server::Present);
    ComPtr<IKivLoggerFactory> factory = createFactory();
    ComPtr<IKivLogger> agent;
    ASSERT_EQ(factory->createLog(Bstr(u"agent"), Bstr(u"QelMIDIClient2"), Bstr(u""), agent.put()),
              S_OK);
    ASSERT_TRUE(agent.as<IKivLoggerAgent>());
    // The name given to createLog must come first, ahead of the 100 lines, since initializeLog
    // goes through the same queue.
    std::vector<FakeRecord> expected{{-1, u"QelMIDIClient2", {}}};
    for (int i = 0; i < 100; ++i) {
        // The remainder walks through the six levels in turn, so record 4 is the first "error",
        // for which the fake returns E_FAIL. The agent's caller still sees S_OK, and record 5 must
        // still arrive.
        const LevelMethod &m = levelMethods[i % 6];
        std::u16string text = kiv::text::utf8ToUtf16(std::to_string(i) + " " + m.name);
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ((agent.get()->*m.method)(Bstr(text), &result), S_OK);
        ASSERT_EQ(result, VARIANT_TRUE);
        expected.push_back({m.level, text, {}});
    }
    // No wait follows on purpose: the release itself must not return before the last record is
    // delivered and the server released.
    agent.reset();

    // Copied before the lock below is taken, because fakeRecords locks the same mutex.
    std::vector<FakeRecord> records = fakeRecords();
    EXPECT_EQ(records, expected) << "all delivered, in order, though the server fails errors";
    std::lock_guard lock(fake().mutex);
    EXPECT_EQ(fake().alive, 0);
    // The probe lives on this thread; the agent's server is made, used and
    // released on the worker alone.
    ASSERT_EQ(fake().lifeThreads.size(), 4u);
    // Two instances leave four entries in order: 0 and 1 are the probe's making and destruction, 2
    // and 3 those of the agent's server.
    std::thread::id worker = fake().lifeThreads[2];
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(fake().lifeThreads[3], worker);
    for (const FakeRecord &r : records)
        EXPECT_EQ(r.thread, worker);
}

TEST_F(LoggingTest, AgentRefusesANullResultPointerBeforeQueuing) {
    setServer(Server::Present);
    ComPtr<IKivLogger> agent = createAgent();
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->initializeLog(Bstr(u"x"), nullptr), E_POINTER);
    for (const LevelMethod &m : levelMethods)
        EXPECT_EQ((agent.get()->*m.method)(Bstr(u"x"), nullptr), E_POINTER) << m.name;
    // Releasing the agent delivers whatever is queued, so an empty list afterwards proves that the
    // refused calls were not queued.
    agent.reset();
    EXPECT_TRUE(fakeRecords().empty());
}

TEST_F(LoggingTest, AgentWithoutServerUsesTheNullLogger) {
    setServer(Server::Absent);
    ComPtr<IKivLogger> agent = createAgent();
    ASSERT_TRUE(agent);
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(agent->initializeLog(Bstr(u"x"), &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    for (const LevelMethod &m : levelMethods) {
        result = VARIANT_FALSE;
        EXPECT_EQ((agent.get()->*m.method)(Bstr(u"x"), &result), S_OK);
        EXPECT_EQ(result, VARIANT_TRUE) << m.name;
    }
    agent.reset();
    std::lock_guard lock(fake().mutex);
    // No fake was ever made, so the accepted lines went to the null logger.
    EXPECT_EQ(fake().created, 0);
}

TEST_F(LoggingTest, AgentCreationFailsWhenTheWorkerHasNoLogger) {
    // Neither the server nor the null logger can be created from an empty registry.
    ASSERT_EQ(loggingModule().unregisterServer(), S_OK);
    // The tests after this one find the module registered again.
    struct Reregister {
        // The destructor also runs when an ASSERT leaves the test early. It is declared before the
        // pointers below, so those are released first.
        ~Reregister() { EXPECT_EQ(loggingModule().registerServer(), S_OK); }
    } reregister;
    ComPtr<IClassFactory> classFactory;
    // With the registry entries gone the ProgID no longer leads to the class, so the class object
    // is fetched straight from the loaded module.
    ASSERT_EQ(loggingModule().getClassObject(CLSID_KivLoggerAgent, IID_IClassFactory,
                                             classFactory.putVoid()),
              S_OK);
    ComPtr<IKivLogger> agent;
    // The worker's failure to find a logger has to come back to the creating thread as a failed
    // CreateInstance, with no agent handed out.
    EXPECT_EQ(classFactory->CreateInstance(nullptr, IKivLogger::iid, agent.putVoid()), E_FAIL);
    EXPECT_FALSE(agent);
}

} // namespace
