// The MOP engine of one entry: the kivVJ translators that turn the entry's
// MOP requests into display MOML, which of its two playlist translators
// feeds the display, and the folders the translators and MOP clients are
// told about. The document makes one per entry on demand and owns it.
//
// Texts are UTF-8. A failed COM call raises kiv::com::ComError to the caller.
#pragma once

#include "kivMOP.h"
#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <cstdint>
#include <string>
#include <string_view>

class CMOMLSender;
class CPlayerContextInterface;
class CPlayerDocumentInterface;
class CVJComponentConnection;

class CMOP {
  public:
    // Builds the translators and replays the stored initialise (session
    // slot 1) and recent (slot 2) states without sending anything. Throws
    // kiv::com::ComError when a translator cannot be made or set up; a
    // stored state that fails is logged and left, the engine stays usable.
    CMOP(CPlayerContextInterface &context, CPlayerDocumentInterface &document);
    virtual ~CMOP();
    CMOP(const CMOP &) = delete;
    CMOP &operator=(const CMOP &) = delete;

    // Playlist translator 1 for any non-zero index, else translator 0.
    kiv::com::ComPtr<_kivVJMOPMethod> getLoadMOPMethod(std::int32_t index) const;
    kiv::com::ComPtr<_kivVJMOPList> getListObject() const { return m_list; }
    kiv::com::ComPtr<_kivVJMOPMethod> getEffectMOPMethod() const;
    kiv::com::ComPtr<_kivVJMOPGetCurrent> getCurrentObject() const { return m_current; }
    kiv::com::ComPtr<_kivVJMOPMethod> getSelectEffectMOPMethod() const;
    // The on-air contents translator; none when the load factory made none.
    kiv::com::ComPtr<_kivVJMOPMethod> getLoadsMOPMethod() const;
    // Which playlist translator (0 or 1) feeds the display.
    std::int32_t getMovieConnect() const { return m_movieConnect; }

    // The value of an environment name (exact compare); "" for an unknown
    // name.
    std::string getEnvironment(std::string_view name) const;
    // The start-up document: translator 0's start-up MOML in a root element.
    std::string getInitialMOML() const;

    // Runs the methods of a parsed MOP document (an object answering
    // _MOPParser) in document order. Display MOML goes to the sender at
    // once, replies together at the end. False, with nothing run, when the
    // connection, the sender, the document or its methods are missing. A
    // translator that fails stops the document: the replies are not sent,
    // the display texts already sent stay sent, and the ComError reaches the
    // caller.
    bool analyzeMOP(const CVJComponentConnection *connection, IUnknown *document,
                    CMOMLSender *sender);

    // Swaps the display slots of two link slots and gives the load elements
    // of both slots; false for equal or unknown keys.
    bool swapLinkMovies(std::string_view key0, std::string_view key1, std::string &out);
    // Switches the link slot of that key off and gives its load element;
    // false for a key with no slot.
    bool turnOffLinkMovie(std::string_view key, std::string &out);

    // The play-out state as a MOP document of load methods: playlist
    // translators 0 and 1, then every link movie and on-air contents slot
    // that holds material. Replayed through analyzeMOP it loads the same
    // rows again. False when a playlist translator has no complete position
    // or a slot list is missing; `out` then holds a partial text.
    bool serializeState(std::string &out) const;
    // One load element for the row `targets` points at (key targets of the
    // stack, shelf, book and chapter, the row's index, 0 when the row is no
    // longer in its chapter). No context writes "<load >", an empty
    // parameter no parameters. Texts are XML-escaped. False, `out`
    // untouched, without targets; false when a node is missing.
    bool buildLoadMOP(std::string &out, std::string_view context, _playListTargets *targets,
                      std::string_view parameter) const;

  private:
    kiv::com::ComPtr<_kivVJMOPMethod> createLoadFactory();
    void initializeTargets();
    void replayStoredState(int slot);
    void log(std::string_view text) const;

    void sendDisplay(CMOMLSender &sender, const std::string &moml,
                     const std::string &destination) const;
    void sendDisplay(CMOMLSender &sender, const kiv::com::Bstr &moml,
                     const std::string &destination) const;
    void runLoad(_MOPLoadMethod *load, IDispatch *method, const std::string &destination,
                 CMOMLSender &sender);
    void runQuery(bool list, IDispatch *method, const std::string &destination,
                  const CVJComponentConnection &connection, std::string &replies);
    void runEnvironment(_MOPGetEnvMethod *method, std::string &replies) const;
    void runSwap(_MOPSwapConnectMethod *swap, const std::string &destination, CMOMLSender &sender);
    void runTurnOff(_MOPTrunOffMethod *turnOff, const std::string &destination,
                    CMOMLSender &sender);
    void runCommandState(_MOPGetCommandStateMethod *method, std::string &replies);

    CPlayerContextInterface &m_context;
    CPlayerDocumentInterface &m_document;

    kiv::com::ComPtr<_kivVJMOPLoad> m_load0;
    kiv::com::ComPtr<_kivVJMOPLoad> m_load1;
    kiv::com::ComPtr<_kivVJMOPList> m_list;
    kiv::com::ComPtr<_kivVJMOPEffect> m_effect;
    kiv::com::ComPtr<_kivVJMOPGetCurrent> m_current;
    kiv::com::ComPtr<_kivVJMOPSelectEffect> m_selectEffect;
    kiv::com::ComPtr<_kivVJMOPLoad2> m_onAirContents;
    std::string m_linkMoviePath;
    std::string m_onAirContentsPath;
    std::string m_moviePath;
    std::int32_t m_movieConnect = 0;
};
