// Movie pages on temporary folders: the page, the companion folder with the
// movie and the link files, what a builder is made of, and URI escaping.
#include "templates/MoviePageBuilder.h"
#include "templates/TemplateText.h"

#include "kivtest/files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using kiv::test::readFile;
using kiv::test::writeFile;

namespace {

// Each test gets a fresh root with a movie in "in" and a page template in "templates". The "out"
// folder and the Link folder don't exist yet, so a test that needs them makes them.
class MoviePages : public ::testing::Test {
  protected:
    MoviePages() {
        writeFile(in() / "clip.swf", "SWF movie");
        // PAGENAME stands here twice, escaped inside the link and plain after the line end. OTHER
        // is a name the sink doesn't know and adds nothing, so clip.html expands to the embed
        // element, a CRLF and "clip".
        writeFile(templates() / "template.tt",
                  R"(<page>&lt;embed src="<environment name="PAGENAME" URIEncoding="utf-8"/>)"
                  R"(.files/<environment name="MOVIEFILENAME"/>"&gt;<return/>)"
                  R"(<environment name="PAGENAME"/><environment name="OTHER"/></page>)");
    }
    fs::path in() const { return m_root.path() / "in"; }
    fs::path out() const { return m_root.path() / "out"; }
    fs::path templates() const { return m_root.path() / "templates"; }
    std::unique_ptr<CMoviePageBuilder> builder() {
        // The factory is a temporary and is gone before the builder is used. The log callback
        // captures the fixture, so the builder must not outlive the test; the level is dropped and
        // only the text kept.
        return CMoviePageBuilderFactory(
                   [this](int, std::string_view text) { log.emplace_back(text); })
            .createBuilder((templates() / "template.tt").string(), (templates() / "Link").string(),
                           ".tt");
    }
    bool build(CMoviePageBuilder &b, const std::string &page = "clip.html") {
        // Only the output folder is made beforehand; the companion folder is left to the builder.
        fs::create_directories(out());
        return b.build((out() / page).string(), (in() / "clip.swf").string());
    }

    std::vector<std::string> log;

  private:
    kiv::test::TempFolder m_root;
};

TEST_F(MoviePages, BuildsThePageAndItsCompanionFolder) {
    writeFile(templates() / "Link/style.css", "body{}\n");
    writeFile(templates() / "Link/frame.tt",
              R"(<page>frame of <environment name="PAGENAME"/></page>)");
    // The template extension is compared with its case: frame.tt is expanded to frame.html, while
    // frame.TT is copied unchanged under its own name. Both can stand side by side only on a
    // case-sensitive file system.
    writeFile(templates() / "Link/frame.TT", "<page>copied</page>");
    auto b = builder();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(build(*b));
    EXPECT_EQ(readFile(out() / "clip.html"), "<embed src=\"clip.files/clip.swf\">\r\nclip");
    EXPECT_EQ(readFile(out() / "clip.files/clip.swf"), "SWF movie");
    EXPECT_EQ(readFile(out() / "clip.files/style.css"), "body{}\n");
    EXPECT_EQ(readFile(out() / "clip.files/frame.html"), "frame of clip");
    EXPECT_EQ(readFile(out() / "clip.files/frame.TT"), "<page>copied</page>");
}

TEST_F(MoviePages, KeepsTheMovieCopyAndReplacesTheLinkFiles) {
    writeFile(templates() / "Link/style.css", "new style");
    writeFile(templates() / "Link/frame.tt", "<page>new frame</page>");
    // These three files stand for an earlier build. The movie copy must survive with its old
    // content, while the copied style and the expanded frame must both be overwritten.
    writeFile(out() / "clip.files/clip.swf", "older copy");
    writeFile(out() / "clip.files/style.css", "old style");
    writeFile(out() / "clip.files/frame.html", "old frame");
    auto b = builder();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(build(*b));
    EXPECT_EQ(readFile(out() / "clip.files/clip.swf"), "older copy");
    EXPECT_EQ(readFile(out() / "clip.files/style.css"), "new style");
    EXPECT_EQ(readFile(out() / "clip.files/frame.html"), "new frame");
}

TEST_F(MoviePages, PageNameEscapedOnlyForUtf8) {
    // Replaces the constructor's template. With the page name "my clip", only the exact spelling
    // "utf-8" gives "my%20clip"; "UTF-8" and a missing attribute both leave the space.
    writeFile(templates() / "template.tt",
              R"(<page><environment name="PAGENAME" URIEncoding="utf-8"/>|)"
              R"(<environment name="PAGENAME" URIEncoding="UTF-8"/>|)"
              R"(<environment name="PAGENAME"/></page>)");
    writeFile(in() / "my clip.swf", "movie");
    auto b = builder();
    ASSERT_NE(b, nullptr);
    fs::create_directories(out());
    ASSERT_TRUE(b->build((out() / "my clip.html").string(), (in() / "my clip.swf").string()));
    EXPECT_EQ(readFile(out() / "my clip.html"), "my%20clip|my clip|my clip");
    EXPECT_TRUE(fs::exists(out() / "my clip.files/my clip.swf"));
}

TEST_F(MoviePages, TheCompanionFolderFollowsThePageName) {
    // A page that had to take another name than its movie's still finds
    // its folder, and the folder of the first page stays as it was.
    auto b = builder();
    ASSERT_NE(b, nullptr);
    fs::create_directories(out() / "clip.files");
    writeFile(out() / "clip.files/clip.swf", "first movie");
    // The page name is "clip(1)" while the movie is still clip.swf. The link escapes the
    // parentheses as %28 and %29, but the folder on disk keeps them plain, so the browser's
    // decoding leads back to it.
    ASSERT_TRUE(b->build((out() / "clip(1).html").string(), (in() / "clip.swf").string()));
    EXPECT_EQ(readFile(out() / "clip(1).html"),
              "<embed src=\"clip%281%29.files/clip.swf\">\r\nclip(1)");
    EXPECT_EQ(readFile(out() / "clip(1).files/clip.swf"), "SWF movie");
    EXPECT_EQ(readFile(out() / "clip.files/clip.swf"), "first movie");
}

TEST_F(MoviePages, WhatABuilderIsMadeOf) {
    // No link folder: a builder without link files.
    auto withoutLinks = builder();
    ASSERT_NE(withoutLinks, nullptr);
    ASSERT_TRUE(build(*withoutLinks));
    EXPECT_EQ(fs::directory_iterator(out() / "clip.files")->path().filename(), "clip.swf");

    CMoviePageBuilderFactory factory;
    const std::string page = (templates() / "template.tt").string();
    const std::string links = (templates() / "Link").string();
    // Each of the three arguments is left empty in turn, and then the page template is missing;
    // none of these gives a builder.
    EXPECT_EQ(factory.createBuilder("", links, ".tt"), nullptr);
    EXPECT_EQ(factory.createBuilder(page, "", ".tt"), nullptr);
    EXPECT_EQ(factory.createBuilder(page, links, ""), nullptr);
    EXPECT_EQ(factory.createBuilder((templates() / "none.tt").string(), links, ".tt"), nullptr);
    // A listed link file that doesn't exist refuses the whole builder, whereas an empty list is
    // accepted. The number beside a path is the file's kind.
    EXPECT_EQ(factory.createBuilderFromFiles({page, 1}, {{links + "/missing.css", 0}}), nullptr);
    EXPECT_NE(factory.createBuilderFromFiles({page, 1}, {}), nullptr);
}

TEST_F(MoviePages, FailuresOfThePageAndOfALinkFile) {
    writeFile(templates() / "Link/broken.tt", "<page>unclosed");
    writeFile(templates() / "Link/style.css", "style");
    auto b = builder();
    ASSERT_NE(b, nullptr);
    // A link template that does not load is skipped; the rest is built.
    ASSERT_TRUE(build(*b));
    EXPECT_FALSE(fs::exists(out() / "clip.files/broken.html"));
    EXPECT_EQ(readFile(out() / "clip.files/style.css"), "style");
    // Exactly one line, so the style sheet that was copied properly adds nothing to the log.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("broken.tt"), std::string::npos) << log[0];

    // A page template that does not load gives no page and no companion folder.
    writeFile(templates() / "template.tt", "no XML");
    // Clears what the first build left, so the checks below see only what this build writes.
    fs::remove_all(out());
    EXPECT_FALSE(build(*b));
    EXPECT_FALSE(fs::exists(out() / "clip.html"));
    EXPECT_FALSE(fs::exists(out() / "clip.files"));

    // No movie, no page; a file kind other than template or copy fails.
    EXPECT_FALSE(b->build((out() / "clip.html").string(), (in() / "none.swf").string()));
    EXPECT_FALSE(b->build("", (in() / "clip.swf").string()));
    // The file exists, so the factory accepts it; the unknown kind 2 shows only when the page is
    // built.
    auto unknownKind = CMoviePageBuilderFactory().createBuilderFromFiles(
        {(templates() / "Link/style.css").string(), 2}, {});
    ASSERT_NE(unknownKind, nullptr);
    EXPECT_FALSE(build(*unknownKind));
}

TEST(TemplateText, EscapeURI) {
    // Only ASCII letters and digits pass unchanged; even "-", "_", "." and "~", which URIs allow
    // unescaped, become escapes. The last case ends in a high byte, which has no following byte to
    // take along.
    const std::pair<std::string, std::string> cases[] = {
        {"a b/c", "a%20b%2Fc"},
        {"表示", "%E8%A1%A8%E7%A4%BA"},
        {"AZaz09", "AZaz09"},
        {"-_.~%", "%2D%5F%2E%7E%25"},
        {"", ""},
        // A byte of a multi-byte character takes the next byte with it.
        {"\xC3"
         "A",
         "%C3%41"},
        {"x\xC3", "x%C3"},
    };
    for (const auto &[value, escaped] : cases)
        EXPECT_EQ(escapeURI(value), escaped) << value;
}

TEST(TemplateText, ThrowIfFailedCarriesTheMessage) {
    EXPECT_NO_THROW(throwIfFailed(S_OK, "fine"));
    try {
        throwIfFailed(E_OUTOFMEMORY, "CCI Event sink failed");
        // Reached only when nothing was thrown; without it a call that returned quietly would pass
        // the test.
        FAIL() << "no error raised";
    } catch (const kiv::com::ComError &e) {
        EXPECT_EQ(e.hr(), E_OUTOFMEMORY);
        EXPECT_EQ(e.description(), "CCI Event sink failed");
    }
}

} // namespace
