/*
 * Turns page templates into page files and hands out builders for movie pages. initialize() drives
 * this in a fixed order: the environment records are loaded and resolved into m_environment,
 * template projects fill m_pages with pairs of output and source, and each pair is expanded and
 * written. During the expansion the DerivedEvents sink looks names up through findEnvironment(),
 * so the environment must be complete before the first page. The last step fills
 * m_movieImportTemplates, from which createMoviePageBuilder() picks the folder for an extension.
 * Path resolution, profile values, logging and reports of unsaved files go through m_context.
 */
#include "templates/PageTemplateManager.h"

#include "PageSourceReader.h"
#include "TemplateExpansion.h"
#include "TemplateSinks.h"

#include "templates/PageTemplateContextInterface.h"

#include "settings/SettingsStore.h"

#include "kivshell/confine.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "kivtext/text.h"

#include <QUrl>

#include <array>
#include <filesystem>

namespace fs = std::filesystem;
using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace {

// Base folders for resolvePath(). The schemes and the movie import list are looked up under the
// application folder; the environment data, which buildEnvironment() may save again, is under the
// data folder.
constexpr int ApplicationFolder = 0;
constexpr int DataFolder = 2;

constexpr const char *EnvironmentScheme = "Settings\\Server\\TemplateEnvironment_scheme.xml";
constexpr const char *EnvironmentData = "Settings\\PageTemplate\\TemplateEnvironment.xml";
constexpr const char *ProjectScheme = "Settings\\Server\\TemplateProject_scheme.xml";
constexpr const char *TemplateScheme = "Settings\\Server\\Template_scheme.xml";
constexpr const char *MovieImportScheme = "Settings\\Server\\MovieImport_scheme.xml";
constexpr const char *MovieImportData = "Settings\\Server\\MovieImport.xml";

constexpr const char *ProjectExtension = ".tp";
constexpr const char *MovieTemplateName = "template.tt";
constexpr const char *MovieLinkFolderName = "Link";
constexpr const char *MovieTemplateExtension = ".tt";

// Ties an environment key of type "Resource" to the command number from which pageUrl() derives
// the page's path.
struct ResourcePage {
    const char *key;
    int command;
};
constexpr std::array<ResourcePage, 5> ResourcePages{{
    {"ABOUT_PAGE_PATH", 32817},
    {"RELEASE_NOTE_PAGE_PATH", 32818},
    {"HELP_PAGE_PATH", 32819},
    {"SUPPORT_PAGE_PATH", 32820},
    {"BLANK_PAGE_PATH", 32816},
}};

// An empty path and a failed query both count as no folder, so callers can pass unchecked settings
// without an exception.
bool isFolder(const std::string &path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool isFile(const std::string &path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// Percent-encoded, so that "#", "%" or "?" in a folder name stay part of the
// path and the page text holds ASCII only whatever its encoding.
std::string fileUrl(std::string_view path) {
    // Without a path the result is the bare scheme, which pageUrl() also returns when there are no
    // page folders.
    if (path.empty())
        return "file://";
    return QUrl::fromLocalFile(QString::fromStdString(kiv::shell::toSlashes(path)))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

// The text of field `index` of a record; "" for a field without value.
std::string fieldText(IKWBFields *fields, LONG index) {
    ComPtr<IKWBField> field;
    check(fields->get_item(index, field.put()));
    if (!field)
        return {};
    Bstr value;
    check(field->get_value(value.put()));
    return value.utf8();
}

} // namespace

// m_context refers to the object m_ownContext owns, so the context must not be null and
// m_ownContext must stay declared before m_context in the class, because members are initialized
// in declaration order.
CPageTemplateManager::CPageTemplateManager(std::unique_ptr<CPageTemplateContextInterface> context,
                                           std::unique_ptr<CPageFolderInterface> pages)
    : m_ownContext(std::move(context)), m_context(*m_ownContext), m_pageFolders(std::move(pages)) {}

CPageTemplateManager::~CPageTemplateManager() = default;

void CPageTemplateManager::log(int level, std::string_view text) {
    m_context.writeLog(level, text);
}

// False can mean two different states: if the environment or the page generation fails, the later
// steps do not run; if the movie import list does not open, the pages have already been generated.
bool CPageTemplateManager::initialize() {
    log(1, "CPageTemplateManager::initialize() call");
    if (!loadEnvironment() || !buildEnvironment())
        return false;
    // m_pages is appended to, so without this a second call would build the earlier pages again.
    clearPages();
    // The results of both loadTemplateProjects() calls are ignored: either set of folders may be
    // absent without stopping the other. The manager works without page folders too.
    if (m_pageFolders)
        loadTemplateProjects(m_pageFolders->getPagesFolderPath(),
                             m_pageFolders->getTemplateFolder());
    loadTemplateProjects(m_context.getScriptFolder(), m_context.getTemplateFolder());
    if (!generatePages())
        return false;
    const bool loaded = loadMovieImportTemplates();
    log(1, "CPageTemplateManager::initialize() finish");
    return loaded;
}

// Drops the record set but not m_environment, so findEnvironment() still answers afterwards.
void CPageTemplateManager::release() {
    m_environmentRecordSet = nullptr;
}

// On a miss `value` keeps what the caller had in it. Searching by string_view needs a map that
// supports lookup by other key types.
bool CPageTemplateManager::findEnvironment(std::string_view name, std::string &value) const {
    const auto found = m_environment.find(name);
    if (found == m_environment.end())
        return false;
    value = found->second;
    return true;
}

// ---- environment ----

bool CPageTemplateManager::loadEnvironment() {
    ComPtr<ITrove> database = m_context.getDatabase();
    if (!database) {
        log(3, "CPageTemplateManager::loadEnvironment(): no record database");
        return false;
    }
    ComPtr<IKWBRecordSet> recordSet;
    check(database->createRecordSet(recordSet.put()));
    const std::string scheme = m_context.resolvePath(EnvironmentScheme, ApplicationFolder);
    const std::string data = m_context.resolvePath(EnvironmentData, DataFolder);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The scheme describes the fields and the data file holds the records. A file that does not
    // load shows in the flag, which is tested apart from the call's result.
    check(recordSet->loadFile(Bstr::fromUtf8(scheme), Bstr::fromUtf8(data), &loaded));
    if (loaded != VARIANT_TRUE) {
        log(3, "CPageTemplateManager::loadEnvironment(): " + data + " does not load over " +
                   scheme + "; no pages are generated");
        return false;
    }
    m_environmentRecordSet = recordSet;
    return true;
}

// Works in three stages: find the position of each needed field through the scheme's definitions,
// resolve each record's current value into m_environment, then save the records if a value has
// changed. It needs the record set from loadEnvironment().
bool CPageTemplateManager::buildEnvironment() {
    if (!m_environmentRecordSet)
        return false;
    ComPtr<IKWBRecordDefinitions> definitions;
    check(m_environmentRecordSet->getDefinitions(dtAlias, definitions.put()));
    if (!definitions)
        return false;
    // Field positions of the four aliases, in this order.
    static constexpr std::array<std::string_view, 4> Aliases{
        "TEMPLATE_ENV_KEY", "TEMPLATE_ENV_VALUE", "TEMPLATE_ENV_TYPE", "TEMPLATE_ENV_ALIAS_NAME"};
    // -1 marks an alias not found yet. Slot n belongs to Aliases[n], and the names bound from this
    // array further down rely on the same order.
    std::array<LONG, 4> position{-1, -1, -1, -1};
    LONG definitionCount = 0;
    check(definitions->get_count(&definitionCount));
    for (LONG i = 0; i < definitionCount; ++i) {
        ComPtr<IKWBRecordDefinition> definition;
        check(definitions->get_item(i, definition.put()));
        if (!definition)
            continue;
        Bstr alias;
        check(definition->get_value(alias.put()));
        for (std::size_t a = 0; a < Aliases.size(); ++a) {
            if (alias.utf8() == Aliases[a])
                check(definition->get_index(&position[a]));
        }
    }
    // Each of the four fields is required, because a record cannot be read with a position of -1.
    for (std::size_t a = 0; a < Aliases.size(); ++a) {
        if (position[a] < 0) {
            log(3, "CPageTemplateManager::buildEnvironment(): the scheme lacks " +
                       std::string(Aliases[a]));
            return false;
        }
    }
    const auto [keyField, valueField, typeField, aliasField] = position;

    bool modified = false;
    LONG count = 0;
    check(m_environmentRecordSet->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecord> record;
        check(m_environmentRecordSet->queryItem(i, nullptr, record.put()));
        if (!record)
            continue;
        ComPtr<IKWBFields> fields;
        check(record->get_fields(fields.put()));
        if (!fields)
            continue;
        const std::string type = fieldText(fields.get(), typeField);
        const std::string key = fieldText(fields.get(), keyField);
        const std::string stored = fieldText(fields.get(), valueField);
        // A record with key "A", alias "B" and the value "x" makes both "A" and "B" answer "x".
        const std::string alias = fieldText(fields.get(), aliasField);

        std::string current;
        bool known = true;
        // The type decides where the current value comes from: the profile, the option store,
        // resourceValue() or the record itself. "Define" therefore never changes its record.
        // Without an option store an "Option" is empty. A record of another type is left as it is
        // and sets no value for its key.
        if (type == "ActiveProfile") {
            current = m_context.getProfileString(key);
        } else if (type == "Option") {
            if (CSettingsStore *options = m_context.getOptionStore())
                options->getString(key, current);
        } else if (type == "Resource") {
            current = resourceValue(key);
        } else if (type == "Define") {
            current = stored;
        } else {
            known = false;
        }
        if (known) {
            // The field is rewritten just when the value differs: stored "1" and current "2" puts
            // "2" into the record and marks the set for saving, while equal values leave the file
            // alone.
            if (current != stored) {
                ComPtr<IKWBField> field;
                check(fields->get_item(valueField, field.put()));
                if (field) {
                    check(field->put_value(Bstr::fromUtf8(current)));
                    modified = true;
                }
            }
            // Of two records with the same key the later one wins.
            m_environment[key] = current;
        }
        // The alias answers whatever the key answers, also from an earlier record.
        if (const auto entry = m_environment.find(key);
            !alias.empty() && entry != m_environment.end())
            m_environment[alias] = std::string(entry->second);
    }

    // One save after the loop covers the changed fields. If it fails, that is reported and the
    // result is still true, since the pages read m_environment and not the file.
    if (modified) {
        const std::string data = m_context.resolvePath(EnvironmentData, DataFolder);
        VARIANT_BOOL saved = VARIANT_FALSE;
        check(m_environmentRecordSet->saveSource(Bstr::fromUtf8(data), &saved));
        if (saved != VARIANT_TRUE)
            m_context.reportUnsaved(data);
    }
    return true;
}

// Computes the values of "Resource" records. An unknown key gives an empty string, which
// buildEnvironment() then stores like another value.
std::string CPageTemplateManager::resourceValue(std::string_view key) {
    if (key == "PRODUCT_VERSION")
        return LUMORA_PRODUCT_VERSION;
    if (key == "SPLASH_PATH") {
        const std::string splash = m_context.getProfileString("SPLASH_MOVIECLIP_PATH");
        // Without this test an empty setting would be resolved as a path and give a URL to
        // something that is no splash movie.
        if (splash.empty())
            return {};
        return fileUrl(m_context.resolvePath(splash, ApplicationFolder));
    }
    for (const ResourcePage &page : ResourcePages) {
        if (key == page.key)
            return pageUrl(page.command);
    }
    return {};
}

// Goes from the command number to a page kind, from the kind to a path, and from there to a file
// URL.
std::string CPageTemplateManager::pageUrl(int command) const {
    if (!m_pageFolders)
        return fileUrl({});
    return fileUrl(m_pageFolders->getPagePath(m_pageFolders->getPageKind(command)));
}

// ---- template projects ----

void CPageTemplateManager::clearPages() {
    m_pages.clear();
}

// Adds the pages of each project file in `templateFolder` to m_pages. False means that a folder or
// the project scheme is missing; a project that does not load still leaves the result true.
bool CPageTemplateManager::loadTemplateProjects(const std::string &outputFolder,
                                                const std::string &templateFolder) {
    const std::string scheme = m_context.resolvePath(ProjectScheme, ApplicationFolder);
    if (!isFolder(outputFolder) || !isFolder(templateFolder) || !isFile(scheme))
        return false;
    for (const std::string &name :
         kiv::shell::listFolder(templateFolder, kiv::shell::FolderEntries::Files)) {
        // Windows matched the pattern without letter case.
        if (kiv::text::equalsIgnoreAsciiCase(kiv::shell::extension(name), ProjectExtension))
            loadTemplateProject(scheme, kiv::shell::combine(templateFolder, name), outputFolder,
                                templateFolder);
    }
    return true;
}

void CPageTemplateManager::loadTemplateProject(const std::string &schemePath,
                                               const std::string &projectPath,
                                               const std::string &outputFolder,
                                               const std::string &templateFolder) {
    CSettingsStore project;
    if (!project.open(schemePath, projectPath)) {
        log(3, "CPageTemplateManager::loadTemplateProjects(): " + projectPath +
                   " does not load and is skipped");
        return;
    }
    const std::int32_t count = project.getCount();
    // setIndex() selects the record that the getString() calls after it read, so it must come
    // first in each pass.
    for (std::int32_t i = 0; i < count; ++i) {
        project.setIndex(i);
        std::string output;
        std::string source;
        project.getString("TEMPLATE_PROJECT_OUTPUT_FILENAME", output);
        project.getString("TEMPLATE_PROJECT_SOURCE_FILENAME", source);
        // An entry needs both names. An incomplete one is passed over without a log entry.
        if (output.empty() || source.empty())
            continue;
        // A project names files inside its two folders only.
        const kiv::shell::ConfinedPath sourcePath = kiv::shell::confine(templateFolder, source);
        const kiv::shell::ConfinedPath outputPath = kiv::shell::confine(outputFolder, output);
        if (!sourcePath || !outputPath) {
            // If both paths are refused, the log names the source and its error.
            const bool badSource = !sourcePath;
            log(3, "CPageTemplateManager::loadTemplateProjects(): " + projectPath + ": the page " +
                       (badSource ? "source " + source : "output " + output) + " is skipped: " +
                       std::string(
                           kiv::shell::describe(badSource ? sourcePath.error : outputPath.error)));
            continue;
        }
        // The source must exist by now, while the output may be a file that is still to be
        // created.
        if (!isFile(sourcePath.path))
            continue;
        // The output comes first in the pair, and generatePages() unpacks it in that order. Pages
        // are built in the order of this list, so of two entries with the same output the later is
        // processed last.
        m_pages.emplace_back(outputPath.path, sourcePath.path);
    }
}

// ---- pages ----

bool CPageTemplateManager::generatePages() {
    // The environment file is tested for its presence and not read here; the values come from
    // m_environment through the sink.
    const std::string environment = m_context.resolvePath(EnvironmentData, DataFolder);
    const std::string scheme = m_context.resolvePath(TemplateScheme, ApplicationFolder);
    if (!isFile(environment) || !isFile(scheme))
        return false;
    // One MultiText object and one sink serve the whole list, as the environment is the same for
    // each page.
    MultiTextRun run;
    if (!run.valid()) {
        log(4, "CPageTemplateManager::generatePages(): kivXML.MultiText cannot be created; "
               "no pages are generated");
        return false;
    }
    // The sink gets a pointer to this manager for its lookups. A sink that could not be made turns
    // into E_OUTOFMEMORY, on which connect() raises.
    auto sink = kiv::com::makeCom<DerivedEvents>(this);
    run.connect(sink ? S_OK : E_OUTOFMEMORY, sink.get());
    // If the scheme does not load, each read() returns NotLoaded, so each page gets its own log
    // entry and generatePages() still returns true.
    const PageSourceReader sources(scheme);
    for (const auto &[output, source] : m_pages)
        generatePage(run, sources, output, source);
    return true;
}

void CPageTemplateManager::generatePage(MultiTextRun &run, const PageSourceReader &sources,
                                        const std::string &output, const std::string &source) {
    // Returns nothing, which lets the cases below log and leave in one statement. A skipped page
    // does not stop the ones after it.
    auto skip = [&](const std::string &why) {
        log(3, "CPageTemplateManager::generatePages(): " + output + " is not built: " + why);
    };
    ComPtr<IXMLDOMElement> element;
    switch (sources.read(source, element)) {
    case PageSourceReader::Outcome::NotLoaded:
        return skip(source + " does not load");
    case PageSourceReader::Outcome::NoRecord:
        return skip("the TEMPLATE_SOURCE of " + source + " is no XML document");
    case PageSourceReader::Outcome::NoPage:
        // An empty page template expands to nothing, which keeps the old file.
        return;
    case PageSourceReader::Outcome::Found:
        break;
    }
    std::u16string expanded;
    if (FAILED(run.expand(element.get(), expanded)))
        return skip("the template of " + source + " cannot be expanded");
    // An empty expansion keeps what an earlier run wrote.
    if (expanded.empty())
        return;
    // The expansion worked and the file could not be written, so this goes to reportUnsaved()
    // instead of the log.
    if (!writePageText(output, expanded))
        m_context.reportUnsaved(output);
}

// ---- movie pages ----

bool CPageTemplateManager::loadMovieImportTemplates() {
    CSettingsStore imports;
    if (!imports.open(m_context.resolvePath(MovieImportScheme, ApplicationFolder),
                      m_context.resolvePath(MovieImportData, ApplicationFolder)))
        return false;
    const std::int32_t count = imports.getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        imports.setIndex(i);
        std::string extension;
        std::string folder;
        imports.getString("TEMPLATE_EXTENSION", extension);
        imports.getString("TEMPLATE_FOLDER_PATH", folder);
        // Lower case makes rows for ".ABC" and ".abc" share one key.
        extension = kiv::text::asciiLower(extension);
        folder = m_context.resolvePath(folder, ApplicationFolder);
        // A row without an extension or with a folder that does not exist is left out, and a later
        // row replaces an earlier one with the same extension. The result is true even if no row
        // remains.
        if (!extension.empty() && isFolder(folder))
            m_movieImportTemplates[extension] = folder;
    }
    return true;
}

std::unique_ptr<CMoviePageBuilder>
CPageTemplateManager::createMoviePageBuilder(std::string_view extension) {
    // The extension is searched for as passed in, while the stored keys are in ASCII lower case.
    const auto found = m_movieImportTemplates.find(extension);
    if (found == m_movieImportTemplates.end())
        return nullptr;
    // Builders log through the player, which outlives them.
    CMoviePageBuilderFactory factory([&context = m_context](int level, std::string_view text) {
        context.writeLog(level, text);
    });
    // For a folder F the page template is "template.tt" in F and the link files are those in F's
    // "Link" folder, where ".tt" files are expanded and others copied. The result is null when
    // template.tt or a link file is missing.
    return factory.createBuilder(kiv::shell::combine(found->second, MovieTemplateName),
                                 kiv::shell::combine(found->second, MovieLinkFolderName),
                                 MovieTemplateExtension);
}
