// Inner-resource updaters: after rows arrive with new resource paths (an
// import, a restore, a conversion) or a thumbnail frame changes, the
// information derived from a row's files (movie size, offsets, thumbnail) is
// made again. The factory gives each list type its updater; the caller owns it
// for the length of one command.
#pragma once

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class CPlayListShellInterface;

class CPlayListInnerResourceUpdater {
  public:
    // Runs a piece of work and returns once it is done, rethrowing what it
    // threw. A window program hands the work to another thread and keeps its
    // event loop going meanwhile; the work touches only objects nobody else
    // uses until it ends.
    using WorkRunner = std::function<void(const std::function<void()> &work)>;

    virtual ~CPlayListInnerResourceUpdater() = default;
    // How updateBook draws its rows' thumbnails; by default on the caller's
    // thread.
    void setWorkRunner(WorkRunner runner) { m_runner = std::move(runner); }
    // Renews every row of the book's "parameter" chapter.
    virtual bool updateBook(IUnknown *library, IUnknown *book) = 0;
    virtual bool updateRow(IUnknown *library, IUnknown *row) = 0;
    // which 0 the thumbnail width, 1 its height.
    virtual bool getThumbnailSize(int which, int &value) = 0;

  protected:
    void runWork(const std::function<void()> &work) const {
        if (m_runner)
            m_runner(work);
        else
            work();
    }

  private:
    WorkRunner m_runner;
};

// The updater of PlayList, LinkMovie and OnAirContents. A failed call of the
// VJ library raises kiv::com::ComError; rows renewed before it keep their
// new values.
class CPlayListInnerResourceUpdaterImpl : public CPlayListInnerResourceUpdater {
  public:
    CPlayListInnerResourceUpdaterImpl(CPlayListShellInterface &shell,
                                      kiv::com::ComPtr<_VJPLCreationParameter> parameter, int width,
                                      int height, std::uint32_t background);
    ~CPlayListInnerResourceUpdaterImpl() override;

    // False for arguments of the wrong kind. A book without a "parameter"
    // chapter or rows, or a book with rows while no movie utility can be
    // made, raises E_POINTER. The rows are renewed through the work runner:
    // the book is one no one else looks at meanwhile.
    bool updateBook(IUnknown *library, IUnknown *book) override;
    // The library is not used. E_POINTER when no movie utility can be made.
    bool updateRow(IUnknown *library, IUnknown *row) override;
    bool getThumbnailSize(int which, int &value) override;

  private:
    // The movie utility, made on first need and kept once made; none while
    // the VJ library cannot make one (a size of 0, a missing type folder).
    _movieUtility *getMovieUtility();

    CPlayListShellInterface &m_shell;
    kiv::com::ComPtr<_VJPLCreationParameter> m_parameter;
    int m_width;
    int m_height;
    std::uint32_t m_background;
    kiv::com::ComPtr<_movieUtility> m_movieUtility;
};

// RepeatEffect rows derive nothing from their files.
class CPlayListInnerResourceUpdaterNull : public CPlayListInnerResourceUpdater {
  public:
    bool updateBook(IUnknown *, IUnknown *) override { return true; }
    bool updateRow(IUnknown *, IUnknown *) override { return true; }
    bool getThumbnailSize(int, int &) override { return false; }
};

class CPlayListInnerResourceUpdaterFactory {
  public:
    explicit CPlayListInnerResourceUpdaterFactory(CPlayListShellInterface &shell)
        : m_shell(shell) {}
    virtual ~CPlayListInnerResourceUpdaterFactory() = default;

    // The type's updater with its thumbnail settings from the profile; none
    // for a name that is not a list type or a type without creation parameter.
    std::unique_ptr<CPlayListInnerResourceUpdater> create(std::string_view typeName);

  private:
    CPlayListShellInterface &m_shell;
};
