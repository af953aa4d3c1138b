/*
 * Lists the library's two COM classes and its type library in function-local statics, built on
 * first use and shared by later calls; the module macro is given the function rather than the
 * table.
 */
#include "FLVParser.h"
#include "SWFParser.h"

namespace {

const kiv::com::ModuleInfo &moduleInfo() {
    static const kiv::com::ClassEntry classes[] = {
        {CLSID_SWFParser, kivSWF::ProgIdSWFParser, kivSWF::ProgIdSWFParserVersioned,
         "SWFParser Class", &kiv::com::createObject<kivSWF::SWFParser>},
        {CLSID_FLVParser, kivSWF::ProgIdFLVParser, kivSWF::ProgIdFLVParserVersioned,
         "FLVParser Class", &kiv::com::createObject<kivSWF::FLVParser>},
    };
    static const kiv::com::TypeLibEntry typeLib{LIBID_KIVSWFLib, "1.0", "kivSWF 1.0 ﾀｲﾌﾟ ﾗｲﾌﾞﾗﾘ"};
    static const kiv::com::ModuleInfo info{classes, &typeLib};
    return info;
}

} // namespace

KIV_COM_MODULE(moduleInfo)
