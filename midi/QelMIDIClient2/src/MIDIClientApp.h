// CMIDIClientApp: the MIDI client's application object. It reads the command
// line, finds its folders through the data-folder object, lists the projects
// (the folders under "MidiClientData" in the data folder) and the MIDI
// inputs, and keeps the log switch through which every log line passes on
// its way to the dialog.
#pragma once

#include "Trove2.h"
#include "kivFile.h"

#include "kivcom/com.h"

#include <string>
#include <string_view>
#include <vector>

class CMIDIClientDlg;

class CMIDIClientApp {
  public:
    // Kinds of base folder for resolvePath.
    enum PathKind { AppFolder = 0, AppFolderToo = 1, DataFolder = 2 };

    CMIDIClientApp();
    ~CMIDIClientApp();
    CMIDIClientApp(const CMIDIClientApp &) = delete;
    CMIDIClientApp &operator=(const CMIDIClientApp &) = delete;

    // The start before the dialog: command line, data-folder object (a
    // missing data folder is made from "First Run", as the player does),
    // record database, folders, projects and MIDI inputs. The data-folder
    // object is "kivFile.DataFolderObject" for "KIV" and "Lumora" unless one
    // is given.
    void initInstance(const std::vector<std::string> &arguments,
                      kiv::com::ComPtr<IDataFolderObject> dataFolder = {});
    // Releases the record database and the data-folder object.
    void exitInstance();

    // Appends the line to the dialog's log unless the log is suppressed; a
    // line of 512 bytes or more (in the code page) keeps its first 511 bytes,
    // without splitting a character.
    void log(std::string_view text);
    void clearLog();
    void setLogSuppressed(bool suppressed) { m_logSuppressed = suppressed; }
    bool logSuppressed() const { return m_logSuppressed; }
    void setDialog(CMIDIClientDlg *dialog) { m_dialog = dialog; }

    // The relative path below the application folder (kinds 0 and 1) or the
    // data folder (kind 2); "http://" addresses unchanged.
    std::string resolvePath(std::string_view relative, int kind) const;

    const std::vector<std::string> &projects() const { return m_projects; }
    const std::string &projectsRoot() const { return m_projectsRoot; }
    const std::string &effectorSchemaFolder() const { return m_effectorSchemaFolder; }
    const std::vector<std::string> &midiInputs() const { return m_midiInputs; }
    bool connectAtStart() const { return m_connectAtStart; }
    bool portGiven() const { return m_portGiven; }
    int port() const { return m_port; }
    ITrove *database() const { return m_database.get(); }
    // What the start could not prepare, one line each, for the user.
    const std::vector<std::string> &startupProblems() const { return m_startupProblems; }

  private:
    std::vector<std::string> m_projects;
    std::string m_projectsRoot;
    std::string m_effectorSchemaFolder;
    std::vector<std::string> m_midiInputs;
    std::vector<std::string> m_startupProblems;
    bool m_logSuppressed = false;
    bool m_connectAtStart = false;
    bool m_portGiven = false;
    int m_port = 2000;
    kiv::com::ComPtr<IDataFolderObject> m_dataFolder;
    kiv::com::ComPtr<ITrove> m_database;
    CMIDIClientDlg *m_dialog = nullptr;
};
