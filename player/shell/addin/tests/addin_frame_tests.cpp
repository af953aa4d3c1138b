// The add-in commands in the main frame: the ids they claim, their menu
// state and the menu items of unused ids taken out.
#include "addin/AddInCommandTarget.h"
#include "addin/AddInHostInterface.h"
#include "addin/ProcessCommandManager.h"
#include "frame/CommandUI.h"
#include "pages/MenuTree.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Holds one add-in list and answers any other profile string with an empty text. The shortcut flag
// is on, which is why the menu text expected below ends in an access key.
class ProfileHost : public CAddInHostInterface {
  public:
    explicit ProfileHost(std::string list) : m_list(std::move(list)) {}
    std::string getProfileString(std::string_view key) const override {
        return key == "ADDIN_COMMAND_PROGRAMS" ? m_list : std::string();
    }
    bool getProfileBool(std::string_view key) const override {
        return key == "ADDIN_AUTO_SHORTCUT";
    }
    // Turns backslashes into slashes before testing for an absolute path, so the tool path from
    // record() passes through unchanged.
    std::string resolvePath(std::string_view path, int) const override {
        std::string relative(path);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return relative.starts_with('/') ? relative
                                         : std::string(KIV_SOURCE_DIR) + "/app/" + relative;
    }
    bool getOptionString(std::string_view, std::string &) const override { return false; }
    void saveCaptureChoice() override {}
    void writeLog(int, std::string_view) override {}

  private:
    std::string m_list;
};

// Builds a plain add-in record without an updater, using the name as caption too. The path points
// at a real program because the manager refuses a record whose executable is missing.
std::string record(const char *name, const char *permission) {
    const std::string tool = (std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                              "process-programs" / "kivproc_argv")
                                 .string();
    return std::string("<PROCESS><PROCESS_ACCESS_PERMISSION>") + permission +
           "</PROCESS_ACCESS_PERMISSION><PROCESS_PATH>" + tool +
           "</PROCESS_PATH><PROCESS_PARAMETERS><PARAMETERS/></PROCESS_PARAMETERS>"
           "<PROCESS_WINDOW_CLOSE_TIME_OUT>200</PROCESS_WINDOW_CLOSE_TIME_OUT>"
           "<PROCESS_THREAD_CLOSE_TIME_OUT>200</PROCESS_THREAD_CLOSE_TIME_OUT>"
           "<PROCESS_WINDOW_CLOSE_REGIST_MESSAGE/><PROCESS_CAPTION>" +
           name + "</PROCESS_CAPTION><PROCESS_COMMAND_NAME>" + name +
           "</PROCESS_COMMAND_NAME><COMMAND_UPDATER_USING>False</COMMAND_UPDATER_USING>"
           "<COMMAND_UPDATER_TYPE>once</COMMAND_UPDATER_TYPE></PROCESS>";
}

TEST(AddInFrame, UnusedIdsLeaveTheMenuAndOnlyUsedOnesAreClaimed) {
    ProfileHost host("<ADDIN_COMMAND_PROGRAMS><PROCESSES>" + record("One", "True") +
                     record("Off", "False") + record("Three", "True") +
                     "</PROCESSES></ADDIN_COMMAND_PROGRAMS>");
    CProcessCommandManager manager(host);
    // The end of the range is exclusive: 32888 to 32897 are the ten usable ids. The three records
    // take 32888, 32889 and 32890, the switched-off one keeping its place.
    manager.initialize(32888, 32898);
    std::unique_ptr<CAddInCommandTarget> target = CAddInCommandTarget::create(&manager);
    ASSERT_TRUE(target);
    EXPECT_FALSE(CAddInCommandTarget::create(nullptr));

    CMenuTree menu;
    CMenuTree &addIns = menu.popup("アドイン(&A)");
    for (int id = 32888; id <= 32897; ++id)
        addIns.item(id, "アドイン" + std::to_string(id - 32887));
    addIns.separator().item(57665, "終了");
    // Repeats an unused and a used id one level down, to show that pruning descends into submenus.
    addIns.popup("more").item(32889, "again").item(32890, "kept");
    target->pruneMenu(menu.at(0).submenu);
    std::vector<int> left;
    for (int i = 0; i < addIns.getMenuItemCount(); ++i)
        left.push_back(addIns.at(i).id);
    // What remains is One, Three, the separator, the exit item and the popup; separator and popup
    // report id 0. Items 32889 and 32891 to 32897 are gone, and 57665 stays because it lies
    // outside the add-in range.
    EXPECT_EQ(left, (std::vector<int>{32888, 32890, 0, 57665, 0}));
    const CMenuTree &more = addIns.at(4).submenu;
    ASSERT_EQ(more.getMenuItemCount(), 1);
    EXPECT_EQ(more.at(0).id, 32890);

    CCommandUI used(32890);
    EXPECT_TRUE(target->onUpdateCmdUI(used));
    // The digit comes from the record's position, not from a count of the used ones: 32890 is the
    // third id, so it shows 3 although only two add-ins remain.
    EXPECT_EQ(used.getText(), std::optional<std::string>("Three (&3)"));
    EXPECT_TRUE(used.isEnabled());
    EXPECT_FALSE(used.isChecked());
    CCommandUI unused(32889);
    EXPECT_FALSE(target->onUpdateCmdUI(unused));
    CCommandUI other(57665);
    EXPECT_FALSE(target->onUpdateCmdUI(other));
    // False tells the caller that the command was not taken, both for an unused id inside the
    // range and for an id outside it.
    EXPECT_FALSE(target->onCommand(32889));
    EXPECT_FALSE(target->onCommand(57665));
}

} // namespace
