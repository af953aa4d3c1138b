// A library built by the application object from the sample data, with an
// album "Ten" of PlayList (rows r0 .. r9, each naming its own file) and a
// playlist tool over it, for the tests of the playlist operations.
#pragma once

#include "LibraryTestSupport.h"

#include "playlistops/PlayListTool.h"

#include "kivcom/comptr.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lumoratest {

// The shell as the application object is, except for what a test changes:
// profile integers it answers itself, and a count of the named parameter
// map requests.
class ShellDouble : public CPlayListShellInterface {
  public:
    explicit ShellDouble(CLumoraPlayer2App &app) : m_app(app) {}
    std::string getProfileString(std::string_view key) const override {
        return m_app.getProfileString(key);
    }
    bool getProfileBool(std::string_view key) const override { return m_app.getProfileBool(key); }
    std::int32_t getProfileInt(std::string_view key) const override {
        return zeroKeys.contains(std::string(key)) ? 0 : m_app.getProfileInt(key);
    }
    std::uint32_t getProfileColor(std::string_view key) const override {
        return m_app.getProfileColor(key);
    }
    std::string resolvePath(std::string_view path, int kind) const override {
        return m_app.resolvePath(path, kind);
    }
    std::string getBaseFolder(int kind) const override { return m_app.getBaseFolder(kind); }
    kiv::com::ComPtr<ITrove> getDatabase() const override { return m_app.getDatabase(); }
    kiv::com::ComPtr<_kivVJPlayList> getVJPlayList() const override {
        return m_app.getVJPlayList();
    }
    kiv::com::ComPtr<_VJPLNamedParameterMaps> getNamedParameterMaps() const override {
        ++mapRequests;
        return m_app.getNamedParameterMaps();
    }
    kiv::com::ComPtr<_VJPLCreationParameters> getCreationParameters() const override {
        return m_app.getCreationParameters();
    }
    kiv::com::ComPtr<_kivVJSchemaNamedMap> getSchemaNamedMap() const override {
        return m_app.getSchemaNamedMap();
    }
    kiv::com::ComPtr<_VJPLCreationParameter>
    getCreationParameter(std::string_view typeName) const override {
        return m_app.getCreationParameter(typeName);
    }
    kiv::com::ComPtr<_kivVJFileResource> getFileResource(std::string_view typeName) const override {
        return m_app.getFileResource(typeName);
    }
    bool writeLog(int level, std::string_view text) override { return m_app.writeLog(level, text); }
    void beginOperation() override { m_app.beginOperation(); }
    void endOperation() override { m_app.endOperation(); }

    std::set<std::string> zeroKeys;
    mutable int mapRequests = 0;

  private:
    CLumoraPlayer2App &m_app;
};

class PlayListToolFixture : public LibraryFixture {
  protected:
    void SetUp() override;

    kiv::com::ComPtr<IPlayListBook> myList(const std::string &title,
                                           const std::string &type = "PlayList");
    kiv::com::ComPtr<IPlayListBook> album(const std::string &title,
                                          const std::string &type = "PlayList");
    kiv::com::ComPtr<IPlayListShelf> myListShelf(const std::string &type = "PlayList");
    // A new, empty my list of PlayList.
    kiv::com::ComPtr<IPlayListBook> addMyList(const std::string &title);
    std::vector<std::string> rowTitles(IPlayListBook *book);
    bool isUpdated(IPlayListBook *book);
    // The reference count of a resource path of PlayList; -1 when uncounted.
    long references(const std::string &path);
    // The debug lines of the recording log that begin with the prefix.
    std::vector<std::string> logLines(const std::string &prefix) const;

    kiv::com::ComPtr<IPlayListLibrary> library;
    std::unique_ptr<CPlayListTool> tool;
};

// The error a call throws as a ComError; S_OK when it throws none.
HRESULT errorOf(const std::function<void()> &call);

} // namespace lumoratest
