// The classes of kivMOML. Only the parser is creatable; the lists and their
// members are made by the library and handed out.
#include "MOMLParser.h"

namespace {

const kiv::com::ClassEntry kClasses[] = {
    {CLSID_MOMLParser, "kivMOML.MOMLParser", nullptr, "MOMLParser",
     &kiv::com::createObject<kiv::moml::MOMLParser>},
    {CLSID_MOMLOperation, "kivMOML.MOMLOperation", nullptr, "MOMLOperation", nullptr},
    {CLSID_MOMLOperations, "kivMOML.MOMLOperations", nullptr, "MOMLOperations", nullptr},
    {CLSID_MOMLCategory, "kivMOML.MOMLCategory", nullptr, "MOMLCategory", nullptr},
    {CLSID_MOMLCategories, "kivMOML.MOMLCategories", nullptr, "MOMLCategories", nullptr},
    {CLSID_MOMLTarget, "kivMOML.MOMLTarget", nullptr, "MOMLTarget", nullptr},
    {CLSID_MOMLTargets, "kivMOML.MOMLTargets", nullptr, "MOMLTargets", nullptr},
};

const kiv::com::TypeLibEntry kTypeLib{LIBID_kivMOML, "1.0", "kivMOML"};

const kiv::com::ModuleInfo &moduleInfo() {
    static const kiv::com::ModuleInfo info{kClasses, &kTypeLib};
    return info;
}

} // namespace

KIV_COM_MODULE(moduleInfo)
