// The editor's application object: the playlist library through which every
// document makes its books, chapters and rows, the data folder, the document
// types, the editor profile (window placements, options, recently used
// files) and the folder the file dialogs start in.
#pragma once

#include "ComSupport.h"
#include "KeyedList.h"

#include "kivFile.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cueforge {

class CueforgeCommand;
class DocumentTemplate;
class ICueforgeWindow;
class MOMLBuilder;
class PasteProvider;

// Fields of one profile record by alias. The fields are live: reading gives
// the profile's value (or the scheme's default), writing changes the loaded
// profile, which TerminateProfile saves.
using ProfileFields = KeyedList<ComPtr<IKWBField>>;

class MainFrame {
  public:
    // Folder kinds of getAbstPath.
    enum FolderKind {
        ApplicationSettings = 0, // application folder\Settings\Cueforge
        PlayListSettings = 1,    // application folder\Settings\PlayList
        DataSettings = 2,        // data folder\Settings\Cueforge
        DataFolder = 3,          // data folder
    };
    static constexpr std::size_t MRUMaximum = 10;
    // Notices of notify.
    enum NoticeType {
        DocumentSelectionChanged = 0, // another document window is active, or none
        RowSelectionChanged = 1,      // the rows selected in a document window changed
    };

    MainFrame();
    ~MainFrame();
    MainFrame(const MainFrame &) = delete;
    MainFrame &operator=(const MainFrame &) = delete;

    // Makes the library, the data folder and the document types. Throws
    // StartupError when one of them cannot be made.
    void create();

    ComPtr<IPlayListLibrary> getLibrary() const { return m_library; }
    DocumentTemplate &getDocumentTemplate() { return *m_documentTemplate; }
    // The builder of take texts, made with the document types.
    const MOMLBuilder &getMOMLBuilder() const { return *m_momlBuilder; }
    // What the clipboard holds; classified on first use and again at each
    // createPasteProvider.
    PasteProvider &getPasteProvider();
    void createPasteProvider();
    // The main window's active document window, null when there is none.
    ICueforgeWindow *getCurrentForm() const;
    // Tells every sub-window of the main window, in their order; other
    // notice types do nothing.
    void notify(ICueforgeWindow *frm, int nType);

    static const std::string &ApplicationName();

    // Key codes of the keys that have a command in every window.
    static constexpr int KeyF2 = 113, KeyF4 = 115;
    // The command every window runs for a key (F2 shows or hides the output
    // window, F4 the MOML client window); null for any other key. The shift
    // state does not matter.
    std::unique_ptr<CueforgeCommand> getDefaultKeyCommand(int keyCode, int shift) const;

    // The absolute path of `path` in a folder kind, joined with "\" as the
    // stored paths are; "" for an unknown kind. Hand it to fileEdge() before
    // it reaches the file system.
    std::string getAbstPath(std::string_view path, int kind) const;

    ProfileFields &MainWindowInfo() { return m_mainWindowInfo; }
    ProfileFields &SubWindowInfo() { return m_subWindowInfo; }
    ProfileFields &PropertyInfo() { return m_propertyInfo; }
    // The profile value under an alias, "" when the alias is unknown.
    std::string profileValue(const ProfileFields &fields, std::string_view alias) const;

    const std::vector<std::string> &MRU() const { return m_mru; }
    void setMRU(std::vector<std::string> mru) { m_mru = std::move(mru); }
    // Puts the path at the head of the recent-file list, dropping any entry
    // that names the same file in another letter case.
    void updateMRU(const std::string &path);
    // Takes out the entries spelled exactly as the path (a recent file that
    // could not be opened).
    void removeMRU(const std::string &path);

    const std::string &CurrentPath() const { return m_currentPath; }
    void setCurrentPath(std::string path) { m_currentPath = std::move(path); }

    // Reads the profile; the name is not used. True when the recent-file
    // record set opened.
    bool InitializeProfile(const std::string &profileName = {});
    // Saves the profile over the file it was read from; true when saved.
    bool TerminateProfile();
    // The file the profile is saved to (set by InitializeProfile).
    const std::string &profilePath() const { return m_profilePath; }

  private:
    ComPtr<IKWBRecordSet> openProfileRecordSet(IKWBConnection *connection,
                                               const std::string &schemeName);
    ProfileFields profileFields(IKWBRecordSet *set);
    ComPtr<IKWBRecord> getMRURecord();

    ComPtr<IPlayListLibrary> m_library;
    ComPtr<IDataFolderObject> m_dataFolder;
    std::unique_ptr<DocumentTemplate> m_documentTemplate;
    std::unique_ptr<MOMLBuilder> m_momlBuilder;
    std::unique_ptr<PasteProvider> m_pasteProvider;
    std::string m_applicationFolder;
    std::string m_dataFolderPath;
    std::string m_currentPath;

    ComPtr<IKWBConnection> m_profileConnection;
    ComPtr<IKWBRecordSet> m_subWindowSet, m_mainWindowSet, m_propertySet, m_mruSet;
    ProfileFields m_subWindowInfo, m_mainWindowInfo, m_propertyInfo;
    std::vector<std::string> m_mru;
    std::string m_profilePath;
};

} // namespace cueforge
