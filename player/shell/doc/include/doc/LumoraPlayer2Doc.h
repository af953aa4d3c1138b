// The player's one document. It holds no file: it registers the four
// service segments on the two servers at every accepted new document, owns
// the MOP engines and repositories by entry name, delivers display MOML to
// the VJIN clients and view MOML to the VIEWIN clients of an entry, and runs
// the state and session commands through the stored sessions.
//
// Everything runs on the servers' thread. Texts are UTF-8.
#pragma once

#include "doc/PlayerContextAdapter.h"

#include "server/PlayerDocumentInterface.h"

#include <map>
#include <memory>
#include <string>

class CCommandStateInterface;
class CConfirmInterface;
class CLumoraPlayer2App;
class CPageStateInterface;
class CRepositoryManager;
class CSessionContextInterface;
class CSessionMOP;
class CVJSegment;
class CVJServer;

class CLumoraPlayer2Doc : public CPlayerDocumentInterface {
  public:
    // What the document works with; the application's start-up makes them
    // and they outlive the document. Any may be none: a missing server gets
    // no segments, missing sessions hold no state, a missing repository
    // context makes no repositories, a missing question is answered OK, a
    // missing state manager loads and saves nothing.
    struct Services {
        CVJServer *vjServer = nullptr;
        CVJServer *repositoryServer = nullptr;
        CSessionMOP *sessions = nullptr;
        CRepositoryManager *repositoryManager = nullptr;
        CSessionContextInterface *sessionContext = nullptr;
        CConfirmInterface *ui = nullptr;
        CCommandStateInterface *commandStates = nullptr;
        CPageStateInterface *pageStates = nullptr;
    };
    // The services the application holds itself: its two servers, its
    // sessions, its repositories and the application as the session
    // context. The questions and the state managers stay none.
    static Services servicesOf(CLumoraPlayer2App &app);

    // String ids of the confirmations' profile keys.
    enum ConfirmId {
        QueryExit = 436,    // MAIN_WINDOW_QUERY_EXIT
        ExitMessage = 438,  // MAIN_WINDOW_EXIT_MESSAGE
        QueryReset = 439,   // MAIN_WINDOW_QUERY_RESET
        ResetMessage = 440, // MAIN_WINDOW_RESET_MESSAGE
    };

    // What a state or session command addresses: the session slot (0 for
    // none), the command-state file and the page-state file (-1 for none).
    struct StateCommand {
        int slot = 0;
        int commandState = -1;
        int pageState = -1;
    };
    static StateCommand stateCommand(int commandId);

    CLumoraPlayer2Doc(CLumoraPlayer2App &app, const Services &services);
    // Saves the recent state, then removes the segments and frees every
    // engine and repository.
    ~CLumoraPlayer2Doc() override;
    CLumoraPlayer2Doc(const CLumoraPlayer2Doc &) = delete;
    CLumoraPlayer2Doc &operator=(const CLumoraPlayer2Doc &) = delete;

    // At start-up and on "ResetServer". The first document, and any while no
    // segments are registered (after the main frame restarted the servers),
    // registers the segments without asking; otherwise the reset question
    // of the profile decides, and a declined one changes nothing. An
    // accepted reset drops every client of both servers, every engine and
    // every repository.
    bool OnNewDocument();
    // Whether the main window may close: the exit question of the profile.
    bool CanCloseFrame();
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }

    // ---- CPlayerDocumentInterface ----
    // An engine whose construction fails is logged and not entered: none.
    CMOP *getMOP(const std::string &entryName, bool create) override;
    CRepository *getRepository(const std::string &name, bool create) override;
    // To the display entry's component when it is an on-air one (not the
    // "_startup" entry); nothing for an entry without one. Answers 1.
    int sendToOnAir(std::string text, std::string entryName) override;
    int sendToViewIn(std::string text, std::string entryName) override;
    kiv::com::ComPtr<IPlayListLibrary> getLibrary() const override;
    std::string buildViewModeMOML() const override;
    std::string getRepositoryServiceName() const override;

    // Runs a stored MOP document (an object answering _MOPParser) through
    // the existing engine of the entry, display MOML to its VJIN clients and
    // replies dropped. False when the document is not parsed or the entry
    // has no engine.
    bool runMOP(IUnknown *document, const std::string &entryName);
    // Stores the "_default" engine's state as the recent state.
    bool saveRecentState();

    void unregisterSegments();
    void clearMOPs();
    void clearRepositories();
    // Segments, engines, repositories, in this order; before the servers
    // are restarted.
    void clearServices();
    // The listeners after a restart (none for one that could not listen);
    // the next new document registers its segments with these.
    void setServers(CVJServer *vjServer, CVJServer *repositoryServer) {
        m_services.vjServer = vjServer;
        m_services.repositoryServer = repositoryServer;
    }
    // Asks the profile's message when the profile's key says to ask.
    bool confirmByProfile(int keyId, int messageId);

    // The state and session commands (32847 to 32874, 32905 to 32930).
    void OnLoadState(int commandId);
    void OnSaveState(int commandId);
    // Whether the command is enabled. Both make the "_default" engine when
    // it is missing.
    bool OnUpdateLoadState(int commandId);
    bool OnUpdateSaveState(int commandId);

    CPlayerContextInterface &getContext() { return m_context; }
    bool hasSegments() const;

  private:
    void writeLog(int level, const std::string &text);

    CLumoraPlayer2App &m_app;
    Services m_services;
    CPlayerContextAdapter m_context;
    std::map<std::string, std::unique_ptr<CMOP>> m_engines;
    std::map<std::string, std::unique_ptr<CRepository>> m_repositories;
    CVJSegment *m_vjinSegment = nullptr;
    CVJSegment *m_vjoutSegment = nullptr;
    CVJSegment *m_viewinSegment = nullptr;
    CVJSegment *m_repositorySegment = nullptr;
    bool m_firstDocument = true;
    bool m_modified = false;
};
