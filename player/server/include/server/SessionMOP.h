// The player's stored MOP documents, its sessions: sixteen slots, each a file
// named by a profile setting. Slot 1 is the initialising MOP every new engine
// runs, 2 the recent state, 3 and 4 the album and my-list MOP, 5 to 16 the
// user states 1 to 12. Every slot is loaded into a MOP parser at start; new
// states for slots 2 and 5 to 16 are kept in memory and written back by
// saveAll, only those stored during this run.
//
// Texts are UTF-8; the files are code page 932 with characters it lacks
// written as character references. A failed COM call raises
// kiv::com::ComError.
#pragma once

#include "kivMOP.h"
#include "kivcom/comptr.h"
#include "kivshell/clock.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

class CSessionContextInterface;

class CSessionMOP {
  public:
    static constexpr int kSlotCount = 16;
    static constexpr int kRecentSlot = 2;
    static constexpr int kFirstUserSlot = 5;

    explicit CSessionMOP(CSessionContextInterface &context,
                         const kiv::shell::Clock &clock = kiv::shell::systemClock());
    virtual ~CSessionMOP();
    CSessionMOP(const CSessionMOP &) = delete;
    CSessionMOP &operator=(const CSessionMOP &) = delete;

    // Loads every slot from its file. A slot without a path setting has no
    // state object; a missing or malformed file still gives one, whose
    // `parsed` stays false. Raises when the parser class cannot be made for
    // any reason other than lacking the interface.
    bool load();
    // Writes every slot that holds a state stored during this run, in the
    // order 2, 5, 6, ..., 16, each through a temporary file renamed into
    // place. False when any of them could not be written; that slot's file
    // keeps its earlier contents, the other slots are still written, and
    // its path is added to `unsaved` when given.
    bool saveAll(std::vector<std::string> *unsaved = nullptr);

    // The parsed document of a slot (1 to 16), or none. The reference is the
    // store's; a caller that keeps it takes its own.
    _MOPParser *getSlot(int slot) const;
    // Keeps a new state in slot 2 or 5 to 16 and parses it. True when it
    // parsed; a text that does not parse is still kept and written. False,
    // with nothing changed, for any other slot and for a slot without a
    // state object.
    bool store(int slot, std::string_view text);

    // The slot a session command addresses; 0 for any other command id.
    static int commandSlot(int commandId);
    // The menu state of a slot's commands: enabled when the slot has a state
    // object, never checked; slots 5 to 16 also get their save time as the
    // caption. Always true.
    bool getCommandState(int slot, std::string &caption, bool &enabled, bool &checked) const;

    // The settings key that names a slot's file; "" for a number outside 1
    // to 16.
    static std::string_view settingsKey(int slot);

  private:
    struct Slot {
        kiv::com::ComPtr<_MOPParser> state;
        // The state as last stored in this run; "" until then.
        std::string text;
        // Seconds since 1970-01-01 00:00 UTC; 0 when no time is known.
        std::int64_t saveTime = 0;
    };

    void loadSlot(int slot);
    // False, with the file's path in `path`, when the slot's file could not
    // be written.
    bool writeSlot(int slot, std::string &path) const;
    static bool isUserSlot(int slot) { return slot >= kFirstUserSlot && slot <= kSlotCount; }
    static bool isWritable(int slot) { return slot == kRecentSlot || isUserSlot(slot); }

    CSessionContextInterface &m_context;
    const kiv::shell::Clock &m_clock;
    std::array<Slot, kSlotCount> m_slots;
};
