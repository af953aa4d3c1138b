// The classes of kivXML: MultiText is creatable, PlaneTextStream is made
// for each environment marker and handed to the event handlers.
#include "MultiText.h"

namespace {

const kiv::com::ClassEntry kClasses[] = {
    {CLSID_MultiText, "kivXML.MultiText", nullptr, "MultiText",
     &kiv::com::createObject<kiv::xml::MultiText>},
    {CLSID_PlaneTextStream, "kivXML.PlaneTextStream", nullptr, "PlaneTextStream", nullptr},
};

const kiv::com::TypeLibEntry kTypeLib{LIBID_kivXML, "1.0", "kivXML"};

const kiv::com::ModuleInfo &moduleInfo() {
    static const kiv::com::ModuleInfo info{kClasses, &kTypeLib};
    return info;
}

} // namespace

KIV_COM_MODULE(moduleInfo)
