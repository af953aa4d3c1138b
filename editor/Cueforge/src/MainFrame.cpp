/*
 * Holds what the editor's windows share: the play list library, the data folder, the document
 * template, the take builder and the saved profile. create() has to run first, since the settings
 * paths and the profile rest on the folders it finds. InitializeProfile opens one XML file as four
 * record sets and copies the recent-file list into m_mru. updateMRU and removeMRU change only that
 * list in memory, and TerminateProfile writes it back into its record and saves the profile.
 */
#include "MainFrame.h"

#include "CommandRegistry.h"
#include "CueSubWindow.h"
#include "CueforgeWindow.h"
#include "DocumentTemplate.h"
#include "MOMLBuilder.h"
#include "PasteProvider.h"
#include "Paths.h"
#include "PlayList.h"

#include "filesync/DataFolderPreparation.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "msxml/msxml.h"

#include <QString>

#include <filesystem>
#include <iostream>

namespace cueforge {

namespace {

constexpr const char *ProfileFile = "Profile.xml";
constexpr const char *SubWindowScheme = "Profile_SubWindow_scheme.xml";
constexpr const char *MainWindowScheme = "Profile_MainWindow_scheme.xml";
constexpr const char *PropertyScheme = "Profile_Property_scheme.xml";
constexpr const char *MRUScheme = "Profile_MRU_scheme.xml";
// Several fields of the recent-file record may carry this one alias; each of them holds one path.
constexpr const char *MRUAlias = "MRU_ITEM";
// What the profile starts from when there is no readable profile file: the
// records are then added with the schemes' defaults.
constexpr const char16_t *EmptyProfile = u"<cueforgeProfile/>";

// The sections of the profile document, one per scheme. The record store
// takes every element under a record's parent for a record, so each kind of
// record keeps a section of its own; a section that is missing (an old or
// hand-made profile, or one whose empty recent-file list was left out by the
// last save) is added before the sets are opened, so that no record is read
// from, or written into, another kind's element.
constexpr const char *ProfileSections[] = {"subWindow", "mainWindow", "property", "mru"};

void addMissingSections(IKWBConnection *connection) {
    ComPtr<IUnknown> source;
    if (FAILED(connection->get_documentSource(source.put())) || !source)
        return;
    // The query gives null when the source is not an XML document, and then no section is added.
    ComPtr<IXMLDOMDocument> document = source.as<IXMLDOMDocument>();
    ComPtr<IXMLDOMElement> root;
    if (!document || FAILED(document->get_documentElement(root.put())) || !root)
        return;
    // Sections already there are left alone, so a second run adds nothing. The empty profile
    // receives all four, in the order of the array.
    for (const char *section : ProfileSections) {
        bool present = false;
        ComPtr<IXMLDOMNode> child;
        root->get_firstChild(child.put());
        while (child && !present) {
            DOMNodeType type = NODE_INVALID;
            Bstr name;
            child->get_nodeType(&type);
            child->get_nodeName(name.put());
            // The type test matters because a processing instruction can carry the same node name
            // as a section.
            present = type == NODE_ELEMENT && name.utf8() == section;
            ComPtr<IXMLDOMNode> next;
            child->get_nextSibling(next.put());
            child = std::move(next);
        }
        ComPtr<IXMLDOMElement> element;
        ComPtr<IXMLDOMNode> added;
        if (!present && SUCCEEDED(document->createElement(bstr(section), element.put())) && element)
            root->appendChild(element.get(), added.put());
    }
}

// Used for comparing paths only; the recent-file list keeps the spelling it was given. QString
// also lowers letters outside ASCII.
std::string lowerCase(const std::string &text) {
    return QString::fromStdString(text).toLower().toStdString();
}

} // namespace

// Defined here, where DocumentTemplate, MOMLBuilder and PasteProvider are complete types, which
// destroying a unique_ptr to them requires.
MainFrame::MainFrame() = default;
MainFrame::~MainFrame() = default;

const std::string &MainFrame::ApplicationName() {
    static const std::string name = "Cueforge";
    return name;
}

// Throws StartupError when the play list library or the data folder object cannot be created.
// Problems in preparing the data folder are only printed, and start-up goes on.
void MainFrame::create() {
    if (FAILED(CoCreateInstance(CLSID_playListLibrary, nullptr, CLSCTX_INPROC_SERVER,
                                IPlayListLibrary::iid, m_library.putVoid())))
        throw StartupError("Error: プレイリストライブラリ (kivPlayList2) を作成できませんでした。");
    ComPtr<ITrove> trove = PlayList::getDatabase();
    m_library->putref_dataObjectFactory(trove.get());

    m_applicationFolder = PlayList::applicationFolder();
    m_currentPath = m_applicationFolder;

    if (FAILED(CoCreateInstance(CLSID_DataFolderObject, nullptr, CLSCTX_INPROC_SERVER,
                                IDataFolderObject::iid, m_dataFolder.putVoid())))
        throw StartupError("Error: データフォルダオブジェクト (kivFile) を作成できませんでした。");
    VARIANT_BOOL initialized = VARIANT_FALSE;
    m_dataFolder->initialize(0, bstr("KIV"), bstr("Lumora"), &initialized);
    // Started before the player ever ran, the editor would find no profile
    // folder to keep its settings in: the data folder is made as the player
    // makes it, and what cannot be made is said.
    for (const std::string &problem : prepareDataFolderFor(ApplicationName(), m_dataFolder.get()))
        std::cerr << problem << '\n';
    Bstr dataFolder;
    // When the path cannot be had, m_dataFolderPath is left as it was; while it is empty,
    // TerminateProfile refuses to save.
    if (SUCCEEDED(m_dataFolder->getPath(ptData, dataFolder.put())))
        m_dataFolderPath = dataFolder.utf8();

    // The template comes after the folders because it is handed this frame, and before the builder
    // because the builder's constructor reads its keyword lists.
    m_documentTemplate = std::make_unique<DocumentTemplate>(*this);
    m_momlBuilder = std::make_unique<MOMLBuilder>(*m_documentTemplate);
}

// Made on first use. The reference holds only until createPasteProvider runs again and replaces
// the object.
PasteProvider &MainFrame::getPasteProvider() {
    if (!m_pasteProvider)
        createPasteProvider();
    return *m_pasteProvider;
}

void MainFrame::createPasteProvider() {
    auto provider = std::make_unique<PasteProvider>();
    // The provider is filled before it is stored, so if UpdateData throws, the one in use stays in
    // place.
    provider->UpdateData();
    m_pasteProvider = std::move(provider);
}

ICueforgeWindow *MainFrame::getCurrentForm() const {
    IMainWindow *window = PlayList::mainWindow();
    return window ? window->activeDocumentWindow() : nullptr;
}

std::unique_ptr<CueforgeCommand> MainFrame::getDefaultKeyCommand(int keyCode, int) const {
    switch (keyCode) {
    case KeyF2:
        return Commands::create("CueCmdShowOutput");
    case KeyF4:
        return Commands::create("CueCmdShowMOMLClient");
    default:
        // Null tells the caller that the key has no default command.
        return nullptr;
    }
}

void MainFrame::notify(ICueforgeWindow *frm, int nType) {
    IMainWindow *window = PlayList::mainWindow();
    // Other kinds of notice end here, so the else branch below can only mean a changed row
    // selection. A new kind has to be added to this test and to the loop.
    if (!window || (nType != DocumentSelectionChanged && nType != RowSelectionChanged))
        return;
    for (CueSubWindow *subWindow : window->getSubWindowCollection()) {
        if (nType == DocumentSelectionChanged)
            subWindow->invalidateDocumentSelection(frm);
        else
            subWindow->invalidateRowSelection(frm);
    }
}

std::string MainFrame::getAbstPath(std::string_view path, int kind) const {
    std::string tail(path);
    // The tail gets a leading backslash unless it has one, so "Profile.xml" and "\Profile.xml"
    // give the same result. An empty path gives the folder with a trailing backslash, and an
    // unknown kind gives empty text. Callers here that go to the file system pass the result
    // through fileEdge first.
    if (!tail.starts_with('\\'))
        tail.insert(0, 1, '\\');
    switch (kind) {
    case ApplicationSettings:
        return m_applicationFolder + "\\" + "Settings\\Cueforge" + tail;
    case PlayListSettings:
        return m_applicationFolder + "\\" + "Settings\\PlayList" + tail;
    case DataSettings:
        return m_dataFolderPath + "\\" + "Settings\\Cueforge" + tail;
    case DataFolder:
        return m_dataFolderPath + tail;
    default:
        return {};
    }
}

std::string MainFrame::profileValue(const ProfileFields &fields, std::string_view alias) const {
    // An alias the scheme does not have reads as empty text, just like a field without a value.
    const ComPtr<IKWBField> *field = fields.find(alias);
    return field ? fieldValue(field->get()) : std::string();
}

void MainFrame::updateMRU(const std::string &path) {
    if (path.empty())
        return;
    const std::string key = lowerCase(path);
    // Runs from the end so that an erase does not shift entries still to be checked. The path then
    // goes in front with its newest spelling: a list of A, b, C updated with B becomes B, A, C.
    for (std::size_t i = m_mru.size(); i-- > 0;)
        if (lowerCase(m_mru[i]) == key)
            m_mru.erase(m_mru.begin() + std::ptrdiff_t(i));
    m_mru.insert(m_mru.begin(), path);
    // One entry goes per call: a longer list read from a profile with more
    // fields keeps its length.
    if (m_mru.size() > MRUMaximum)
        m_mru.pop_back();
    if (IMainWindow *window = PlayList::mainWindow())
        window->UpdateMenu();
}

void MainFrame::removeMRU(const std::string &path) {
    // Compares exactly, letter case included, unlike updateMRU; the path must be given as the list
    // holds it.
    std::erase(m_mru, path);
}

// Returns null on any failure, which profileFields and getMRURecord accept as a section without
// values.
ComPtr<IKWBRecordSet> MainFrame::openProfileRecordSet(IKWBConnection *connection,
                                                      const std::string &schemeName) {
    if (!connection)
        return nullptr;
    ComPtr<ITrove> trove = PlayList::getDatabase();
    const std::string schemePath = fileEdge(getAbstPath(schemeName, ApplicationSettings));
    ComPtr<IKWBSchema> schema = loadSchema(trove.get(), schemePath);
    if (!schema) {
        // The settings of this scheme keep no value; the editor runs on
        // without them.
        std::cerr << ApplicationName() << ": the profile scheme " << schemePath
                  << " could not be read\n";
        return nullptr;
    }
    ComPtr<IKWBRecordSet> set;
    VARIANT_BOOL opened = VARIANT_FALSE;
    // The call can succeed and still leave the set unopened, so the flag is tested along with the
    // result codes.
    if (FAILED(trove->createRecordSet(set.put())) || !set ||
        FAILED(set->openConnection(schema.get(), connection, &opened)) || !isTrue(opened))
        return nullptr;
    return set;
}

ProfileFields MainFrame::profileFields(IKWBRecordSet *set) {
    ProfileFields fields;
    if (!set)
        return fields;
    // A profile that lacks the record starts from the scheme's defaults.
    if (recordCount(set) == 0) {
        ComPtr<IKWBRecord> added;
        set->add(nullptr, added.put());
    }
    ComPtr<IKWBRecordDefinitions> aliases;
    set->getDefinitions(dtAlias, aliases.put());
    // Fetched only after the add above, so a record just created is the one found at index 0.
    ComPtr<IKWBRecord> record = recordAt(set, 0);
    const LONG count = fieldCount(record.get());
    // Alias i belongs to field i. A definition without an alias is skipped but still uses up its
    // index, which keeps the later pairs aligned.
    for (LONG i = 0; i < count && aliases; ++i) {
        ComPtr<IKWBRecordDefinition> definition;
        Bstr alias;
        if (FAILED(aliases->get_item(i, definition.put())) || !definition ||
            FAILED(definition->get_value(alias.put())) || alias.empty())
            continue;
        fields.add(alias.utf8(), fieldAt(record.get(), i));
    }
    return fields;
}

bool MainFrame::InitializeProfile(const std::string &) {
    ComPtr<ITrove> trove = PlayList::getDatabase();
    // Dropping the old connection first makes a failed creation show up as null instead of leaving
    // the previous profile in place.
    m_profileConnection = nullptr;
    trove->createConnection(m_profileConnection.put());
    if (!m_profileConnection)
        return false;

    // One profile file, whatever the letter case of its name: it is read and
    // saved under the name it has, and made as "Profile.xml" when there is
    // none.
    const std::string folder = fileEdge(getAbstPath("", DataSettings));
    const std::optional<std::string> existing = kiv::shell::findInFolder(folder, ProfileFile);
    m_profilePath = existing ? *existing : folder + "/" + ProfileFile;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (existing)
        m_profileConnection->loadFile(bstr(*existing), &loaded);
    // The flag stays false when there is no file as well as when the file does not load, so one
    // test covers both. m_profilePath keeps its value either way, and the next save goes there.
    if (!isTrue(loaded)) {
        Bstr empty(EmptyProfile);
        m_profileConnection->loadXml(empty, stXML, &loaded);
    }
    addMissingSections(m_profileConnection.get());

    // Each set must be opened before its fields are collected; a set that failed to open simply
    // gives an empty collection.
    m_subWindowSet = openProfileRecordSet(m_profileConnection.get(), SubWindowScheme);
    m_subWindowInfo = profileFields(m_subWindowSet.get());
    m_mainWindowSet = openProfileRecordSet(m_profileConnection.get(), MainWindowScheme);
    m_mainWindowInfo = profileFields(m_mainWindowSet.get());
    m_propertySet = openProfileRecordSet(m_profileConnection.get(), PropertyScheme);
    m_propertyInfo = profileFields(m_propertySet.get());
    m_mruSet = openProfileRecordSet(m_profileConnection.get(), MRUScheme);

    m_mru.clear();
    // Empty fields are dropped, so a record holding A, empty, C loads as the two entries A and C.
    if (ComPtr<IKWBRecord> record = getMRURecord()) {
        const LONG count = fieldCount(record.get());
        for (LONG i = 0; i < count; ++i)
            if (std::string entry = valueAt(record.get(), i); !entry.empty())
                m_mru.push_back(std::move(entry));
    }
    // Only the recent-file set decides the result; the other three may be null while this still
    // returns true.
    return bool(m_mruSet);
}

// Gives a copy of the recent-file record narrowed to the fields aliased MRU_ITEM, so callers can
// treat field i as entry i. TerminateProfile stores the list through the fields of this copy and
// therefore depends on them reaching the profile itself.
ComPtr<IKWBRecord> MainFrame::getMRURecord() {
    if (!m_mruSet)
        return nullptr;
    if (recordCount(m_mruSet.get()) == 0) {
        ComPtr<IKWBRecord> added;
        m_mruSet->add(nullptr, added.put());
    }
    ComPtr<IKWBRecordDefinitions> aliases, chosen;
    if (FAILED(m_mruSet->getDefinitions(dtAlias, aliases.put())) || !aliases ||
        FAILED(CoCreateInstance(CLSID_KWBRecordDefinitions, nullptr, CLSCTX_INPROC_SERVER,
                                IKWBRecordDefinitions::iid, chosen.putVoid())))
        return nullptr;
    LONG count = 0;
    aliases->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecordDefinition> definition, added;
        Bstr alias;
        if (SUCCEEDED(aliases->get_item(i, definition.put())) && definition &&
            SUCCEEDED(definition->get_value(alias.put())) && alias.utf8() == MRUAlias)
            chosen->add(definition.get(), added.put());
    }
    // The clone is narrowed, not the record, so the set's own record keeps its other fields.
    ComPtr<IKWBRecord> record = recordAt(m_mruSet.get(), 0), clone;
    VARIANT_BOOL extracted = VARIANT_FALSE;
    if (!record || FAILED(record->clone(clone.put())) || !clone ||
        FAILED(clone->extract(chosen.get(), VARIANT_TRUE, &extracted)) || !isTrue(extracted))
        return nullptr;
    return clone;
}

bool MainFrame::TerminateProfile() {
    // Without a data folder the profile path would name a folder at the
    // root of the file system.
    if (!m_profileConnection || m_dataFolderPath.empty())
        return false;
    // All fields are emptied before the list is written, so removed entries do not linger. With 10
    // fields and 3 paths, fields 0 to 2 get the paths and 3 to 9 stay empty; paths beyond the
    // field count are not saved.
    if (ComPtr<IKWBRecord> record = getMRURecord()) {
        const LONG count = fieldCount(record.get());
        for (LONG i = 0; i < count; ++i)
            setFieldValue(fieldAt(record.get(), i).get(), "");
        for (LONG d = 0; d < count && std::size_t(d) < m_mru.size(); ++d)
            setFieldValue(fieldAt(record.get(), d).get(), m_mru[std::size_t(d)]);
    }

    // Lets each failing step show the message and return false in one statement.
    auto failed = [] {
        PlayList::showMessage("プロファイルの保存に失敗しました。");
        return false;
    };
    ComPtr<IKWBSchemas> schemas;
    if (FAILED(CoCreateInstance(CLSID_KWBSchemas, nullptr, CLSCTX_INPROC_SERVER, IKWBSchemas::iid,
                                schemas.putVoid())))
        return failed();
    // Collects the schemas of the sets that did open; a null set is passed over, so one unreadable
    // scheme does not stop the save.
    for (IKWBRecordSet *set :
         {m_mruSet.get(), m_subWindowSet.get(), m_mainWindowSet.get(), m_propertySet.get()}) {
        ComPtr<IKWBSchema> schema, added;
        if (set && SUCCEEDED(set->get_schema(schema.put())) && schema)
            schemas->add(schema.get(), added.put());
    }
    // What gets written is a clone made with the collected schemas; the working connection itself
    // is not saved.
    ComPtr<IKWBConnection> clone;
    if (FAILED(m_profileConnection->clone(schemas.get(), clone.put())) || !clone)
        return failed();
    std::error_code ec;
    // The error code keeps this call from throwing. Its value is not examined, because a folder
    // that could not be made leaves the save below without a place to write.
    std::filesystem::create_directories(std::filesystem::path(m_profilePath).parent_path(), ec);
    VARIANT_BOOL saved = VARIANT_FALSE;
    if (FAILED(clone->saveFile(bstr(m_profilePath), &saved)))
        return failed();
    return isTrue(saved);
}

} // namespace cueforge
