// The movie page builder over one page template and its link files.
#pragma once

#include "templates/MoviePageBuilder.h"

class CMoviePageBuilderImpl : public CMoviePageBuilder {
  public:
    CMoviePageBuilderImpl(TemplateFile templateFile, std::vector<TemplateFile> linkFiles,
                          CMoviePageBuilderFactory::Log log)
        : m_templateFile(std::move(templateFile)), m_linkFiles(std::move(linkFiles)),
          m_log(std::move(log)) {}

    bool build(const std::string &pagePath, const std::string &moviePath) override;

  private:
    enum class Expansion {
        Written,
        NotLoaded,  // the template is no XML document MultiText can expand
        NotWritten, // the target could not be written
        Failed,     // a copy failed, the file kind is unknown or MultiText is missing
    };
    Expansion expandFile(const TemplateFile &file, const std::string &target,
                         const std::string &pageName, const std::string &movieFileName);
    void log(int level, const std::string &text) const;

    TemplateFile m_templateFile;
    std::vector<TemplateFile> m_linkFiles;
    CMoviePageBuilderFactory::Log m_log;
};
