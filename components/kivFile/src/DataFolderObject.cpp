/*
 * Puts the COM interface on top of CDataFolder: the methods check their result pointer, turn BSTR
 * arguments into UTF-8, forward to the m_folder member and answer with an HRESULT. A tree copy
 * started by buildFolder reports step by step, and the steps that did not succeed go to a log that
 * lives for that one call. Late-bound callers reach the same four methods through the dispatch
 * table. getPath gives a path only after initialize has filled m_folder.
 */
#include "DataFolderObject.h"

#include "kivLogging.h"
#include "kivcom/dispatch.h"

#include <new>

namespace kivFile {

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

// The copy's failures go to the logging agent, which is created only when
// there is something to say.
class CopyFailureLog {
  public:
    void write(const CopyStep &step) {
        // The flag is set before the attempt, so a logger that cannot be created is tried once per
        // build and not again for every failed file. m_logger then stays null and the remaining
        // steps are dropped.
        if (!m_tried) {
            m_tried = true;
            ComPtr<IKivLoggerFactory> factory;
            if (SUCCEEDED(kiv::com::createInstance(kivLogging::ProgIdKivLoggerFactory, &factory)))
                factory->createLog(Bstr(u"agent"), Bstr::fromUtf8(ProgIdDataFolderObject),
                                   Bstr(u""), m_logger.put());
        }
        if (!m_logger)
            return;
        std::string text = "DataFolderObject::buildFolder: ";
        switch (step.kind) {
        case CopyStep::Kind::Folder:
            text += "cannot create folder \"";
            break;
        case CopyStep::Kind::File:
            text += "cannot copy file \"";
            break;
        case CopyStep::Kind::SkippedFolder:
            text += "skipped folder \"";
            break;
        case CopyStep::Kind::UnreadableFolder:
            text += "cannot read folder \"";
            break;
        }
        text += step.relativePath + "\": " + step.error;
        VARIANT_BOOL ignored;
        // Passing over a linked folder is a rule of the copy and not a failure of it, hence the
        // lower level.
        if (step.kind == CopyStep::Kind::SkippedFolder)
            m_logger->warn(Bstr::fromUtf8(text), &ignored);
        else
            m_logger->error(Bstr::fromUtf8(text), &ignored);
    }

  private:
    bool m_tried = false;
    ComPtr<IKivLogger> m_logger;
};

} // namespace

// No exception leaves the interface: lack of memory becomes E_OUTOFMEMORY.
HRESULT DataFolderObject::initialize(LONG hInstance, BSTR CompanyName, BSTR ProductName,
                                     VARIANT_BOOL *bResult) {
    if (!bResult)
        return E_POINTER;
    try {
        m_folder.initialize(hInstance, kiv::com::bstrToUtf8(CompanyName),
                            kiv::com::bstrToUtf8(ProductName));
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    *bResult = VARIANT_TRUE;
    return S_OK;
}

HRESULT DataFolderObject::isFolderExists(VARIANT_BOOL *bResult) {
    if (!bResult)
        return E_POINTER;
    *bResult = kiv::com::toVariantBool(m_folder.isFolderExists());
    return S_OK;
}

HRESULT DataFolderObject::buildFolder(BSTR SourcePath, VARIANT_BOOL *bResult) {
    if (!bResult)
        return E_POINTER;
    try {
        CopyFailureLog log;
        bool built =
            m_folder.buildFolder(kiv::com::bstrToUtf8(SourcePath), [&](const CopyStep &step) {
                if (!step.succeeded)
                    log.write(step);
            });
        *bResult = kiv::com::toVariantBool(built);
        return S_OK;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT DataFolderObject::getPath(PathType kind, BSTR *pResult) {
    if (!pResult)
        return E_POINTER;
    *pResult = nullptr;
    // PathType counts from 0 and PathKind from 1, so ptApp (0) becomes 1 and ptData (1) becomes 2.
    // Any other value becomes 0, which CDataFolder rejects; handed through unmapped, an unknown
    // kind 2 would name the data folder.
    int lookup = kind == ptApp    ? CDataFolder::PathApplication
                 : kind == ptData ? CDataFolder::PathData
                                  : 0;
    try {
        std::string path;
        if (!m_folder.getPath(lookup, &path))
            return kiv::com::reportErrorUtf8("未対応のパス種類です。", ProgIdDataFolderObject,
                                             IDataFolderObject::iid);
        *pResult = kiv::com::allocBstrUtf8(path);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    // An empty path still gives a non-null BSTR, so null here means that the allocation failed.
    return *pResult ? S_OK : E_OUTOFMEMORY;
}

const kiv::com::DispatchTable &DataFolderObject::dispatchTable() {
    namespace disp = kiv::com::disp;
    using I = IDataFolderObject;
    // The numbers are the DISPIDs that GetIDsOfNames hands out and Invoke takes back, so a changed
    // number breaks callers that kept one.
    static const kiv::com::DispatchTable table{
        disp::call(u"initialize", 1, disp::Method, &I::initialize),
        disp::call(u"isFolderExists", 2, disp::Method, &I::isFolderExists),
        disp::call(u"buildFolder", 3, disp::Method, &I::buildFolder),
        disp::call(u"getPath", 4, disp::Method, &I::getPath),
    };
    return table;
}

} // namespace kivFile
