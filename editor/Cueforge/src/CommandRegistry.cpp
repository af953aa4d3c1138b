/*
 * Keeps one table from class name to factory, and makes a fresh command from it for each execute
 * or updateUI call. The command is destroyed when the call returns, so nothing carries over from
 * one use to the next. setFactory changes the same table, and its effect lasts until the entry is
 * set again.
 */
#include "CommandRegistry.h"

#include "ClipboardCommands.h"
#include "FileCommands.h"
#include "NewDocument.h"
#include "RowCommands.h"
#include "TakeCommands.h"
#include "UndoCommands.h"

#include <map>

namespace cueforge::Commands {

namespace {

// The lambda captures nothing; the class is fixed by the template argument, and no command is
// built until the factory is called.
template <class C> Factory make() {
    return [] { return std::make_unique<C>(); };
}

// The table is built on first use, so it is ready even for a call made during static
// initialisation. std::less<> lets find take a string_view without building a string.
std::map<std::string, Factory, std::less<>> &factories() {
    static std::map<std::string, Factory, std::less<>> table{
        {"CueCmdFileEnd", make<CueCmdFileEnd>()},
        {"CueCmdFileClose", make<CueCmdFileClose>()},
        {"CueCmdFileNew", make<CueCmdFileNew>()},
        {"CueCmdFileOpen", make<CueCmdFileOpen>()},
        {"CueCmdFileSave", make<CueCmdFileSave>()},
        {"CueCmdFileRenameSave", make<CueCmdFileRenameSave>()},
        {"CueCmdMRU1", make<CueCmdMRU1>()},
        {"CueCmdMRU2", make<CueCmdMRU2>()},
        {"CueCmdMRU3", make<CueCmdMRU3>()},
        {"CueCmdEditUndo", make<CueCmdEditUndo>()},
        {"CueCmdEditRedo", make<CueCmdEditRedo>()},
        {"CueCmdEditCut", make<CueCmdEditCut>()},
        {"CueCmdEditCopy", make<CueCmdEditCopy>()},
        {"CueCmdEditPaste", make<CueCmdEditPaste>()},
        {"CueCmdEditDelete", make<CueCmdEditDelete>()},
        {"CueCmdEditSelectAll", make<CueCmdEditSelectAll>()},
        {"CueCmdRowAdd", make<CueCmdRowAdd>()},
        {"CueCmdRowInsertBefore", make<CueCmdRowInsertBefore>()},
        {"CueCmdRowDelete", make<CueCmdRowDelete>()},
        {"CueCmdRowUp", make<CueCmdRowUp>()},
        {"CueCmdRowDown", make<CueCmdRowDown>()},
        {"CueCmdTakeSelected", make<CueCmdTakeSelected>()},
        {"CueCmdTakeAll", make<CueCmdTakeAll>()},
        {"CueCmdTakeClearOutput", make<CueCmdTakeClearOutput>()},
    };
    return table;
}

} // namespace

std::unique_ptr<CueforgeCommand> create(std::string_view className) {
    auto &table = factories();
    auto it = table.find(className);
    // An empty std::function would throw when called, so it is treated like an unknown name.
    return it != table.end() && it->second ? it->second() : nullptr;
}

// Passing the returned factory back restores the former state in either case: an earlier factory
// is put in again, and an empty one, returned for an unknown name, erases the entry added
// meanwhile.
Factory setFactory(std::string_view className, Factory factory) {
    auto &table = factories();
    auto it = table.find(className);
    if (it == table.end()) {
        if (factory)
            table.emplace(std::string(className), std::move(factory));
        return {};
    }
    Factory previous = std::move(it->second);
    if (factory)
        it->second = std::move(factory);
    else
        table.erase(it);
    return previous;
}

bool execute(std::string_view className, ICueforgeWindow *frm) {
    std::unique_ptr<CueforgeCommand> command = create(className);
    return command && command->doExecute(frm);
}

bool updateUI(std::string_view className, ICueforgeWindow *frm, IMenuItem *item) {
    if (!item)
        return false;
    std::unique_ptr<CueforgeCommand> command = create(className);
    return command && command->doUpdateUI(frm, *item);
}

} // namespace cueforge::Commands
