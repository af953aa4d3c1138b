// What the MIDI client's tests share: the registry and Qt application of the
// whole run, a data-folder object over folders of the test's own, an
// in-memory window, effector files, and a client world that puts them
// together.
#pragma once

#include "MIDIClientApp.h"
#include "MIDIClientDlg.h"
#include "MIDIClientView.h"

#include "kivFile.h"
#include "kivcom/object.h"
#include "kivtest/files.h"
#include "kivtest/scopedenv.h"
#include "kivui/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace midiclienttest {

namespace fs = std::filesystem;
using kiv::com::Bstr;
using kiv::com::ComPtr;

// The installed application folder of the build (bin's parent).
fs::path installedAppFolder();

// The data-folder object of a test: the build's application folder and a
// data folder of the test's choosing.
class FakeDataFolder final : public kiv::com::ComObject<FakeDataFolder, IDataFolderObject> {
  public:
    FakeDataFolder(std::string app, std::string data)
        : m_app(std::move(app)), m_data(std::move(data)) {}
    HRESULT initialize(LONG, BSTR, BSTR, VARIANT_BOOL *result) override {
        *result = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT isFolderExists(VARIANT_BOOL *result) override {
        *result = kiv::com::toVariantBool(fs::exists(m_data));
        return S_OK;
    }
    HRESULT buildFolder(BSTR, VARIANT_BOOL *result) override {
        *result = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT getPath(PathType type, BSTR *result) override {
        *result = Bstr::fromUtf8(type == ptData ? m_data : m_app).detach();
        return S_OK;
    }

  private:
    std::string m_app;
    std::string m_data;
};

// The window in memory: controls are plain values, the monitor is the fake
// one below or whatever the test sets.
class FakeView : public IMIDIClientView {
  public:
    MIDIClientControls controls() const override { return values; }
    void setControls(const MIDIClientControls &c) override { values = c; }
    void setProjectItems(const std::vector<std::string> &names) override {
        projectItems = names;
        projectIndex = -1;
    }
    void setProjectSelection(int index) override {
        projectIndex = index >= 0 && index < int(projectItems.size()) ? index : -1;
    }
    int projectSelection() const override { return projectIndex; }
    std::string projectText() const override {
        return projectIndex >= 0 ? projectItems[std::size_t(projectIndex)] : "";
    }
    void setMidiInputItems(const std::vector<std::string> &names) override { midiItems = names; }
    void setMidiPortEnabled(bool enabled) override { midiPortEnabled = enabled; }
    void setConnectText(const std::string &text) override { connectText = text; }
    void setStartText(const std::string &text) override { startButton = text; }
    std::string startText() const override { return startButton; }
    void setStartEnabled(bool enabled) override { startEnabled = enabled; }
    void setIntervalEnabled(bool enabled) override { intervalEnabled = enabled; }
    void showLog(const std::deque<std::string> &lines) override {
        log.assign(lines.begin(), lines.end());
        selected = log.empty() ? -1 : int(log.size()) - 1;
    }
    std::optional<std::string> selectedLogLine() const override {
        if (selected < 0)
            return std::nullopt;
        return log[std::size_t(selected)];
    }
    bool copyToClipboard(const std::string &text) override {
        clipboard = text;
        return true;
    }
    void showMessage(const std::string &text) override { messages.push_back(text); }
    bool openMidiIn(int device) override {
        calls.push_back("open " + std::to_string(device));
        return openAnswer;
    }
    bool startMidiIn() override {
        calls.push_back("start");
        return true;
    }
    bool closeMidiIn() override {
        calls.push_back("close");
        return closeAnswer;
    }

    MIDIClientControls values;
    std::vector<std::string> projectItems;
    int projectIndex = -1;
    std::vector<std::string> midiItems;
    bool midiPortEnabled = true;
    bool startEnabled = true;
    bool intervalEnabled = true;
    std::string connectText;
    std::string startButton;
    std::vector<std::string> log;
    int selected = -1;
    std::string clipboard;
    std::vector<std::string> messages;
    std::vector<std::string> calls;
    bool openAnswer = true;
    bool closeAnswer = true;
};

// An effector file of `effectors` (the inner records).
std::string effectorFile(const std::string &effectors);
// A note or control effector whose value table has a direct stream per
// range end: {{"0", "<mop>..</mop>"}, {"127", ...}}.
std::string effector(const std::string &type, const std::string &entryName,
                     const std::vector<std::pair<std::string, std::string>> &streams);

// One client on folders of its own: the data folder holds the projects and
// the settings files the test writes; the application folder is the build's.
class ClientWorld {
  public:
    ClientWorld();
    ~ClientWorld();

    // A data folder as the player leaves it, without settings files.
    fs::path dataFolder() const { return m_root.path() / "data"; }
    fs::path projectFolder(const std::string &name) const {
        return dataFolder() / "MidiClientData" / name;
    }
    void writeProject(const std::string &name, const std::string &fileName,
                      const std::string &content);
    void writeProfile(const std::string &elements);
    void writeOptions(const std::string &elements);
    fs::path optionFile() const { return dataFolder() / "Settings" / "MIDIClient" / "Option.xml"; }

    // Starts the application object and the dialog over the folders.
    void start(const std::vector<std::string> &arguments = {});
    // The dialog's close.
    void close();

    CMIDIClientApp app;
    FakeView view;
    std::unique_ptr<CMIDIClientDlg> dialog;

  private:
    kiv::test::TempFolder m_root;
    kiv::test::ScopedEnv m_backend{"KIV_MIDI_BACKEND", "fake:2"};
};

} // namespace midiclienttest
