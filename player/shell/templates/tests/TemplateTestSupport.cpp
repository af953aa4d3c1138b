/*
 * Prepares and inspects the data folder for the page template tests. start writes and loads the
 * settings and makes the database; the write functions lay out the environment, projects and
 * sources; makeManager joins a logging context and the page folders into a manager. That context
 * holds a reference to the fixture's log, so a manager must not outlive the fixture.
 */
#include "TemplateTestSupport.h"

#include "pages/PageManager.h"

#include "kivshell/path.h"
#include "kivtext/values.h"

#include <iostream>

namespace lumoratest {

std::string RecordingTemplateContext::resolvePath(std::string_view path, int kind) const {
    // Only paths of kind 0 move to the substitute folder; other kinds, or an empty folder name,
    // resolve as in the base class.
    if (kind == 0 && !m_appFolder.empty())
        return kiv::shell::combine(m_appFolder, kiv::shell::toSlashes(path));
    return CAppPageTemplateContext::resolvePath(path, kind);
}

PageTemplateFixture::~PageTemplateFixture() {
    if (HasFailure()) {
        for (const std::string &line : log)
            std::cerr << "log: " << line << '\n';
    }
}

void PageTemplateFixture::start(std::string_view profileElements, std::string_view optionElements) {
    writeSettings(profileElements, optionElements);
    app->loadSettings();
    // ASSERT_TRUE works only in a function returning void, and on failure it leaves start, not the
    // test that called it.
    ASSERT_TRUE(app->createDatabase());
}

std::unique_ptr<CPageTemplateManager>
PageTemplateFixture::makeManager(const std::string &appFolder) {
    // A second manager in the same test reuses the page manager made for the first.
    if (!app->getPageManager())
        app->createPageManagers();
    return std::make_unique<CPageTemplateManager>(
        std::make_unique<RecordingTemplateContext>(*app, log, appFolder),
        std::make_unique<CPageManagerFolders>(*app->getPageManager()));
}

void PageTemplateFixture::writeEnvironment(const std::vector<EnvironmentRecord> &records) const {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TemplateEnvironment>\n"
                      "  <ENVIRONMENTS>\n";
    for (const EnvironmentRecord &r : records) {
        // Escaped here because the fields are plain text; writeSource inserts its argument raw,
        // since that is markup.
        xml += "    <ENVIRONMENT><KEY>" + kiv::text::escapeXml(r.key) + "</KEY><VALUE>" +
               kiv::text::escapeXml(r.value) + "</VALUE><TYPE>" + kiv::text::escapeXml(r.type) +
               "</TYPE><ALIAS>" + kiv::text::escapeXml(r.alias) + "</ALIAS></ENVIRONMENT>\n";
    }
    xml += "  </ENVIRONMENTS>\n</TemplateEnvironment>\n";
    writeData("Settings/PageTemplate/TemplateEnvironment.xml", xml);
}

void PageTemplateFixture::writeProject(
    const std::string &relative,
    const std::vector<std::pair<std::string, std::string>> &pages) const {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TemplateProject><PAGES>";
    for (const auto &[output, source] : pages) {
        xml += "<PAGE><OUTPUT>" + kiv::text::escapeXml(output) + "</OUTPUT><SOURCE>" +
               kiv::text::escapeXml(source) + "</SOURCE></PAGE>";
    }
    xml += "</PAGES></TemplateProject>\n";
    writeData(relative, xml);
}

void PageTemplateFixture::writeSource(const std::string &relative, std::string_view source) const {
    writeData(relative, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Template>" +
                            std::string(source) + "</Template>\n");
}

std::string PageTemplateFixture::readData(const std::string &relative) const {
    return kiv::test::readFile(dataFolder() / relative);
}

bool PageTemplateFixture::logged(std::initializer_list<std::string_view> parts) const {
    for (const std::string &line : log) {
        // The parts must meet in one line, in whatever order; parts spread over several lines
        // don't count.
        bool all = true;
        for (std::string_view part : parts)
            all = all && line.find(part) != std::string::npos;
        if (all)
            return true;
    }
    return false;
}

} // namespace lumoratest
