// The page template manager: builds the player's pages from template
// projects. At start-up it reads the template environment (named values, some
// of them taken from the running player and written back when they changed),
// reads the template projects ("*.tp") of the pages folder's and the script
// folder's template folders, and expands every listed page source through
// kivXML.MultiText into its output file, each environment marker answered
// from the environment. It also keeps the movie-import templates (file
// extension to template folder) and hands out movie page builders.
//
// Names read from a template project stay inside their folders: a record
// whose output or source would leave them is skipped and logged.
#pragma once

#include "templates/MoviePageBuilder.h"
#include "templates/PageFolderInterface.h"

#include "Trove2.h"
#include "kivcom/comptr.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CPageTemplateContextInterface;
class MultiTextRun;
class PageSourceReader;

class CPageTemplateManager {
  public:
    // Without `pages` only the script folder's projects are read and the
    // page values of the environment are bare "file://".
    CPageTemplateManager(std::unique_ptr<CPageTemplateContextInterface> context,
                         std::unique_ptr<CPageFolderInterface> pages);
    virtual ~CPageTemplateManager();
    CPageTemplateManager(const CPageTemplateManager &) = delete;
    CPageTemplateManager &operator=(const CPageTemplateManager &) = delete;

    // Loads and builds the environment, reads both template folders'
    // projects, generates the pages and loads the movie-import templates.
    // False when a step the rest depends on failed; what was built stays.
    // Raises kiv::com::ComError when the MultiText sink cannot be made or
    // connected, or a record database call fails.
    bool initialize();
    // Drops the environment's record set.
    void release();
    // A builder for a movie of the extension (with its dot, compared
    // exactly); none when no template folder is known for it.
    std::unique_ptr<CMoviePageBuilder> createMoviePageBuilder(std::string_view extension);
    // Fills the environment from its records, writing changed values back.
    bool buildEnvironment();
    // Builds every listed page.
    bool generatePages();
    bool findEnvironment(std::string_view name, std::string &value) const;

    // The pages to build, (output, source), in the order they were found.
    const std::vector<std::pair<std::string, std::string>> &pages() const { return m_pages; }

  private:
    bool loadEnvironment();
    void clearPages();
    bool loadTemplateProjects(const std::string &outputFolder, const std::string &templateFolder);
    void loadTemplateProject(const std::string &schemePath, const std::string &projectPath,
                             const std::string &outputFolder, const std::string &templateFolder);
    bool loadMovieImportTemplates();
    void generatePage(MultiTextRun &run, const PageSourceReader &sources, const std::string &output,
                      const std::string &source);
    std::string resourceValue(std::string_view key);
    std::string pageUrl(int command) const;
    void log(int level, std::string_view text);

    std::unique_ptr<CPageTemplateContextInterface> m_ownContext;
    CPageTemplateContextInterface &m_context;
    std::unique_ptr<CPageFolderInterface> m_pageFolders;
    kiv::com::ComPtr<IKWBRecordSet> m_environmentRecordSet;
    std::map<std::string, std::string, std::less<>> m_environment;
    std::vector<std::pair<std::string, std::string>> m_pages;
    std::map<std::string, std::string, std::less<>> m_movieImportTemplates;
};
