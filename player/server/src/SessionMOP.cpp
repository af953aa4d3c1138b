#include "server/SessionMOP.h"

#include "server/SessionContextInterface.h"

#include "kivshell/atomicfile.h"
#include "kivtext/text.h"

#include <chrono>
#include <ctime>
#include <sys/stat.h>

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::throwIfFailed;

namespace {

constexpr std::string_view kSlotKeys[CSessionMOP::kSlotCount] = {
    "SETTING_INITIALIZE_MOP_PATH", "SETTING_RECENT_MOP_PATH", "SETTING_ALBUM_MOP_PATH",
    "SETTING_PLAYLIST_MOP_PATH",   "SETTING_USER_MOP_PATH",   "SETTING_USER_MOP_PATH2",
    "SETTING_USER_MOP_PATH3",      "SETTING_USER_MOP_PATH4",  "SETTING_USER_MOP_PATH5",
    "SETTING_USER_MOP_PATH6",      "SETTING_USER_MOP_PATH7",  "SETTING_USER_MOP_PATH8",
    "SETTING_USER_MOP_PATH9",      "SETTING_USER_MOP_PATH10", "SETTING_USER_MOP_PATH11",
    "SETTING_USER_MOP_PATH12"};

// The declaration the files have always started with; the stored text follows
// it directly, so that older readers find the bytes they expect.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>";

// The four runs of user-state commands: save, load, and the two menu forms.
// The n-th id of each run addresses user slot n.
constexpr int kUserCommandRuns[] = {32847, 32862, 32905, 32918};
constexpr int kRecentCommands[] = {32861, 32874, 32917, 32930};
constexpr int kAlbumCommand = 32859;
constexpr int kMyListCommand = 32860;

std::int64_t secondsOf(kiv::shell::Clock::TimePoint time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

} // namespace

CSessionMOP::CSessionMOP(CSessionContextInterface &context, const kiv::shell::Clock &clock)
    : m_context(context), m_clock(clock) {}

CSessionMOP::~CSessionMOP() = default;

std::string_view CSessionMOP::settingsKey(int slot) {
    if (slot < 1 || slot > kSlotCount)
        return {};
    return kSlotKeys[slot - 1];
}

bool CSessionMOP::load() {
    for (int slot = 1; slot <= kSlotCount; ++slot)
        loadSlot(slot);
    return true;
}

void CSessionMOP::loadSlot(int slot) {
    Slot &entry = m_slots[slot - 1];
    const std::string setting = m_context.getProfileString(settingsKey(slot));
    if (setting.empty()) {
        entry.state = nullptr;
        return;
    }
    const std::string path =
        m_context.resolvePath(setting, CSessionContextInterface::kDataFolderKind);

    ComPtr<_MOPParser> parser;
    const HRESULT hr = kiv::com::createInstance("kivMOP.MOPParser", &parser);
    if (hr == E_NOINTERFACE) {
        entry.state = nullptr;
        return;
    }
    throwIfFailed(hr);
    // A missing or malformed file still leaves the parser: its parsed flag
    // stays false, and whoever runs the slot looks at that flag.
    VARIANT_BOOL loaded = VARIANT_FALSE;
    throwIfFailed(parser->load(Bstr::fromUtf8(path), &loaded));

    if (isUserSlot(slot)) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0)
            entry.saveTime = info.st_mtime;
    }
    entry.state = std::move(parser);
}

bool CSessionMOP::saveAll(std::vector<std::string> *unsaved) {
    bool allWritten = true;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        if (!isWritable(slot) || m_slots[slot - 1].text.empty())
            continue;
        std::string path;
        if (writeSlot(slot, path))
            continue;
        allWritten = false;
        if (unsaved)
            unsaved->push_back(std::move(path));
    }
    return allWritten;
}

bool CSessionMOP::writeSlot(int slot, std::string &path) const {
    const std::string setting = m_context.getProfileString(settingsKey(slot));
    if (setting.empty())
        return true;
    path = m_context.resolvePath(setting, CSessionContextInterface::kDataFolderKind);
    // Titles may hold characters the code page lacks; as references they
    // come back as themselves when the file is parsed again.
    std::string contents(kDeclaration);
    contents += kiv::text::utf8ToCp932(m_slots[slot - 1].text,
                                       kiv::text::Cp932Fallback::CharacterReference);
    return kiv::shell::saveFileAtomically(path, contents);
}

_MOPParser *CSessionMOP::getSlot(int slot) const {
    if (slot < 1 || slot > kSlotCount)
        return nullptr;
    return m_slots[slot - 1].state.get();
}

bool CSessionMOP::store(int slot, std::string_view text) {
    if (!isWritable(slot))
        return false;
    Slot &entry = m_slots[slot - 1];
    // A slot without a path setting has nowhere to go: it is unavailable.
    if (!entry.state)
        return false;
    entry.text = std::string(text);
    if (isUserSlot(slot))
        entry.saveTime = secondsOf(m_clock.now());
    VARIANT_BOOL parsed = VARIANT_FALSE;
    throwIfFailed(entry.state->loadXML(Bstr::fromUtf8(text), &parsed));
    return parsed != VARIANT_FALSE;
}

int CSessionMOP::commandSlot(int commandId) {
    for (int first : kUserCommandRuns)
        if (commandId >= first && commandId < first + 12)
            return kFirstUserSlot + (commandId - first);
    if (commandId == kAlbumCommand)
        return 3;
    if (commandId == kMyListCommand)
        return 4;
    for (int id : kRecentCommands)
        if (commandId == id)
            return kRecentSlot;
    return 0;
}

bool CSessionMOP::getCommandState(int slot, std::string &caption, bool &enabled,
                                  bool &checked) const {
    enabled = getSlot(slot) != nullptr;
    checked = false;
    if (isUserSlot(slot)) {
        const std::time_t time = static_cast<std::time_t>(m_slots[slot - 1].saveTime);
        std::tm local{};
        char text[128] = {};
        if (::localtime_r(&time, &local) &&
            std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S に保存したセッション", &local))
            caption = text;
    }
    return true;
}
