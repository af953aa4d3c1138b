// The module's classes: only documents are creatable; every node object
// comes from a document.
#include "dom.h"

namespace kiv::msxml {
namespace {

const kiv::com::ClassEntry kClasses[] = {
    {CLSID_DOMDocument, kDOMDocumentProgId, nullptr, "XML DOM Document", &Document::create},
    {CLSID_Msxml2DOMDocument, kDOMDocumentProgId2, nullptr, "XML DOM Document", &Document::create},
};

} // namespace

const kiv::com::ModuleInfo &moduleInfo() {
    static const kiv::com::ModuleInfo info{kClasses, nullptr};
    return info;
}

} // namespace kiv::msxml

KIV_COM_MODULE(kiv::msxml::moduleInfo)
