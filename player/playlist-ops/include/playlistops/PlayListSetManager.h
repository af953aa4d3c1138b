// The order of the my lists of each list type. The book files do not keep it:
// a playlist-set file per type lists the my-list books by their "path"
// attribute in display order. The manager writes that file from the shelf and
// puts a newly built shelf back into its order.
#pragma once

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

class CPlayListShellInterface;
class CPlayListTool;

class CPlayListSetManager {
  public:
    explicit CPlayListSetManager(CPlayListShellInterface &shell);
    virtual ~CPlayListSetManager();
    CPlayListSetManager(const CPlayListSetManager &) = delete;
    CPlayListSetManager &operator=(const CPlayListSetManager &) = delete;

    // The type's set file: PLAYLIST_SET_PATH below the data folder joined with
    // the type's own key; "" for a type that has none.
    std::string getPlayListSetPath(std::string_view type) const;
    // The book paths of the type's set file in order; false (and `paths`
    // untouched) when the file does not load.
    bool readPlayListSet(std::string_view type, std::vector<std::string> &paths) const;
    // Rewrites the type's set file from the books of the shelf, unless it
    // lists them so already. A set file is only ever rewritten: without one
    // this answers false and writes nothing. `written`, when given, tells
    // whether the file holds the shelf's order now.
    bool savePlayListSet(std::string_view type, IUnknown *library, IUnknown *shelf,
                         bool *written = nullptr);
    // Puts the books the set file names first, in its order; the others
    // follow in the order they had. A stack without a "playlist" shelf
    // raises E_POINTER.
    bool updatePlayListSet(std::string_view type, IUnknown *library);

  private:
    kiv::com::ComPtr<IPlayListNode> findNodeByPath(const std::vector<std::string> &names,
                                                   IPlayListLibrary *library) const;
    std::string getBookPath(CPlayListTool &tool, IPlayListLibrary *library,
                            IPlayListBook *book) const;
    void buildPathToTagMap(CPlayListTool &tool, IPlayListLibrary *library, IPlayListShelf *shelf,
                           std::map<std::string, std::string> &map) const;
    kiv::com::ComPtr<IKWBRecordSet> loadSet(std::string_view type) const;

    CPlayListShellInterface &m_shell;
    // List type -> the profile key naming its set file.
    std::map<std::string, std::string, std::less<>> m_setKeys;
};
