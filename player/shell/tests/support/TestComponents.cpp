// The components of the player's tests: a recording logger factory and a
// file-resource factory whose resources can be made to fail.
#include "FailingFileResources.h"
#include "RecordingLogging.h"

#include "kivLogging.h"
#include "kivVJ.h"
#include "kivcom/comptr.h"
#include "kivcom/object.h"

namespace {

// Created on first use and shared by the loggers and the factory of this module, so a test reads
// one log however many loggers were made. Nothing here clears it: lines of earlier loggers stay
// until the test empties them.
RecordingLog &recordingLog() {
    static RecordingLog log;
    return log;
}

class RecordingLogger final : public kiv::com::ComObject<RecordingLogger, IKivLogger> {
  public:
    HRESULT initializeLog(BSTR, VARIANT_BOOL *r) override { return answer(r, true); }
    HRESULT fatal(BSTR s, VARIANT_BOOL *r) override { return take("fatal", s, r); }
    HRESULT error(BSTR s, VARIANT_BOOL *r) override { return take("error", s, r); }
    HRESULT warn(BSTR s, VARIANT_BOOL *r) override { return take("warn", s, r); }
    HRESULT info(BSTR s, VARIANT_BOOL *r) override { return take("info", s, r); }
    HRESULT debug(BSTR s, VARIANT_BOOL *r) override { return take("debug", s, r); }
    HRESULT trace(BSTR s, VARIANT_BOOL *r) override { return take("trace", s, r); }

  private:
    // The outcome of a call has two parts: a null pointer gives E_POINTER, anything else gives
    // S_OK with the boolean carrying the verdict. A refusal is therefore a successful call that
    // answers VARIANT_FALSE.
    static HRESULT answer(VARIANT_BOOL *r, bool value) {
        if (!r)
            return E_POINTER;
        *r = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Records first and picks the outcome afterwards, so refused and failed texts are in the log
    // too. For example, warn("refuse") adds "warn: refuse" and gives S_OK with VARIANT_FALSE,
    // while warn("fail") adds "warn: fail" and gives E_FAIL with *r left as it was.
    static HRESULT take(const char *level, BSTR text, VARIANT_BOOL *r) {
        const std::string line = kiv::com::bstrToUtf8(text);
        recordingLog().lines.push_back(std::string(level) + ": " + line);
        if (line == "fail")
            return E_FAIL;
        return answer(r, line != "refuse");
    }
};

class RecordingLoggerFactory final
    : public kiv::com::ComObject<RecordingLoggerFactory, IKivLoggerFactory> {
  public:
    HRESULT createLog(BSTR loggerName, BSTR creationName, BSTR optionCode,
                      IKivLogger **logger) override {
        if (!logger)
            return E_POINTER;
        *logger = nullptr;
        // The three names are overwritten by each call, so they describe the latest request only,
        // while the lines keep growing.
        RecordingLog &log = recordingLog();
        log.loggerName = kiv::com::bstrToUtf8(loggerName);
        log.creationName = kiv::com::bstrToUtf8(creationName);
        log.optionCode = kiv::com::bstrToUtf8(optionCode);
        // Tested after the names are stored, so a request answered without a logger can still be
        // seen in the log.
        if (log.loggerName == "none")
            return S_OK;
        return kiv::com::createObjectAs<RecordingLogger>(logger);
    }
};

// The settings a test changes and the failure count it reads, shared by the factories and
// resources of this module.
FailingFileResources &failing() {
    static FailingFileResources control;
    return control;
}

// Passes its calls to a real resource, except a reference update of the chosen shelf, which fails
// without reaching it.
class FailingFileResource final
    : public kiv::com::ComObject<FailingFileResource, _kivVJFileResource> {
  public:
    // Must be set before the first call, as the forwarding methods use it unchecked;
    // createFileResource fills it before handing the wrapper out.
    kiv::com::ComPtr<_kivVJFileResource> real;

    HRESULT get_linkFolders(_kivVJFileRscFolders **pVal) override {
        return real->get_linkFolders(pVal);
    }
    HRESULT get_refCounters(_kivVJRefCounters **pVal) override {
        return real->get_refCounters(pVal);
    }
    HRESULT updateFileReference(IPlayListLibrary *library, BSTR shelf,
                                VARIANT_BOOL *lpResult) override {
        // Compared on each call, so a test can choose another shelf after the resource was made.
        // On a match the failure is counted, error text is reported and lpResult is left
        // untouched.
        if (kiv::com::bstrToUtf8(shelf) == failing().shelf) {
            ++failing().failures;
            return kiv::com::reportErrorUtf8("the reference count failed", "FailingFileResource");
        }
        return real->updateFileReference(library, shelf, lpResult);
    }
    HRESULT refBook(VARIANT_BOOL add, IPlayListLibrary *library, IPlayListBook *book,
                    VARIANT_BOOL *lpResult) override {
        return real->refBook(add, library, book, lpResult);
    }
    HRESULT refRow(VARIANT_BOOL add, IPlayListLibrary *library, IPlayListBook *book, LONG index,
                   VARIANT_BOOL *lpResult) override {
        return real->refRow(add, library, book, index, lpResult);
    }
    HRESULT sweepNoReferenceFile(removeFileMethod method, LONG window,
                                 VARIANT_BOOL *lpResult) override {
        return real->sweepNoReferenceFile(method, window, lpResult);
    }
};

class FailingFileRscFactory final
    : public kiv::com::ComObject<FailingFileRscFactory, _kivVJFileRscFactory> {
  public:
    // Each instance makes a real factory of its own, which holds the root path and parameters set
    // through this one.
    FailingFileRscFactory() {
        CoCreateInstance(CLSID_kivVJFileRscFactory, nullptr, CLSCTX_ALL, _kivVJFileRscFactory::iid,
                         m_real.putVoid());
    }
    HRESULT put_rootPath(BSTR value) override { return real()->put_rootPath(value); }
    HRESULT get_rootPath(BSTR *value) override { return real()->get_rootPath(value); }
    HRESULT putref_parameters(_VJPLCreationParameters *value) override {
        return real()->putref_parameters(value);
    }
    HRESULT get_parameters(_VJPLCreationParameters **value) override {
        return real()->get_parameters(value);
    }
    HRESULT createFileResource(BSTR type, _kivVJFileResource **lpResult) override {
        HRESULT hr = real()->createFileResource(type, lpResult);
        // The type is compared here, at creation: a resource made before the test chose its type
        // stays unwrapped. Failures, null results and other types go back to the caller just as
        // the real factory gave them.
        if (FAILED(hr) || !*lpResult || kiv::com::bstrToUtf8(type) != failing().type)
            return hr;
        auto wrapper = kiv::com::makeCom<FailingFileResource>();
        // The wrapper takes over the reference the caller would have received, so the
        // out-parameter is cleared without a release and then filled with the wrapper's own
        // interface.
        wrapper->real.attach(*lpResult);
        *lpResult = nullptr;
        return wrapper->QueryInterface(_kivVJFileResource::iid,
                                       reinterpret_cast<void **>(lpResult));
    }

  private:
    _kivVJFileRscFactory *real() { return m_real.get(); }
    kiv::com::ComPtr<_kivVJFileRscFactory> m_real;
};

const kiv::com::ModuleInfo &moduleInfo() {
    // Both tables are static because the returned reference, and the entries behind it, are used
    // after this function ends.
    static const kiv::com::ClassEntry classes[] = {
        {CLSID_RecordingLoggerFactory, ProgIdRecordingLoggerFactory, nullptr,
         "RecordingLoggerFactory Class", &kiv::com::createObject<RecordingLoggerFactory>},
        {CLSID_FailingFileRscFactory, ProgIdFailingFileRscFactory, nullptr,
         "FailingFileRscFactory Class", &kiv::com::createObject<FailingFileRscFactory>},
    };
    static const kiv::com::ModuleInfo info{classes};
    return info;
}

} // namespace

// C linkage keeps the name unmangled and default visibility exports it, both of which a dlsym
// lookup by plain name needs.
extern "C" __attribute__((visibility("default"))) RecordingLog *lumoraTestRecordingLog() {
    return &recordingLog();
}

extern "C" __attribute__((visibility("default"))) FailingFileResources *
lumoraTestFailingFileResources() {
    return &failing();
}

KIV_COM_MODULE(moduleInfo)
