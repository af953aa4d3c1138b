// Importers by list type: media files chosen in a file dialog or dropped on
// a my list become rows of it. Each list type with files of its own has an
// importer that knows which files it takes, where it places them (a folder
// named by the time of the import below the type's import root) and how its
// rows are filled; the other types get the null importer.
//
// An importer never replaces a file: a name taken in the import folder makes
// the new file "base(1).ext" and so on. Files are complete on disk before
// they carry their names, and a file that cannot be read or placed gives no
// row, only a warning in the log.
#pragma once

#include "playlistops/ProgressUI.h"

#include "kivVJ.h"
#include "kivshell/clock.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CFilePathEnumerator;
class CMoviePageBuilder;
class CPlayListShellInterface;
class QMimeData;

// What an import asks of the windows around it; a window-less double serves
// the tests and the command-line tool.
class CPlayListImporterWindowsInterface {
  public:
    struct FileDialogRequest {
        std::string defaultExtension;         // without its dot; "" for none
        std::vector<std::string> nameFilters; // "description (pattern pattern)", Qt's form
    };
    virtual ~CPlayListImporterWindowsInterface() = default;
    // The multi-select open dialog for existing files. False when it was
    // not closed with OK; `names` then stays empty.
    virtual bool getOpenFileNames(const FileDialogRequest &request,
                                  std::vector<std::string> &names) = 0;
    // A message box with an OK button.
    virtual void showMessage(std::string_view text) = 0;
    // The progress sink of an import: `large` asks for the dialog (with a
    // usable Cancel button over the owner); otherwise a silent sink will do.
    virtual std::unique_ptr<CProgressUI> createProgress(bool large) = 0;
    // The movie page builder for a lower-case extension with its dot; none
    // when no page template is registered for it.
    virtual std::unique_ptr<CMoviePageBuilder>
    createMoviePageBuilder(std::string_view extension) = 0;
};

class CPlayListImporter {
  public:
    virtual bool isEnabled() = 0;
    // Adds rows for the files (the drop's local files, or what the file
    // dialog returns when `drop` is null) to the target my list, built from
    // row 0 of the row template's chapters. The caller marks the book.
    virtual bool importPlayList(IPlayListLibrary *library, IPlayListBook *target,
                                IPlayListBook *rowTemplate, _VJPLNamedParameterMap *parameterMap,
                                const QMimeData *drop) = 0;
    virtual ~CPlayListImporter() = default;

    // The same with the files already walked; used by the above.
    virtual bool importFiles(IPlayListLibrary *library, IPlayListBook *target,
                             IPlayListBook *rowTemplate, _VJPLNamedParameterMap *parameterMap,
                             CFilePathEnumerator &files) = 0;
};

class CPlayListNullImporter : public CPlayListImporter {
  public:
    bool isEnabled() override { return false; }
    bool importPlayList(IPlayListLibrary *, IPlayListBook *, IPlayListBook *,
                        _VJPLNamedParameterMap *, const QMimeData *) override {
        return true;
    }
    bool importFiles(IPlayListLibrary *, IPlayListBook *, IPlayListBook *, _VJPLNamedParameterMap *,
                     CFilePathEnumerator &) override {
        return true;
    }
};

// What the two file importers share: the shell, the windows and the clock.
class CPlayListFileImporter : public CPlayListImporter {
  public:
    CPlayListFileImporter(CPlayListShellInterface &shell,
                          CPlayListImporterWindowsInterface &windows,
                          const kiv::shell::Clock &clock);
    bool isEnabled() override { return true; }
    bool importPlayList(IPlayListLibrary *library, IPlayListBook *target,
                        IPlayListBook *rowTemplate, _VJPLNamedParameterMap *parameterMap,
                        const QMimeData *drop) override;

    // The file dialog this importer opens for "Add".
    virtual CPlayListImporterWindowsInterface::FileDialogRequest fileDialogRequest() const = 0;

  protected:
    // Where one import places its files.
    struct ImportPlace {
        std::string importFolder; // the root resolved, with the time as its last part
        std::string placeFolder;  // its real path; "" when it could not be made
        bool madeFolder = false;  // this import made it
        bool copyAll = false;     // the setting: copy files of the type's folder too
        kiv::com::ComPtr<_VJPLCreationParameter> parameter; // none when the type has none
        std::string typeFolder; // the real path of the type's folder; "" when missing
    };
    // Makes the import folder below the root the profile key names and
    // reads what the import needs of the type.
    ImportPlace prepareImport(const char *rootKey, const char *copyKey, const char *typeName);
    // The import folder below the root for the clock's time now.
    std::string importFolderName(const std::string &root) const;
    // Logged only by importers that log; the warnings of files passed over
    // are always written.
    virtual void log(int level, const std::string &text);
    void warn(const std::string &text);

    CPlayListShellInterface &m_shell;
    CPlayListImporterWindowsInterface &m_windows;
    const kiv::shell::Clock &m_clock;
};

class CPlayListLinkMovieImporter : public CPlayListFileImporter {
  public:
    using CPlayListFileImporter::CPlayListFileImporter;
    bool importFiles(IPlayListLibrary *library, IPlayListBook *target, IPlayListBook *rowTemplate,
                     _VJPLNamedParameterMap *parameterMap, CFilePathEnumerator &files) override;
    CPlayListImporterWindowsInterface::FileDialogRequest fileDialogRequest() const override;

  protected:
    void log(int level, const std::string &text) override;
};

class CPlayListOnAirContentsImporter : public CPlayListFileImporter {
  public:
    using CPlayListFileImporter::CPlayListFileImporter;
    bool importFiles(IPlayListLibrary *library, IPlayListBook *target, IPlayListBook *rowTemplate,
                     _VJPLNamedParameterMap *parameterMap, CFilePathEnumerator &files) override;
    CPlayListImporterWindowsInterface::FileDialogRequest fileDialogRequest() const override;
};

// "LinkMovie" and "OnAirContents" (compared exactly) get their importers,
// every other name the null importer. The windows and the clock must outlive
// the importer.
std::unique_ptr<CPlayListImporter>
createPlayListImporter(std::string_view typeName, CPlayListShellInterface &shell,
                       CPlayListImporterWindowsInterface &windows,
                       const kiv::shell::Clock &clock = kiv::shell::systemClock());

namespace PlayListImporter {

// Copies the folder tree `source` into `target` (made when missing): files
// are copied, folders made; symbolic links are neither followed nor copied
// and are reported through `log`. False when either is empty, the source
// is not a folder, or a folder or file cannot be made; what this call made
// is then removed again. `made`, when given, receives every file and folder
// it made, parents before their contents.
bool copyFolder(const std::string &source, const std::string &target,
                const std::function<void(const std::string &)> &log = {},
                std::vector<std::string> *made = nullptr);

} // namespace PlayListImporter
