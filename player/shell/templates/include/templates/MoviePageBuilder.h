// Movie pages: when on-air contents are imported, a movie file can get an
// HTML page that shows it. A builder holds a page template and the files of a
// link folder; `build` writes the page, makes the page's companion folder
// ("<page base name>.files" beside it,
// the name the page refers to), copies the movie into it and copies
// or expands every link file there. Template files are XML documents whose
// element text kivXML.MultiText expands; their environment markers may ask
// for MOVIEFILENAME and PAGENAME.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TemplateFile {
    std::string path;
    // 1: a template to expand, 0: a file copied as it is; anything else fails.
    int isTemplate = 0;
};

class CMoviePageBuilder {
  public:
    virtual ~CMoviePageBuilder() = default;
    // Writes the page at `pagePath` for the movie at `moviePath`. False when
    // either is empty, the movie does not exist, the page template cannot be
    // expanded, the companion folder cannot be made or a link file fails.
    // Raises kiv::com::ComError when a MultiText sink cannot be made or
    // connected.
    virtual bool build(const std::string &pagePath, const std::string &moviePath) = 0;
};

class CMoviePageBuilderFactoryImpl;

class CMoviePageBuilderFactory {
  public:
    // Where builders report what they skipped: a level (0 trace to 5 fatal)
    // and a text.
    using Log = std::function<void(int level, std::string_view text)>;

    explicit CMoviePageBuilderFactory(Log log = {});
    virtual ~CMoviePageBuilderFactory();
    CMoviePageBuilderFactory(const CMoviePageBuilderFactory &) = delete;
    CMoviePageBuilderFactory &operator=(const CMoviePageBuilderFactory &) = delete;

    // A builder over the template file and every file of the link folder (in
    // listing order; none when the folder does not exist); a file is a
    // template when its extension is exactly `templateExtension`. None when
    // any argument is empty or a file is missing.
    virtual std::unique_ptr<CMoviePageBuilder> createBuilder(const std::string &templatePath,
                                                             const std::string &linkFolder,
                                                             const std::string &templateExtension);
    // None when the template path is empty or missing, or a link file is missing.
    virtual std::unique_ptr<CMoviePageBuilder>
    createBuilderFromFiles(const TemplateFile &templateFile,
                           const std::vector<TemplateFile> &linkFiles);

  protected:
    // The implementation is a factory itself and must not make another one.
    struct NoImplementation {};
    explicit CMoviePageBuilderFactory(NoImplementation);

  private:
    std::unique_ptr<CMoviePageBuilderFactoryImpl> m_impl;
};
