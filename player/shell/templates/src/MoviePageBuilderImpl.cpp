/*
 * Builds one movie page: the page itself, a companion folder beside it, and in that folder the
 * movie and the link files. build() sends the page template and then each link file through
 * expandFile(), which either copies the file or loads it as XML and expands it with MultiText. The
 * sink connected for the expansion answers with the movie's file name and the page name. The
 * Expansion result lets build() tell a link file it can skip from a failure that ends the build.
 */
#include "MoviePageBuilderImpl.h"

#include "TemplateExpansion.h"
#include "TemplateSinks.h"

#include "kivshell/atomicfile.h"
#include "kivshell/path.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

constexpr const char *CompanionFolderSuffix = ".files";
constexpr const char *ExpandedExtension = ".html";

bool exists(const std::string &path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A link file copied over an older copy: the target holds the old bytes or
// the new, never half of them.
bool copyReplacing(const std::string &from, const std::string &to) {
    // Binary mode on reading keeps line ends and other bytes of images or scripts unchanged in the
    // copy.
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return false;
    return kiv::shell::saveFileAtomically(to, bytes);
}

} // namespace

void CMoviePageBuilderImpl::log(int level, const std::string &text) const {
    if (m_log)
        m_log(level, "CMoviePageBuilderImpl::build(): " + text);
}

bool CMoviePageBuilderImpl::build(const std::string &pagePath, const std::string &moviePath) {
    if (pagePath.empty() || moviePath.empty() || !exists(moviePath))
        return false;
    // For a page "out/clip.html" and a movie "in/clip.abc" these are "clip" and "clip.abc", and
    // the companion folder becomes "out/clip.files".
    const std::string pageName(kiv::shell::baseName(pagePath));
    const std::string movieFileName(kiv::shell::fileName(moviePath));

    // Without its page the build has nothing to show: no companion folder
    // either.
    if (expandFile(m_templateFile, pagePath, pageName, movieFileName) != Expansion::Written)
        return false;

    // The page finds its folder by its own name (PAGENAME.files), which is
    // the movie's name unless the page had to take another.
    const std::string companion =
        kiv::shell::combine(kiv::shell::folderOf(pagePath), pageName + CompanionFolderSuffix);
    // create_directories() returns false for a folder that already exists, so the is_directory()
    // test must come first or a second build of the same page would fail.
    std::error_code ec;
    if (!fs::is_directory(companion, ec) && !fs::create_directories(companion, ec))
        return false;

    // A copy already there stays: the movie is never overwritten.
    fs::copy_file(moviePath, kiv::shell::combine(companion, movieFileName),
                  fs::copy_options::skip_existing, ec);

    for (const TemplateFile &link : m_linkFiles) {
        std::string target = kiv::shell::combine(companion, kiv::shell::fileName(link.path));
        // A template changes its extension, as its output is a page: "index.tt" loses the three
        // characters of ".tt" and becomes "index.html". A plain file keeps its name.
        if (link.isTemplate == 1) {
            target.resize(target.size() - kiv::shell::extension(target).size());
            target += ExpandedExtension;
        }
        // A template that does not load or a target that cannot be written costs that one link
        // file and a log entry. Failed ends the build, and the files written so far stay on disk.
        switch (expandFile(link, target, pageName, movieFileName)) {
        case Expansion::Written:
            break;
        case Expansion::NotLoaded:
            log(3, "the link template " + link.path + " does not load and is skipped");
            break;
        case Expansion::NotWritten:
            log(3, "cannot write " + target);
            break;
        case Expansion::Failed:
            return false;
        }
    }
    return true;
}

CMoviePageBuilderImpl::Expansion
CMoviePageBuilderImpl::expandFile(const TemplateFile &file, const std::string &target,
                                  const std::string &pageName, const std::string &movieFileName) {
    // A failed copy counts as Failed, not NotWritten, so a plain link file that cannot be copied
    // stops the build.
    if (file.isTemplate == 0)
        return copyReplacing(file.path, target) ? Expansion::Written : Expansion::Failed;
    if (file.isTemplate != 1)
        return Expansion::Failed;

    kiv::com::ComPtr<IXMLDOMDocument> document = createDocument();
    if (!document)
        return Expansion::Failed;
    kiv::com::Variant source = kiv::com::Variant::fromUtf8(file.path);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    kiv::com::ComPtr<IXMLDOMElement> element;
    // load() can return a success code and still report an unparsed document through its flag, and
    // a document without a root gives a null element, so the code, the flag and the pointer are
    // each tested.
    if (FAILED(document->load(source, &loaded)) || loaded != VARIANT_TRUE ||
        FAILED(document->get_documentElement(element.put())) || !element)
        return Expansion::NotLoaded;

    MultiTextRun run;
    if (!run.valid())
        return Expansion::Failed;
    // The sink takes the movie name first and the page name second. If it cannot be made, the
    // E_OUTOFMEMORY passed on makes connect() raise, so build() can also end by an exception.
    auto sink = kiv::com::makeCom<DerivedEventsForMoviePageBuilder>(movieFileName, pageName);
    run.connect(sink ? S_OK : E_OUTOFMEMORY, sink.get());
    std::u16string text;
    if (FAILED(run.expand(element.get(), text)))
        return Expansion::NotLoaded;
    // An empty expansion is written as well, which leaves an empty page.
    return writePageText(target, text) ? Expansion::Written : Expansion::NotWritten;
}
