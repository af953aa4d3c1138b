// listcontrolshot [--profile PROFILE.xml] [--key ID] [--rows N] [--limit-guide N]
//                 [--select R[,R...]] [--focus R] [--full-row] [--font-px N]
//                 [--size WxH] OUT.png
// Draws a playlist list control as the My List dialog would, with the custom
// colours of a profile, and writes its rows (the viewport: no header, no
// frame) to OUT.png: a way to check a profile's colours without the player.
// The profile is read with the application folder's profile scheme; the
// colours of key ID (281 to 284, default 282, the album rows) are applied,
// and the list is owner-drawn when they apply, as in the dialog. Rows are
// "Row r" under the columns "title" and "author" (150 pixels each).
// --size WxH is the size of the picture, the rows area (default 300x200); the
// list around it is made as much larger as its header and frame need.
// --focus R makes R the focused item, without selecting it, and gives the
// list the keyboard focus. Prints "row height H" and "custom colours on" or
// "custom colours off". Uses the registered record database and DOM modules.
//
// Exit status: 0 written, 1 the profile did not open or OUT could not be
// written, 2 usage.
#include "app/CustomColorManager.h"
#include "kivui/poolthreads.h"
#include "playlistui/PlayListCtrlEx.h"
#include "settings/SettingsStore.h"

#include "kivappdirs/appdirs.h"
#include "kivcom/com.h"
#include "kivshell/path.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
    std::string profile;
    int key = CCustomColorManager::AlbumListRow;
    int rows = 8;
    int limitGuide = 0;
    std::vector<int> selected;
    std::optional<int> focus;
    bool fullRow = false;
    int fontPx = 12;
    int width = 300;
    int height = 200;
    std::string out;
};

bool parseInt(std::string_view text, int &value, int low, int high) {
    int parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: listcontrolshot [--profile PROFILE.xml] [--key ID] [--rows N] "
                         "[--limit-guide N] [--select R[,R...]] [--focus R] [--full-row] "
                         "[--font-px N] [--size WxH] OUT.png\n"
                         "  --size WxH  the size of the picture of the rows, in pixels "
                         "(default 300x200)\n");
    return 2;
}

bool parse(const std::vector<std::string_view> &args, Options &options) {
    constexpr int kMaxRows = 32767;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        const std::string_view value = hasValue ? args[i + 1] : std::string_view();
        if (arg == "--full-row") {
            options.fullRow = true;
            continue;
        }
        if (arg.starts_with("--")) {
            if (!hasValue)
                return false;
            ++i;
            if (arg == "--profile") {
                options.profile = std::string(value);
            } else if (arg == "--key") {
                if (!parseInt(value, options.key, 0, 1 << 20))
                    return false;
            } else if (arg == "--rows") {
                if (!parseInt(value, options.rows, 0, kMaxRows))
                    return false;
            } else if (arg == "--limit-guide") {
                if (!parseInt(value, options.limitGuide, 0, kMaxRows))
                    return false;
            } else if (arg == "--select") {
                std::string_view rest = value;
                while (!rest.empty()) {
                    const std::size_t comma = rest.find(',');
                    int row = 0;
                    if (!parseInt(rest.substr(0, comma), row, 0, kMaxRows))
                        return false;
                    options.selected.push_back(row);
                    rest = comma == std::string_view::npos ? std::string_view()
                                                           : rest.substr(comma + 1);
                }
            } else if (arg == "--focus") {
                int row = 0;
                if (!parseInt(value, row, 0, kMaxRows))
                    return false;
                options.focus = row;
            } else if (arg == "--font-px") {
                if (!parseInt(value, options.fontPx, 1, 200))
                    return false;
            } else if (arg == "--size") {
                const std::size_t x = value.find('x');
                if (x == std::string_view::npos ||
                    !parseInt(value.substr(0, x), options.width, 1, 8192) ||
                    !parseInt(value.substr(x + 1), options.height, 1, 8192))
                    return false;
            } else {
                return false;
            }
            continue;
        }
        if (!options.out.empty())
            return false;
        options.out = std::string(arg);
    }
    return !options.out.empty();
}

// Applies the profile's colours; whether they apply. Sets `failure` when the
// profile itself does not open.
bool applyProfileColors(const Options &options, CPlayListCtrl &list, std::string &failure) {
    const std::string application = kiv::appdirs::applicationFolder();
    const auto inApplication = [&application](std::string_view relative) {
        return kiv::shell::combine(application, relative);
    };
    const std::string scheme = inApplication("Settings\\Server\\Profile_scheme.xml");
    CSettingsStore profile;
    if (!profile.open(scheme, options.profile)) {
        failure = options.profile + " did not open with " + scheme;
        return false;
    }
    CCustomColorManager colors(
        [&profile](std::string_view key) {
            std::string value;
            profile.getString(key, value);
            return value;
        },
        inApplication);
    return colors.applyColors(&list, options.key);
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parse(std::vector<std::string_view>(argv + 1, argv + argc), options))
        return usage();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kiv::ui::letPoolThreadsEndAtExit();
    QApplication application(argc, argv);

    CPlayListCtrlEx list;
    QFont font = list.font();
    font.setPixelSize(options.fontPx);
    list.setFont(font);
    list.resize(options.width, options.height);
    list.insertColumn(0, "title", 150);
    list.insertColumn(1, "author", 150);
    for (int r = 0; r < options.rows; ++r)
        list.insertItem(r, QString("Row %1").arg(r));

    bool custom = false;
    if (!options.profile.empty()) {
        CoInitialize(nullptr);
        std::string failure;
        try {
            custom = applyProfileColors(options, list, failure);
        } catch (const kiv::com::ComError &e) {
            failure = std::string(e.what()) + " (" + kiv::com::formatHresult(e.hr()) + ")";
        }
        CoUninitialize();
        if (!failure.empty()) {
            std::fprintf(stderr, "listcontrolshot: %s\n", failure.c_str());
            return 1;
        }
    }
    if (custom)
        list.modifyStyle(0, CPlayListCtrl::LVS_OWNERDRAWFIXED);
    if (options.fullRow)
        list.setExtendedStyle(CPlayListCtrl::LVS_EX_FULLROWSELECT);
    list.setLimitGuide(options.limitGuide);
    for (int row : options.selected)
        list.setItemState(row, playlistui::LVIS_SELECTED, playlistui::LVIS_SELECTED);
    // Without --focus no item shows a focus frame: the list never takes the
    // keyboard focus, which would make its first item the focused one.
    if (options.focus)
        list.setItemState(*options.focus, playlistui::LVIS_FOCUSED, playlistui::LVIS_FOCUSED);
    else
        list.setFocusPolicy(Qt::NoFocus);

    list.show();
    if (options.focus) {
        list.activateWindow();
        QElapsedTimer waited;
        waited.start();
        while (!list.isActiveWindow() && waited.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        list.setFocus(Qt::OtherFocusReason);
    }
    QApplication::processEvents();
    // The header and the frame take their room from the list's size; the
    // list grows by it, again when a scroll bar came or went with the change.
    const QSize wanted(options.width, options.height);
    for (int tries = 0; tries < 3 && list.viewport()->size() != wanted; ++tries) {
        list.resize(list.size() + wanted - list.viewport()->size());
        QApplication::processEvents();
    }

    const QImage image = list.viewport()->grab().toImage();
    if (image.size() != wanted) {
        std::fprintf(stderr, "listcontrolshot: the rows take %dx%d pixels, not %dx%d\n",
                     image.width(), image.height(), options.width, options.height);
        return 1;
    }
    if (!image.save(QString::fromStdString(options.out), "PNG")) {
        std::fprintf(stderr, "listcontrolshot: %s could not be written\n", options.out.c_str());
        return 1;
    }
    const int rowHeight = list.getItemCount() > 0
                              ? list.visualRect(list.model()->index(0, 0)).height()
                              : list.getRowHeight();
    std::printf("row height %d\ncustom colours %s\n", rowHeight, custom ? "on" : "off");
    return 0;
}
