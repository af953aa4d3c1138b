// The built player as a new user meets it: a copy of its application folder
// whose first run asks for ports 0, started on a data home and a runtime
// folder of its own, offscreen, telling its ports on its first line.
#pragma once

#include "kivtest/files.h"

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace kiv::test {

// Copies the program and the "Settings" and "First Run" folders of the
// application folder `installed` to `app`; the first run there asks for
// ports 0 and no start-up check. The program's path.
inline std::filesystem::path copyPlayerApp(const std::filesystem::path &installed,
                                           const std::filesystem::path &app) {
    namespace fs = std::filesystem;
    fs::create_directories(app / "bin");
    const fs::path program = app / "bin" / "LumoraPlayer2";
    fs::copy_file(installed / "bin" / "LumoraPlayer2", program);
    fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
    for (const char *folder : {"Settings", "First Run"})
        fs::copy(installed / folder, app / folder, fs::copy_options::recursive);
    writeFile(app / "First Run" / "Settings" / "Server" / "Option.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option>\n"
              "  <SERVER_PORT>0</SERVER_PORT>\n"
              "  <REPOSITORY_SERVER_PORT>0</REPOSITORY_SERVER_PORT>\n"
              "  <STARTUP_INFO_CHECK>False</STARTUP_INFO_CHECK>\n</Option>\n");
    return program;
}

// Adds `elements` at the end of the profile the first run of the application
// folder `app` copies, so the player starts with them.
inline void addToFirstRunProfile(const std::filesystem::path &app, const std::string &elements) {
    const std::filesystem::path profile =
        app / "First Run" / "Settings" / "Profiles" / "Default.xml";
    std::string text = readFile(profile);
    // A key the profile has already takes the new value.
    for (std::size_t open = elements.find('<'); open != std::string::npos;
         open = elements.find('<', open + 1)) {
        const std::size_t close = elements.find('>', open);
        if (close == std::string::npos || elements[open + 1] == '/')
            continue;
        const std::string name = elements.substr(open + 1, close - open - 1);
        const std::size_t at = text.find("<" + name + ">");
        const std::size_t end = at == std::string::npos ? at : text.find("</" + name + ">", at);
        if (end != std::string::npos)
            text.erase(at, end + name.size() + 3 - at);
    }
    text.replace(text.rfind("</Profile>"), 10, elements + "</Profile>");
    writeFile(profile, text);
}

// The settings that run the player on the data home `dataHome` and the
// runtime folder `runtime`, made here (the latter for the owner only),
// offscreen; the first run's thumbnails come from the renderer's test
// double, not from a Flash runtime.
inline std::vector<std::string> playerEnvironment(const std::filesystem::path &dataHome,
                                                  const std::filesystem::path &runtime) {
    namespace fs = std::filesystem;
    fs::create_directories(dataHome);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    return {"XDG_DATA_HOME=" + dataHome.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
            "QT_QPA_PLATFORM=offscreen", "KIV_FLASH_RENDERER=fake"};
}

// The ports the player's listening line tells; 0 and 0 for any other line.
struct PlayerPorts {
    int vj = 0;
    int repository = 0;
};

inline PlayerPorts playerPorts(const std::string &line) {
    static const std::regex pattern(
        R"(LumoraPlayer2 listening: VJ port (\d+), repository port (\d+))");
    std::smatch match;
    if (!std::regex_match(line, match, pattern))
        return {};
    return {std::stoi(match[1]), std::stoi(match[2])};
}

// The load of row 0 of an album book of the on-air contents.
inline std::string onAirLoad(const std::string &book) {
    return "<mop><load context=\"OnAirContents\"><targets>"
           "<target type=\"key\">OnAirContents</target><target type=\"key\">path</target>"
           "<target type=\"key\">" +
           book +
           "</target><target type=\"key\">parameter</target>"
           "<target type=\"Index\">0</target></targets>"
           "<parameters><parameter>0</parameter></parameters></load></mop>";
}

// An on-air contents book of one row naming `file`.
inline std::string onAirBook(const std::string &file) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<playListBook>
  <attributes>
    <attribute><key>type</key><value>OnAirContents</value></attribute>
    <attribute><key>title</key><value>Show</value></attribute>
  </attributes>
  <rows>
    <row>
      <param><key>title</key><value>Second</value></param>
      <param><key>filename</key><value>)" +
           file + R"(</value></param>
      <param><key>author</key></param>
      <param><key>genre</key></param>
      <param><key>creationDate</key></param>
      <param><key>type</key></param>
      <param><key>path</key></param>
      <param><key>thumbnailFile</key></param>
      <param><key>thumbnailFileFrame</key><value>0</value></param>
      <param><key>thumbnailJPGPath</key></param>
      <param><key>thumbnailDIBPath</key></param>
    </row>
  </rows>
</playListBook>
)";
}

} // namespace kiv::test
