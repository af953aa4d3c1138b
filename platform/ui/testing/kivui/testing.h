// Set-up shared by the tests of window controls: the temporary registry with
// the modules under test, a Qt application for their windows, and waiting on
// the event loop for what must come.
#pragma once

#include "kivcom/object.h"
#include "kivtest/qtwait.h"
#include "kivtest/registry.h"
#include "kivui/fonts.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::test {

// The Qt application is made after the registry and goes before it; its
// windows draw in the programs' face.
class GuiEnvironment : public RegistryEnvironment {
  public:
    explicit GuiEnvironment(std::initializer_list<const char *> modules)
        : RegistryEnvironment(modules) {}
    void SetUp() override {
        RegistryEnvironment::SetUp();
        static int argc = 1;
        static char name[] = "kivui_tests";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        kiv::ui::useDialogFont();
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete m_app;
        RegistryEnvironment::TearDown();
    }

  private:
    QApplication *m_app = nullptr;
};

// Handles every event already queued, without waiting for more.
inline void drainEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// An event sink that writes down every call as the control made it: the
// arguments stay in DISPPARAMS order (the last argument first). `answer` is
// what Invoke returns; `onCall` runs inside each call.
class RecordingSink final : public kiv::com::ComObject<RecordingSink, IDispatch> {
  public:
    struct Call {
        DISPID id;
        IID riid;
        LCID lcid;
        WORD flags;
        std::vector<kiv::com::Variant> rawArgs;
        UINT namedArgs;
    };

    explicit RecordingSink(REFIID events, std::string name = {}, HRESULT answer = S_OK)
        : name(std::move(name)), answer(answer), m_events(events) {}

    void *queryExtra(REFIID riid) {
        return riid == m_events ? static_cast<IDispatch *>(this) : nullptr;
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS *params, VARIANT *,
                   EXCEPINFO *, UINT *) override {
        Call call{id, riid, lcid, flags, {}, params ? params->cNamedArgs : 0};
        for (UINT i = 0; params && i < params->cArgs; ++i)
            call.rawArgs.emplace_back(params->rgvarg[i]);
        calls.push_back(std::move(call));
        if (onCall)
            onCall(calls.back());
        return answer;
    }

    // Ids of the events received, in order.
    std::vector<DISPID> ids() const {
        std::vector<DISPID> out;
        for (const Call &c : calls)
            out.push_back(c.id);
        return out;
    }

    const std::string name;
    HRESULT answer;
    std::vector<Call> calls;
    std::function<void(const Call &)> onCall;

  private:
    IID m_events;
};

// What the registration of a window control must leave in the registry.
struct ControlRegistration {
    CLSID clsid;
    const char *progId;          // version-independent
    const char *versionedProgId; // the current version
    const char *description;
    GUID libid;
    const char *typeLibHelp;
    const char *moduleFileName; // "libkivClipBoard.so"
};

// Reads back every key and value the registration writes for a control.
inline void expectControlRegistered(const ControlRegistration &c) {
    namespace registry = kiv::com::registry;
    const std::string root = std::string(registry::ClassesRoot) + "\\";
    const std::string clsid = kiv::com::formatGuid(c.clsid);
    const std::string classKey = root + "CLSID\\" + clsid;
    const std::string module = std::string(KIV_TEST_MODULE_DIR) + "/" + c.moduleFileName;
    struct Expected {
        std::string key;
        std::string valueName;
        std::string value;
    };
    const Expected values[] = {
        {root + c.versionedProgId, "", c.description},
        {root + c.versionedProgId + "\\CLSID", "", clsid},
        {root + c.progId, "", c.description},
        {root + c.progId + "\\CLSID", "", clsid},
        {root + c.progId + "\\CurVer", "", c.versionedProgId},
        {classKey, "", c.description},
        {classKey + "\\ProgID", "", c.versionedProgId},
        {classKey + "\\VersionIndependentProgID", "", c.progId},
        {classKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {classKey + "\\MiscStatus", "", "0"},
        {classKey + "\\MiscStatus\\1", "", "131473"},
        {classKey + "\\TypeLib", "", kiv::com::formatGuid(c.libid)},
        {classKey + "\\Version", "", "1.0"},
        {root + "TypeLib\\" + kiv::com::formatGuid(c.libid) + "\\1.0", "", c.typeLibHelp},
    };
    for (const Expected &e : values)
        EXPECT_EQ(registry::readString(e.key, e.valueName).value_or("(missing)"), e.value)
            << e.key << " " << e.valueName;
    const auto server = registry::readString(classKey + "\\InprocServer32");
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(std::filesystem::canonical(*server), std::filesystem::canonical(module));
    EXPECT_EQ(registry::readString(classKey + "\\ToolboxBitmap32"), *server + ", 101");
    for (const char *marker : {"Programmable", "Control", "Insertable"})
        EXPECT_TRUE(registry::keyExists(classKey + "\\" + marker)) << marker;
}

// The line of "kivregsvr -l" output (ProgID, CLSID, module) that lists
// `progId`; empty when none does.
inline std::string listedLine(const std::string &listing, std::string_view progId) {
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        const std::string_view line(listing.data() + start, end - start);
        if (line.substr(0, line.find(' ')) == progId)
            return std::string(line);
        start = end + 1;
    }
    return {};
}

// Connects `sink` to the outgoing interface `events` of `object`; the cookie.
inline DWORD advise(IUnknown *object, REFIID events, IUnknown *sink) {
    kiv::com::ComPtr<IConnectionPointContainer> container;
    kiv::com::ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (SUCCEEDED(object->QueryInterface(container.put())) &&
        SUCCEEDED(container->FindConnectionPoint(events, point.put())))
        point->Advise(sink, &cookie);
    return cookie;
}

} // namespace kiv::test
