/*
 * Describes the module's single class and its type library in function-local statics, which
 * outlive each call because info keeps the address of typeLib, and passes the function to
 * KIV_COM_MODULE.
 */
#include "DataFolderObject.h"

namespace {

const kiv::com::ModuleInfo &moduleInfo() {
    static const kiv::com::ClassEntry classes[] = {
        {CLSID_DataFolderObject, kivFile::ProgIdDataFolderObject, "KivFile.DataFolderObject.1",
         "DataFolderObject Class", &kiv::com::createObject<kivFile::DataFolderObject>},
    };
    static const kiv::com::TypeLibEntry typeLib{LIBID_KIVFILELib, "1.0",
                                                "kivFile 1.0 Type Library"};
    static const kiv::com::ModuleInfo info{classes, &typeLib};
    return info;
}

} // namespace

KIV_COM_MODULE(moduleInfo)
