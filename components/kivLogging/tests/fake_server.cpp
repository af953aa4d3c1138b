/*
 * Stands in for the logging server and notes what is done to it. Each logger object counts its
 * creation and destruction and stores the calls it gets in one control block, which the exported
 * function hands to the tests. The objects change the block with its mutex held and announce
 * changes through its condition variable, so a test can wait for them from another thread.
 */
#include "fake_server.h"

#include "kivcom/object.h"

namespace {

FakeServerControl &control() {
    static FakeServerControl instance;
    return instance;
}

class FakeLoggerProc final
    : public kiv::com::ComObject<FakeLoggerProc, IKivLogger, IFakeLoggerProc> {
  public:
    FakeLoggerProc() {
        std::lock_guard lock(control().mutex);
        ++control().created;
        ++control().alive;
        // An instance that has come and gone leaves two thread ids here, one from the constructor
        // and one from the destructor.
        control().lifeThreads.push_back(std::this_thread::get_id());
        control().changed.notify_all();
    }
    ~FakeLoggerProc() override {
        std::lock_guard lock(control().mutex);
        --control().alive;
        control().lifeThreads.push_back(std::this_thread::get_id());
        control().changed.notify_all();
    }

    HRESULT initializeLog(BSTR CreationName, VARIANT_BOOL *pResult) override {
        std::lock_guard lock(control().mutex);
        // The gate is not looked at here, so a logger can be initialised while level calls are
        // held.
        control().records.push_back(
            {-1, std::u16string(kiv::com::bstrView(CreationName)), std::this_thread::get_id()});
        control().changed.notify_all();
        *pResult = control().initializeResult;
        return S_OK;
    }
    HRESULT fatal(BSTR s, VARIANT_BOOL *r) override { return record(KivLogFatal, s, r); }
    HRESULT error(BSTR s, VARIANT_BOOL *r) override { return record(KivLogError, s, r); }
    HRESULT warn(BSTR s, VARIANT_BOOL *r) override { return record(KivLogWarn, s, r); }
    HRESULT info(BSTR s, VARIANT_BOOL *r) override { return record(KivLogInfo, s, r); }
    HRESULT debug(BSTR s, VARIANT_BOOL *r) override { return record(KivLogDebug, s, r); }
    HRESULT trace(BSTR s, VARIANT_BOOL *r) override { return record(KivLogTrace, s, r); }

  private:
    HRESULT record(LONG level, BSTR text, VARIANT_BOOL *pResult) {
        std::unique_lock lock(control().mutex);
        if (control().gateClosed) {
            control().waitingAtGate = true;
            control().changed.notify_all();
            // The wait releases the mutex while it blocks, so setGate can take it and open the
            // gate. The record is stored after that, so a held line is not yet in records.
            control().changed.wait(lock, [] { return !control().gateClosed; });
            control().waitingAtGate = false;
        }
        control().records.push_back(
            {level, std::u16string(kiv::com::bstrView(text)), std::this_thread::get_id()});
        control().changed.notify_all();
        *pResult = VARIANT_TRUE;
        // A failing server call must not stop the records after it.
        return level == KivLogError ? E_FAIL : S_OK;
    }
};

// Answers IDispatch but not IKivLogger, for a name that is registered yet gives no logger.
class FakeNotALogger final : public kiv::com::ComObject<FakeNotALogger, IDispatch> {};

const kiv::com::ModuleInfo &moduleInfo() {
    // Registering this module puts the fake under the logging server's ProgID.
    static const kiv::com::ClassEntry classes[] = {
        {CLSID_FakeLoggerProc, kivLogging::ProgIdLoggingServer, nullptr, "KivLoggerProc Class",
         &kiv::com::createObject<FakeLoggerProc>},
        {CLSID_FakeNotALogger, ProgIdFakeNotALogger, nullptr, "NotALogger Class",
         &kiv::com::createObject<FakeNotALogger>},
    };
    static const kiv::com::ModuleInfo info{classes};
    return info;
}

} // namespace

extern "C" __attribute__((visibility("default"))) FakeServerControl *kivLoggingFakeServerControl() {
    return &control();
}

KIV_COM_MODULE(moduleInfo)
