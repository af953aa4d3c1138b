// Stepwright [TARGET]: raises BUILD_INFO_BUILD_STEPPING of a build-information
// file by 2 and saves it, so that installed data folders take the files of
// the next release. Lines go out in the locale's character set, one at a time.
//
// Exit status: 0 written, 2 target missing, 3 target read-only, 4 scheme
// missing, 5 target not a build-information file, 6 step failed (no number
// in the file, or the save failed). A release script must be able to tell a
// failed step from a done one.
#include "StepwrightCommandLineInfo.h"
#include "kivappdirs/appdirs.h"
#include "kivcom/com.h"
#include "kivtext/console.h"
#include "settings/BuildInfoReader.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

enum ExitCode {
    Written = 0,
    TargetMissing = 2,
    TargetReadOnly = 3,
    SchemeMissing = 4,
    LoadFailed = 5,
    StepFailed = 6,
};

constexpr const char *SchemeFile = "/Settings/Server/buildInfo_scheme.xml";
constexpr const char *StepKey = "BUILD_INFO_BUILD_STEPPING";

void printLine(std::string_view utf8) {
    const std::string bytes = kiv::text::toConsoleText(utf8);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Windows' read-only attribute: no write bit for anyone. The permission bits
// are asked, not access(), so the answer is the same when run as root.
bool isReadOnly(const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

// Whether the target holds a number at all. The reader takes an absent or
// empty element for the number 0, but a file that never had a number must not
// be given one.
bool holdsNumber(const std::string &scheme, const std::string &target) {
    CSettingsStore store;
    std::string value;
    return store.open(scheme, target) && store.getString(StepKey, value) && !value.empty();
}

int stepTarget(const CStepwrightCommandLineInfo &commandLine) {
    const std::string &target = commandLine.m_strFileName;
    std::error_code ec;
    if (target.empty() || !std::filesystem::exists(target, ec)) {
        printLine("ファイル " + target + "が見つかりません.");
        return TargetMissing;
    }
    if (isReadOnly(target)) {
        printLine("ファイル " + target + "に書き込みできません.");
        return TargetReadOnly;
    }

    const std::string scheme = kiv::appdirs::applicationFolder() + SchemeFile;
    CBuildInfoReader reader;
    bool opened = false;
    try {
        opened = reader.open(scheme, 0, StepKey);
    } catch (const kiv::com::ComError &) {
        // The record store refuses a scheme it cannot read outright.
    }
    if (!opened) {
        printLine("スキーマファイル" + scheme + "が見つかりません.");
        return SchemeMissing;
    }

    bool loaded = false;
    try {
        loaded = reader.setFiles(target);
    } catch (const kiv::com::ComError &) {
    }
    if (!loaded) {
        printLine("ファイル " + target + "のロードに失敗しました.");
        return LoadFailed;
    }

    bool stepped = false;
    try {
        stepped = holdsNumber(scheme, target) && reader.step(commandLine.m_stepMode);
    } catch (const kiv::com::ComError &) {
    }
    if (!stepped)
        return StepFailed;
    printLine("書き込み完了");
    return Written;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);

    CoInitialize(nullptr);
    CStepwrightCommandLineInfo commandLine;
    commandLine.parse(std::vector<std::string>(argv + 1, argv + argc));
    printLine("Stepwright:開始");
    const int status = stepTarget(commandLine);
    printLine("Stepwright:終了");
    CoUninitialize();
    return status;
}
