// firstrun [APPFOLDER]: prepares the data folder of company "KIV" and product
// "Lumora" (XDG_DATA_HOME chooses where it lies) from APPFOLDER, or from this
// program's own application folder, as the player does at start-up, and
// prints one line: "built", "synchronised" or "unchanged" and the data
// folder. Paths the synchronisation refused are written to standard error.
// Uses the registered kivFile, Trove2 and DOM modules.
//
// Exit status: 0 done, 1 a step failed (said on standard error), 2 usage.
#include "filesync/DataFolderPreparation.h"
#include "kivFile.h"
#include "kivappdirs/appdirs.h"
#include "kivcom/com.h"

#include <cstdio>
#include <filesystem>
#include <string>

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

const char *wordOf(DataFolderOutcome outcome) {
    switch (outcome) {
    case DataFolderOutcome::Built:
        return "built";
    case DataFolderOutcome::Synchronised:
        return "synchronised";
    case DataFolderOutcome::Unchanged:
        break;
    }
    return "unchanged";
}

int run(const std::string &applicationFolder) {
    ComPtr<IDataFolderObject> dataFolder;
    HRESULT hr = kiv::com::createInstance("kivFile.DataFolderObject", &dataFolder);
    if (FAILED(hr) || !dataFolder) {
        std::fprintf(stderr, "firstrun: kivFile.DataFolderObject cannot be created (%s)\n",
                     kiv::com::formatHresult(hr).c_str());
        return 1;
    }
    VARIANT_BOOL initialized = VARIANT_FALSE;
    kiv::com::check(dataFolder->initialize(0, Bstr(u"KIV"), Bstr(u"Lumora"), &initialized));

    const DataFolderPreparation result =
        prepareDataFolder(dataFolder.get(), applicationFolder, [](const std::string &text) {
            std::fprintf(stderr, "firstrun: %s\n", text.c_str());
        });

    Bstr data;
    kiv::com::check(dataFolder->getPath(ptData, data.put()));
    std::printf("%s %s\n", wordOf(result.outcome), data.utf8().c_str());
    for (const std::string &failure : result.failures)
        std::fprintf(stderr, "firstrun: %s\n", failure.c_str());
    return result.failures.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: firstrun [APPFOLDER]\n");
        return 2;
    }
    CoInitialize(nullptr);
    int status = 1;
    try {
        // The seed is copied only from a full path.
        status = run(argc == 2 ? std::filesystem::absolute(argv[1]).lexically_normal().string()
                               : kiv::appdirs::applicationFolder());
    } catch (const kiv::com::ComError &e) {
        std::fprintf(stderr, "firstrun: %s (%s)\n", e.what(),
                     kiv::com::formatHresult(e.hr()).c_str());
    }
    CoUninitialize();
    return status;
}
