// Tplmaker [/t EXTENSION] TARGET: writes the template project TARGET, one
// record per "*.templ" file in the target's folder naming the template and the
// page built from it (the template's name with EXTENSION, "html" unless
// given). The project starts from the application folder's empty project,
// whose records are all dropped. Prints nothing.
//
// Exit status: 0 written; 2 the scheme or the empty project is missing; 3 the
// empty project does not load on the scheme; 4 no record database; 5 the
// scheme lacks one of the two keys; 6 the target could not be saved. The
// target is written last, so any failure leaves it as it was.
#include "TplmakerCommandLineInfo.h"
#include "Trove2.h"
#include "kivappdirs/appdirs.h"
#include "kivcom/com.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "kivtext/text.h"

#include <QCoreApplication>

#include <filesystem>
#include <string>
#include <vector>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace {

enum ExitCode {
    Written = 0,
    SettingsMissing = 2,
    ProjectNotLoaded = 3,
    NoRecordDatabase = 4,
    KeysMissing = 5,
    SaveFailed = 6,
};

// The program's string table.
constexpr const char *SchemeFile = "Settings\\Server\\TemplateProject_scheme.xml";
constexpr const char *NewProjectFile = "Settings\\Template\\TemplateProject_New.xml";
constexpr const char *OutputKey = "TEMPLATE_PROJECT_OUTPUT_FILENAME";
constexpr const char *SourceKey = "TEMPLATE_PROJECT_SOURCE_FILENAME";
constexpr const char *TemplateExtension = ".templ";

// The page name as the C library's path builder puts a name and an extension
// together: a dot between them unless the extension brings its own, none
// for an empty extension.
std::string pageName(std::string_view baseName, const std::string &extension) {
    std::string name(baseName);
    if (!extension.empty() && extension[0] != '.')
        name += '.';
    return name + extension;
}

// The page templates in a folder, in listing order.
std::vector<std::string> templatesIn(const std::string &folder) {
    std::vector<std::string> names;
    for (const std::string &name :
         kiv::shell::listFolder(folder, kiv::shell::FolderEntries::Files)) {
        if (kiv::text::equalsIgnoreAsciiCase(kiv::shell::extension(name), TemplateExtension))
            names.push_back(name);
    }
    return names;
}

// The field positions of the two keys in the record layout; -1 when absent.
void findFields(IKWBRecordSet *recordSet, LONG &outputField, LONG &sourceField) {
    outputField = -1;
    sourceField = -1;
    ComPtr<IKWBRecordDefinitions> aliases;
    check(recordSet->getDefinitions(dtAlias, aliases.put()));
    LONG count = 0;
    if (aliases)
        check(aliases->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecordDefinition> alias;
        check(aliases->get_item(i, alias.put()));
        Bstr value;
        if (alias)
            check(alias->get_value(value.put()));
        const std::string text = value.utf8();
        if (text == OutputKey)
            outputField = i;
        else if (text == SourceKey)
            sourceField = i;
    }
}

bool setField(IKWBRecord *record, LONG position, const std::string &text) {
    ComPtr<IKWBFields> fields;
    check(record->get_fields(fields.put()));
    ComPtr<IKWBField> field;
    if (fields)
        check(fields->get_item(position, field.put()));
    return field && SUCCEEDED(field->put_value(Bstr::fromUtf8(text).get()));
}

int makeProject(const CTplmakerCommandLineInfo &commandLine) {
    const std::string applicationFolder = kiv::appdirs::applicationFolder();
    const std::string scheme = kiv::shell::combine(applicationFolder, SchemeFile);
    const std::string newProject = kiv::shell::combine(applicationFolder, NewProjectFile);
    std::error_code ec;
    if (!std::filesystem::exists(scheme, ec) || !std::filesystem::exists(newProject, ec))
        return SettingsMissing;

    ComPtr<ITrove> trove;
    if (FAILED(kiv::com::createInstance("Trove2.Trove", &trove)) || !trove)
        return NoRecordDatabase;

    // No target names the current folder itself, whose save then fails.
    const std::string target =
        kiv::shell::combine(std::filesystem::current_path(ec).string(), commandLine.m_strFileName);
    const std::string templateFolder = kiv::shell::folderOf(target);

    ComPtr<IKWBRecordSet> recordSet;
    check(trove->createRecordSet(recordSet.put()));
    if (!recordSet)
        return NoRecordDatabase;
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The record store answers a file it cannot read at all with a failure.
    const HRESULT loaded =
        recordSet->loadFile(Bstr::fromUtf8(scheme).get(), Bstr::fromUtf8(newProject).get(), &ok);
    if (FAILED(loaded) || ok != VARIANT_TRUE)
        return ProjectNotLoaded;

    // The empty project may carry sample pages; the new one lists only its own.
    LONG count = 0;
    check(recordSet->get_count(&count));
    while (count > 0) {
        ComPtr<IKWBRecord> record, removed;
        check(recordSet->queryItem(0, nullptr, record.put()));
        if (!record)
            return ProjectNotLoaded;
        check(recordSet->remove(record.get(), removed.put()));
        LONG left = 0;
        check(recordSet->get_count(&left));
        if (left >= count)
            return ProjectNotLoaded;
        count = left;
    }

    LONG outputField = -1, sourceField = -1;
    findFields(recordSet.get(), outputField, sourceField);
    if (outputField < 0 || sourceField < 0)
        return KeysMissing;

    for (const std::string &name : templatesIn(templateFolder)) {
        ComPtr<IKWBRecord> record;
        check(recordSet->add(nullptr, record.put()));
        if (!record || !setField(record.get(), sourceField, name) ||
            !setField(record.get(), outputField,
                      pageName(kiv::shell::baseName(name), commandLine.m_outputExtension)))
            return SaveFailed;
    }

    // The save replaces the target's name; a symbolic link that leads nowhere
    // but back to itself is not a project file to replace.
    (void)std::filesystem::status(target, ec);
    if (ec == std::errc::too_many_symbolic_link_levels)
        return SaveFailed;
    ok = VARIANT_FALSE;
    const HRESULT saved = recordSet->saveFormal(Bstr::fromUtf8(target).get(), &ok);
    return SUCCEEDED(saved) && ok == VARIANT_TRUE ? Written : SaveFailed;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);

    CoInitialize(nullptr);
    CTplmakerCommandLineInfo commandLine;
    commandLine.parse(std::vector<std::string>(argv + 1, argv + argc));
    int status = Written;
    try {
        status = makeProject(commandLine);
    } catch (const kiv::com::ComError &) {
        // A record database call that failed outright while the project was
        // being made: it was not written.
        status = SaveFailed;
    }
    CoUninitialize();
    return status;
}
