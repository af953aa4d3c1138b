// The stages of a restore. The first stage stands for the archive file; its
// next stage extracts the archive's list and book files into a temporary
// folder and holds one entry per archived book. Every later stage holds the
// entries of its parent that are still to be restored, and every second one
// checks them against each other and against the library. A wizard keeps the
// stages on a CPlayListRestoreObjects stack.
#pragma once

#include "playlistops/PlayListToolTypes.h"

#include "kivarchiver/Archiver.h"
#include "kivcom/comptr.h"

#include <memory>
#include <string>
#include <vector>

class CPlayListShellInterface;
class CPlayListRestoreObjectsImpl;

class CPlayListRestoreObject {
  public:
    virtual ~CPlayListRestoreObject() = default;
    virtual bool getArchivePath(std::string &path) = 0;
    // The stage's entries; the array stays the stage's and may be edited in place.
    virtual bool getRestoreInformations(PlayListTool::RestoreInformations *&entries) = 0;
    // The next stage, owned by the caller; null with getErrorMessage telling why.
    virtual CPlayListRestoreObject *createNext() = 0;
    virtual bool getErrorMessage(std::string &message) = 0;
    virtual bool isVerified() = 0;
    // Borrowed.
    virtual IUnknown *getLibrary() = 0;
    virtual bool getTemporaryFolder(std::string &folder) = 0;
    // The archive list's merge section (XML text).
    virtual bool getMergeInformation(std::string &xml) = 0;
};

class CRestoreArchiveFile : public CPlayListRestoreObject {
  public:
    CRestoreArchiveFile(CPlayListShellInterface &shell, IUnknown *library, std::string archivePath);
    // Removes every extraction folder this stage made.
    ~CRestoreArchiveFile() override;
    bool getArchivePath(std::string &path) override;
    bool getRestoreInformations(PlayListTool::RestoreInformations *&entries) override;
    CPlayListRestoreObject *createNext() override;
    bool getErrorMessage(std::string &message) override;
    bool isVerified() override { return false; }
    IUnknown *getLibrary() override { return m_pLibrary.get(); }
    bool getTemporaryFolder(std::string &folder) override;
    bool getMergeInformation(std::string &xml) override;

  private:
    // On failure `duplicate` names a file the archive holds twice, if any.
    bool extractToTemporaryFolder(std::string &duplicate);
    void removeTemporaryFolder();

    CPlayListShellInterface &m_shell;
    std::string m_strArchivePath;
    std::string m_strErrorMessage;
    std::string m_strTemporaryFolder;
    kiv::com::ComPtr<IUnknown> m_pLibrary;
    std::string m_strMergeInformation;
};

class CRestoreArchiveList : public CPlayListRestoreObject {
  public:
    CRestoreArchiveList(CPlayListShellInterface &shell, CPlayListRestoreObject *parent,
                        bool hasVerifyResult);
    bool getArchivePath(std::string &path) override;
    bool getRestoreInformations(PlayListTool::RestoreInformations *&entries) override;
    CPlayListRestoreObject *createNext() override;
    bool getErrorMessage(std::string &message) override;
    bool isVerified() override { return m_bHasVerifyResult && m_bVerified; }
    IUnknown *getLibrary() override;
    bool getTemporaryFolder(std::string &folder) override;
    bool getMergeInformation(std::string &xml) override;
    // Takes the entries; with `verify` set they are checked against the library now.
    void setRestoreInformations(std::unique_ptr<PlayListTool::RestoreInformations> entries,
                                bool verify);

  private:
    CPlayListShellInterface &m_shell;
    std::string m_strErrorMessage;
    std::unique_ptr<PlayListTool::RestoreInformations> m_pRestoreInformations;
    CPlayListRestoreObject *m_pParent;
    bool m_bVerify = false;
    bool m_bVerified = false;
    bool m_bHasVerifyResult = false;
};

// Owns the stages it holds; pop hands one back undeleted.
class CPlayListRestoreObjects {
  public:
    CPlayListRestoreObjects();
    virtual ~CPlayListRestoreObjects();
    CPlayListRestoreObjects(const CPlayListRestoreObjects &) = delete;
    CPlayListRestoreObjects &operator=(const CPlayListRestoreObjects &) = delete;
    virtual CPlayListRestoreObject *top();
    virtual bool push(CPlayListRestoreObject *stage);
    virtual CPlayListRestoreObject *pop();
    virtual bool clear();

  private:
    std::unique_ptr<CPlayListRestoreObjectsImpl> m_impl;
};

class CPlayListRestoreObjectFactory {
  public:
    explicit CPlayListRestoreObjectFactory(CPlayListShellInterface &shell) : m_shell(shell) {}
    virtual ~CPlayListRestoreObjectFactory() = default;
    // The path may be empty (a wizard fills it in later).
    CPlayListRestoreObject *createArchiveFile(IUnknown *library, const std::string &archivePath);
    // Null when the entries or the parent are null; else the list takes the entries.
    CPlayListRestoreObject *
    createArchiveList(std::unique_ptr<PlayListTool::RestoreInformations> entries,
                      CPlayListRestoreObject *parent, bool verify, bool hasVerifyResult);

  private:
    CPlayListShellInterface &m_shell;
};

// Splits an archive between its merge folders ("merge*.files", any case) and
// the rest: in merge mode only what lies in a merge folder passes, in the
// playlist mode everything else. Each file entry is judged by the folder
// entry before it.
class CRestorePlayListFilter : public KIVArchiver::CLzhElementFilter {
  public:
    explicit CRestorePlayListFilter(bool mergeMode) : m_mergeMode(mergeMode) {}
    bool accept(KIVArchiver::CLzhElement *element) override;

  private:
    bool m_mergeMode;
    bool m_insideMergeFolder = false;
    std::string m_currentFolder;
};

// The listener of a restore's merge extraction: passes the reports on to
// `next` (when given) and has each file it extracted into `folder` start
// going to disk at once, on a thread of its own, so the extraction goes on
// meanwhile; the listener's end waits for the thread. It flushes nothing: the
// restore flushes the files it brings into the library, once, before any
// book names them, and by then most of their bytes are written.
class CRestoreExtractionListener : public KIVArchiver::CProgressListener {
  public:
    explicit CRestoreExtractionListener(std::string folder,
                                        KIVArchiver::CProgressListener *next = nullptr);
    ~CRestoreExtractionListener() override;
    CRestoreExtractionListener(const CRestoreExtractionListener &) = delete;
    CRestoreExtractionListener &operator=(const CRestoreExtractionListener &) = delete;
    void begin(std::int64_t total) override;
    void progress(bool &continueFlag, const std::string &name, std::int64_t amount) override;
    void end() override;
    void entryDone(const KIVArchiver::CLzhElement &element) override;

  private:
    class Writeback;
    std::string m_folder;
    KIVArchiver::CProgressListener *m_next;
    std::unique_ptr<Writeback> m_writeback;
};

namespace PlayListTool {

// A folder of its own for one operation: mkdtemp (mode 0700) in `base`
// (empty: the tool's temporary folder), named "Qel<pid>-XXXXXX" after the
// making process, so that one a kill left behind is known as such. Empty on
// failure.
std::string makeTemporaryFolder(const std::string &base = {});
// Removes what killed runs left in the tool's temporary folder and in
// /dev/shm: folders of makeTemporaryFolder's form, owned by this user, whose
// process no longer runs, with everything in them (links removed, never
// followed). Nothing of another name, kind or owner is touched, nor a folder
// whose process still runs. Answers the folders removed.
std::vector<std::string> removeTemporaryLeftovers();

// Whether a merge path of an archive list is one "merge*.files" folder name
// (any case) and nothing else.
bool isMergeFolderName(std::string_view name);

// True when the XML text declares a document type or an entity, which an
// archive list never needs and which is refused rather than read.
bool hasDocumentTypeDeclaration(std::string_view xml);

} // namespace PlayListTool
