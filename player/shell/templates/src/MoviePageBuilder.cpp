/*
 * Creates movie page builders after checking their input files. createBuilder() turns a template
 * path and a link folder into a list of files, each marked as template or plain file, and passes
 * it to createBuilderFromFiles(), which makes the existence checks and constructs the builder. The
 * public factory forwards both calls to m_impl, an object of a class derived from the factory
 * itself. A null result means that no builder can be made from these inputs.
 */
#include "templates/MoviePageBuilder.h"

#include "MoviePageBuilderImpl.h"

#include "kivshell/folder.h"
#include "kivshell/path.h"

#include <filesystem>

namespace {

// The error_code overload reports a failed query as false instead of throwing.
bool exists(const std::string &path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

class CMoviePageBuilderFactoryImpl : public CMoviePageBuilderFactory {
  public:
    // The NoImplementation constructor leaves the base without an m_impl of its own. The
    // constructor taking a Log would create another implementation object here, and so on without
    // end.
    explicit CMoviePageBuilderFactoryImpl(Log log)
        : CMoviePageBuilderFactory(NoImplementation{}), m_log(std::move(log)) {}

    std::unique_ptr<CMoviePageBuilder> createBuilder(const std::string &templatePath,
                                                     const std::string &linkFolder,
                                                     const std::string &templateExtension) override;
    std::unique_ptr<CMoviePageBuilder>
    createBuilderFromFiles(const TemplateFile &templateFile,
                           const std::vector<TemplateFile> &linkFiles) override;

  private:
    Log m_log;
};

std::unique_ptr<CMoviePageBuilder>
CMoviePageBuilderFactoryImpl::createBuilder(const std::string &templatePath,
                                            const std::string &linkFolder,
                                            const std::string &templateExtension) {
    if (templatePath.empty() || linkFolder.empty() || templateExtension.empty())
        return nullptr;
    // The mark is 1 for a file to expand and 0 for one to copy byte for byte. With
    // templateExtension ".tt", "template.tt" gets 1 and "style.css" gets 0.
    const TemplateFile templateFile{
        templatePath, kiv::shell::extension(templatePath) == templateExtension ? 1 : 0};
    std::vector<TemplateFile> linkFiles;
    for (const std::string &name :
         kiv::shell::listFolder(linkFolder, kiv::shell::FolderEntries::Files)) {
        linkFiles.push_back({kiv::shell::combine(linkFolder, name),
                             kiv::shell::extension(name) == templateExtension ? 1 : 0});
    }
    return createBuilderFromFiles(templateFile, linkFiles);
}

std::unique_ptr<CMoviePageBuilder>
CMoviePageBuilderFactoryImpl::createBuilderFromFiles(const TemplateFile &templateFile,
                                                     const std::vector<TemplateFile> &linkFiles) {
    if (templateFile.path.empty() || !exists(templateFile.path))
        return nullptr;
    // One missing link file refuses the whole builder. An empty list passes, so a template without
    // link files is fine.
    for (const TemplateFile &link : linkFiles) {
        if (!exists(link.path))
            return nullptr;
    }
    return std::make_unique<CMoviePageBuilderImpl>(templateFile, linkFiles, m_log);
}

CMoviePageBuilderFactory::CMoviePageBuilderFactory(Log log)
    : m_impl(std::make_unique<CMoviePageBuilderFactoryImpl>(std::move(log))) {}

CMoviePageBuilderFactory::CMoviePageBuilderFactory(NoImplementation) {}

CMoviePageBuilderFactory::~CMoviePageBuilderFactory() = default;

std::unique_ptr<CMoviePageBuilder>
CMoviePageBuilderFactory::createBuilder(const std::string &templatePath,
                                        const std::string &linkFolder,
                                        const std::string &templateExtension) {
    return m_impl->createBuilder(templatePath, linkFolder, templateExtension);
}

std::unique_ptr<CMoviePageBuilder>
CMoviePageBuilderFactory::createBuilderFromFiles(const TemplateFile &templateFile,
                                                 const std::vector<TemplateFile> &linkFiles) {
    return m_impl->createBuilderFromFiles(templateFile, linkFiles);
}
