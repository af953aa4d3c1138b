// The movie utility: sizes and offsets of link movies, thumbnail names and
// their regeneration, and the paths rows may name.
#include "TestSupport.h"

#include "Movies.h"
#include "movieUtility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>

using namespace vjtest;
using namespace std::chrono_literals;

namespace {

// Lists the names directly inside the folder, without descending into subfolders. Directory
// iteration has no fixed order, so the sort is what lets tests compare the result with an exact
// list and notice a stray file as well as a missing one.
std::vector<std::string> entriesOf(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A data folder with one album per type given, and a library built on it.
struct MovieWorld {
    fs::path root;
    std::unique_ptr<VJWorld> world;
    ComPtr<IPlayListLibrary> library;

    // Makes every list type's folder and writes the books, but does not build the library. A test
    // can thus put its movies, links and folders in place first and then call build().
    MovieWorld(const std::string &name,
               const std::vector<std::tuple<std::string, std::string, std::vector<Pairs>>> &books)
        : root(freshDir(name)) {
        for (const ListType &type : playerListTypes())
            fs::create_directories(root / type.folderName);
        for (const auto &[type, file, rows] : books)
            writeFile(root / listType(type).folderName / file,
                      bookXml({{"type", type}, {"title", file}}, rows));
    }
    // Has to run before utility(), row() and updateShelf(), which dereference the pointers set
    // here.
    void build() {
        world = std::make_unique<VJWorld>(root);
        library = world->build(root);
    }
    // A refusal also comes back as S_OK, with a null result, so the expectation here does not
    // prove that a utility was made. Callers have to look at the pointer.
    ComPtr<_movieUtility> utility(const std::string &type, LONG width = 64, LONG height = 48) {
        ComPtr<_movieUtility> made;
        EXPECT_EQ(world->manager->createMovieUtility(bstr(root.string()), world->type(type).get(),
                                                     width, height, 0x00FF00, made.put()),
                  S_OK);
        return made;
    }
    // Finds the book by its file name on the "path" shelf and takes the row at a zero-based index
    // of its "parameter" chapter.
    ComPtr<IPlayListRow> row(const std::string &type, const std::string &file, LONG index) {
        return rowAt(chapterOf(bookOf(library.get(), type, "path", file).get(), "parameter").get(),
                     index);
    }
    // Runs the pass over a whole shelf at thumbnail size 64 by 48. The returned flag is the pass's
    // own verdict and says nothing about single rows.
    VARIANT_BOOL updateShelf(const std::string &type, const std::string &shelf) {
        VARIANT_BOOL done = VARIANT_FALSE;
        EXPECT_EQ(world->manager->updateMovieResourceInfo(bstr(root.string()), library.get(),
                                                          world->type(type).get(), bstr(shelf), 64,
                                                          48, 0, &done),
                  S_OK)
            << errorDescription();
        return done;
    }
};

// The time of a symbolic link itself, not of what it names.
void setLinkTime(const fs::path &link, fs::file_time_type time) {
    // The file clock may count from another epoch than the system clock, while utimensat wants
    // seconds since the Unix epoch, hence the conversion before the split.
    const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    // Access time first, then modification time, both set to the same moment. Each is split into
    // whole seconds and the remaining nanoseconds, so 12.5 s becomes 12 and 500000000.
    const struct timespec times[2] = {
        {seconds.count(),
         long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())},
        {seconds.count(),
         long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())}};
    // Without AT_SYMLINK_NOFOLLOW the call would change the time of the link's target.
    // fs::last_write_time follows links too, which is why it cannot be used here.
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Builds a row without size, offset or thumbnail path fields, so whatever a test later reads there
// was put in by the update. An empty frame leads to Frame(0) in the thumbnail name.
Pairs linkRow(const std::string &movie, const std::string &gatherX, const std::string &gatherY,
              const std::string &frame = "") {
    return {{"title", movie},
            {"movieName", movie},
            {"gatherX", gatherX},
            {"gatherY", gatherY},
            {"representationFrame", frame}};
}

} // namespace

TEST(MovieUtility, LeadingNumbersAndOffsetsRoundHalvesToEven) {
    struct Number {
        std::u16string text;
        LONG value;
    };
    // Text after the number is ignored and text without a number gives 0. Exact halves go to the
    // even neighbour: 2.5 gives 2, 3.5 gives 4, -1.5 gives -2 and .5 gives 0. An exponent is not
    // read, so "1e3" is 1, and a value too large for a LONG stops at 2147483647.
    for (const Number &n :
         {Number{u"", 0}, Number{u"12", 12}, Number{u"  7x", 7}, Number{u"2abc", 2},
          Number{u"2.5", 2}, Number{u"3.5", 4}, Number{u"-1.5", -2}, Number{u"abc", 0},
          Number{u"+4", 4}, Number{u".5", 0}, Number{u"1e3", 1},
          Number{u"99999999999", 2147483647}})
        EXPECT_EQ(kiv::vj::leadingNumber(n.text), n.value) << kiv::vj::toUtf8(n.text);
    struct Offset {
        std::u16string gather;
        LONG size;
        LONG offset;
    };
    // "head" gives 0 and "tail" the negated size. The other words tried here, even the empty one,
    // give half the size, rounded to even: 101 / 2 = 50.5 becomes 50, 103 / 2 = 51.5 becomes 52,
    // and 3 / 2 = 1.5 becomes 2.
    for (const Offset &o :
         {Offset{u"head", 320, 0}, Offset{u"tail", 320, -320}, Offset{u"center", 320, 160},
          Offset{u"center", 101, 50}, Offset{u"center", 103, 52}, Offset{u"Center", 10, 5},
          Offset{u"", 1, 0}, Offset{u"middle", 3, 2}})
        EXPECT_EQ(kiv::vj::gatherOffset(o.gather, o.size), o.offset)
            << kiv::vj::toUtf8(o.gather) << " " << o.size;
}

TEST(MovieUtility, ParametersByListType) {
    fs::path root = freshDir("parameters");
    // There is no Movies folder, yet the PlayList parameter below is still expected. A parameter
    // needs the root to exist but not the type's own folder; that is demanded when a utility is
    // created.
    fs::create_directories(root / "LinkMovies");
    VJWorld world(root);
    auto factory = create<_movieUtilityfactory>(kivVJ::ProgIdmovieUtilityfactory);
    ComPtr<_movieUtilityParameter> parameter;
    ASSERT_EQ(factory->createParameter(bstr(root.string()), world.type("LinkMovie").get(), 64, 48,
                                       0x123456, parameter.put()),
              S_OK);
    ASSERT_TRUE(parameter);
    using P = _movieUtilityParameter;
    // Holds a pointer to a getter with the value expected from each of the two parameters, so one
    // loop can check them all. For the field getters the value is the field's position in the row,
    // and 0 stands where a PlayList has no such field.
    struct Position {
        HRESULT (P::*get)(LONG *);
        LONG link;
        LONG playList;
    };
    ComPtr<_movieUtilityParameter> playList;
    factory->createParameter(bstr(root.string()), world.type("PlayList").get(), 64, 48, 0,
                             playList.put());
    ASSERT_TRUE(playList);
    for (Position p :
         {Position{&P::get_movieName, 3, 19}, Position{&P::get_gatherX, 5, 0},
          Position{&P::get_gatherY, 7, 0}, Position{&P::get_representationFrame, 15, 21},
          Position{&P::get_movieWidth, 21, 0}, Position{&P::get_movieHeight, 23, 0},
          Position{&P::get_movieOffsetX, 25, 0}, Position{&P::get_movieOffsetY, 27, 0},
          Position{&P::get_thumbnailJPGPath, 29, 25},
          Position{&P::get_updateResource, urmLinkMovie, urmThumbnailOnly},
          Position{&P::get_thumbnailWidth, 64, 64}, Position{&P::get_thumbnailHeight, 48, 48}}) {
        // Starting from -1 shows up a getter that writes nothing, since no number in the table is
        // -1.
        LONG link = -1, list = -1;
        (parameter.get()->*p.get)(&link);
        (playList.get()->*p.get)(&list);
        EXPECT_EQ(link, p.link);
        EXPECT_EQ(list, p.playList);
    }
    Bstr rootPath;
    parameter->get_rootPath(rootPath.put());
    // The type folder is joined with a backslash even though the root itself is a native path.
    // Code that opens files from this value has to allow for both separators.
    EXPECT_EQ(rootPath.utf8(), root.string() + "\\LinkMovies");
    OLE_COLOR colour = 0;
    parameter->get_backGroundColor(&colour);
    EXPECT_EQ(colour, 0x123456u);

    struct Refusal {
        const char *name;
        std::string root;
        std::string type;
        LONG width, height;
    };
    // Each entry spoils one argument and keeps the others valid, so a null result can be put down
    // to that argument.
    for (const Refusal &r :
         {Refusal{"RepeatEffect", root.string(), "RepeatEffect", 64, 48},
          Refusal{"no width", root.string(), "LinkMovie", 0, 48},
          Refusal{"no height", root.string(), "LinkMovie", 64, -1},
          Refusal{"missing root", (root / "none").string(), "LinkMovie", 64, 48}}) {
        ComPtr<_movieUtilityParameter> refused;
        // Refusal is not an error code: the call returns S_OK and leaves the result null.
        EXPECT_EQ(factory->createParameter(bstr(r.root), world.type(r.type).get(), r.width,
                                           r.height, 0, refused.put()),
                  S_OK);
        EXPECT_FALSE(refused) << r.name;
    }
    ComPtr<_movieUtilityParameter> refused;
    factory->createParameter(bstr(root.string()), nullptr, 64, 48, 0, refused.put());
    EXPECT_FALSE(refused);
}

TEST(MovieUtility, UtilitiesNeedTheirKeywordsAndFolder) {
    fs::path root = freshDir("utilities");
    fs::create_directories(root / "LinkMovies");
    ListType lacking = listType("LinkMovie");
    lacking.keywords.pop_back(); // resizeHeight: not needed
    // With gatherY gone the type still has its other position keywords, so the refusal below shows
    // that a single missing one is enough. The name must be in the list, as erasing the end
    // iterator is undefined.
    lacking.keywords.erase(std::find(lacking.keywords.begin(), lacking.keywords.end(), "gatherY"));
    VJWorld world(root, {lacking, listType("PlayList")});
    ComPtr<_movieUtility> made;
    EXPECT_EQ(world.manager->createMovieUtility(bstr(root.string()), world.type("LinkMovie").get(),
                                                64, 48, 0, made.put()),
              S_OK);
    EXPECT_FALSE(made) << "no gatherY";
    EXPECT_EQ(world.manager->createMovieUtility(bstr(root.string()), world.type("PlayList").get(),
                                                64, 48, 0, made.put()),
              S_OK);
    EXPECT_FALSE(made) << "no Movies folder";
    // The folder appears after the world was built and after a refused attempt. The next call
    // succeeds, so the folder is looked for at each creation and not remembered from before.
    fs::create_directories(root / "Movies");
    world.manager->createMovieUtility(bstr(root.string()), world.type("PlayList").get(), 64, 48, 0,
                                      made.put());
    ASSERT_TRUE(made);
    LONG width = 0;
    EXPECT_EQ(made->get_thumnailWidth(&width), S_OK);
    EXPECT_EQ(width, 64);
    // The width given at creation is a starting value; the setter replaces it and the getter
    // reports the new one.
    made->put_thumbnailWidth(32);
    made->get_thumnailWidth(&width);
    EXPECT_EQ(width, 32);

    // Made directly, without going through createMovieUtility, so it has no parameter to work
    // with. Its property calls fail, whereas the update returns S_OK and reports the refusal
    // through its flag.
    auto bare = kiv::com::makeCom<kiv::vj::movieUtility>();
    EXPECT_TRUE(FAILED(bare->get_thumnailWidth(&width)));
    EXPECT_TRUE(FAILED(bare->put_thumbnailBackGround(0)));
    // Starts as true so that the false expected below must have been written by the call.
    VARIANT_BOOL done = VARIANT_TRUE;
    EXPECT_EQ(bare->updateMovieResourceInfo(nullptr, &done), S_OK);
    EXPECT_EQ(done, VARIANT_FALSE) << "not ready";
}

TEST(MovieUtility, LinkMoviesGetSizesOffsetsAndThumbnails) {
    // Rows two and four name the same file in different case and with different frames. Row three
    // uses a backslash and a picture instead of a movie, and a gather word that is neither head
    // nor tail.
    MovieWorld w("link-movies", {{"LinkMovie",
                                  "set.lm",
                                  {linkRow("m320.swf", "center", "tail"),
                                   linkRow("sub/odd.swf", "head", "center", "2abc"),
                                   linkRow("sub\\pic.jpg", "tail", "whatever", "1.5"),
                                   linkRow("SUB/ODD.SWF", "center", "center", "0")}}});
    writeFile(w.root / "LinkMovies" / "m320.swf", swfMovie(320, 240));
    writeFile(w.root / "LinkMovies" / "sub" / "odd.swf", swfMovie(101, 103));
    writeFile(w.root / "LinkMovies" / "sub" / "pic.jpg", jpegPicture(48, 30));
    w.build();
    EXPECT_EQ(w.updateShelf("LinkMovie", "path"), VARIANT_TRUE);

    struct Expected {
        const char *width, *height, *x, *y, *thumbnail;
    };
    // Row one: center of 320 is 160, tail of 240 is -240. Row two: center of 103 is 51.5, rounded
    // to 52, and frame "2abc" reads as 2. Row three: tail of 48 is -48, the unknown word gives 30
    // / 2 = 15, and frame "1.5" rounds to 2. Row four: the file name takes the case found on disk,
    // while the folder part stays "SUB" as the row wrote it.
    const Expected expected[] = {
        {"320", "240", "160", "-240", "m320.swf.Frame(0).thumbnail.jpg"},
        {"101", "103", "0", "52", "sub/odd.swf.Frame(2).thumbnail.jpg"},
        {"48", "30", "-48", "15", "sub\\pic.jpg.Frame(2).thumbnail.jpg"},
        {"101", "103", "50", "52", "SUB/odd.swf.Frame(0).thumbnail.jpg"},
    };
    for (LONG i = 0; i < 4; ++i) {
        ComPtr<IPlayListRow> row = w.row("LinkMovie", "set.lm", i);
        const Expected &e = expected[i];
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieWidth"), e.width) << i;
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieHeight"), e.height) << i;
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieOffsetX"), e.x) << i;
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieOffsetY"), e.y) << i;
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "thumbnailJPGPath"), e.thumbnail) << i;
    }
    // Beside the movies, drawn at the thumbnail size; nothing else is left.
    EXPECT_EQ(entriesOf(w.root / "LinkMovies" / "sub"),
              (std::vector<std::string>{"odd.swf", "odd.swf.Frame(0).thumbnail.jpg",
                                        "odd.swf.Frame(2).thumbnail.jpg", "pic.jpg",
                                        "pic.jpg.Frame(2).thumbnail.jpg"}));
    const std::string jpeg = readFile(w.root / "LinkMovies" / "m320.swf.Frame(0).thumbnail.jpg");
    // FF D8 is the marker that starts every JPEG stream, so this tells a real picture from an
    // empty or foreign file.
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
}

TEST(MovieUtility, PlayListRowsGetOnlyTheirThumbnailPath) {
    // The row already carries its movie's name and frame under PlayList's own keywords,
    // thumbnailFile and thumbnailFileFrame, rather than movieName and representationFrame.
    MovieWorld w("play-list", {{"PlayList",
                                "a.fpl",
                                {{{"title", "a"},
                                  {"filename", "clips/a.swf"},
                                  {"thumbnailFile", "clips/a.swf"},
                                  {"thumbnailFileFrame", "3"}}}}});
    writeFile(w.root / "Movies" / "clips" / "a.swf", swfMovie(320, 240, 5));
    w.build();
    ComPtr<_movieUtility> utility = w.utility("PlayList");
    ASSERT_TRUE(utility);
    ComPtr<IPlayListRow> row = w.row("PlayList", "a.fpl", 0);
    ComPtr<IKWBRecord> record = recordOf(row.get());
    std::vector<std::string> before;
    // Keeps fields 0 to 27 as they were before the update, so that the comparison afterwards finds
    // a write to a wrong position.
    for (LONG i = 0; i < 28; ++i)
        before.push_back(fieldOf(row.get(), i));
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(utility->updateMovieResourceInfo(row.get(), &done), S_OK);
    EXPECT_EQ(done, VARIANT_TRUE);
    // Position 25 is thumbnailJPGPath, the same number the PlayList parameter reports. A PlayList
    // has no fields for sizes and offsets, whose positions are 0, so field 0 staying unchanged
    // also shows that 0 is not taken for a real position.
    for (LONG i = 0; i < 28; ++i)
        if (i != 25) {
            EXPECT_EQ(fieldOf(row.get(), i), before[std::size_t(i)]) << i;
        }
    EXPECT_EQ(valueOf(row.get(), "PlayList", "thumbnailJPGPath"),
              "clips/a.swf.Frame(3).thumbnail.jpg");
    EXPECT_TRUE(fs::exists(w.root / "Movies" / "clips" / "a.swf.Frame(3).thumbnail.jpg"));
}

TEST(MovieUtility, ThumbnailsAreRemadeWhenTheMovieIsNotOlder) {
    MovieWorld w("regenerate", {{"LinkMovie", "set.lm", {linkRow("m.swf", "head", "head")}}});
    const fs::path movie = w.root / "LinkMovies" / "m.swf";
    const fs::path thumbnail = w.root / "LinkMovies" / "m.swf.Frame(0).thumbnail.jpg";
    writeFile(movie, swfMovie(32, 24));
    w.build();
    ComPtr<_movieUtility> utility = w.utility("LinkMovie");
    ComPtr<IPlayListRow> row = w.row("LinkMovie", "set.lm", 0);
    // The movie's time is read once and stays fixed; the cases move the thumbnail's time around
    // it.
    const auto movieTime = fs::last_write_time(movie);
    struct Case {
        const char *name;
        fs::file_time_type::duration thumbnailAge; // thumbnail time - movie time
        bool remade;
    };
    // A thumbnail is kept when it is strictly newer than the movie. Equal times count as stale,
    // because a movie changed within the same clock tick could not be told apart.
    for (Case c : {Case{"same time", 0s, true}, Case{"thumbnail older", -10s, true},
                   Case{"thumbnail newer", 10s, false}}) {
        // The marker text shows whether the file was rewritten. It has to be written before the
        // time is set, as writing would move the time to now.
        writeFile(thumbnail, "sentinel");
        fs::last_write_time(thumbnail, movieTime + c.thumbnailAge);
        VARIANT_BOOL done = VARIANT_FALSE;
        ASSERT_EQ(utility->updateMovieResourceInfo(row.get(), &done), S_OK);
        EXPECT_EQ(done, VARIANT_TRUE);
        EXPECT_EQ(readFile(thumbnail) != "sentinel", c.remade) << c.name;
    }
    fs::remove(thumbnail);
    // A new thumbnail gets the mode of any new file, as the umask allows.
    const mode_t umask = ::umask(027);
    VARIANT_BOOL done = VARIANT_FALSE;
    utility->updateMovieResourceInfo(row.get(), &done);
    ::umask(umask);
    EXPECT_TRUE(fs::exists(thumbnail)) << "a missing thumbnail is made";
    struct stat made {};
    ASSERT_EQ(::stat(thumbnail.c_str(), &made), 0);
    // New files ask for 0666, and taking away 027 leaves 0640. A picture first written to a
    // private 0600 file and then renamed would fail here unless its mode were adjusted.
    EXPECT_EQ(made.st_mode & 07777, 0640u);
}

TEST(MovieUtility, AThumbnailWhoseNameJustFitsIsMade) {
    // 253 bytes with the thumbnail suffix: room for the name, none for
    // anything appended to it.
    const std::string movie = std::string(226, 'm') + ".swf";
    // The row and the file on disk use the same long name, so the update has to derive the full
    // thumbnail name from it.
    MovieWorld w("long-name", {{"LinkMovie", "set.lm", {linkRow(movie, "head", "head")}}});
    writeFile(w.root / "LinkMovies" / movie, swfMovie(32, 24));
    w.build();
    ComPtr<_movieUtility> utility = w.utility("LinkMovie");
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(utility->updateMovieResourceInfo(w.row("LinkMovie", "set.lm", 0).get(), &done), S_OK);
    EXPECT_EQ(done, VARIANT_TRUE);
    const std::string thumbnail = movie + ".Frame(0).thumbnail.jpg";
    // 226 letters and ".swf" make 230 bytes, and ".Frame(0).thumbnail.jpg" adds 23. Common file
    // systems allow 255 bytes in a name, so a temporary name formed by adding more than two bytes
    // to this one could not be created.
    ASSERT_EQ(thumbnail.size(), 253u);
    // The exact list also shows that no temporary file stays behind.
    EXPECT_EQ(entriesOf(w.root / "LinkMovies"),
              (std::vector<std::string>{movie, thumbnail, "set.lm"}));
}

// The names climb out with "..", start at the root, a drive or a server, or stay inside but lead
// to a symbolic link, a directory or nothing at all.
TEST(MovieUtility, RowsMayNameOnlyRegularFilesInsideTheTypeFolder) {
    // "/etc/passwd" stands for any regular file outside the folder.
    const std::vector<std::string> names{
        "../outside.swf", "/etc/passwd",           "link.swf",        "dir.swf",
        "missing.swf",    "sub/../../outside.swf", "C:\\outside.swf", "\\\\server\\x.swf"};
    std::vector<Pairs> rows;
    for (const std::string &name : names)
        rows.push_back(linkRow(name, "head", "head"));
    MovieWorld w("confined", {{"LinkMovie", "set.lm", rows}});
    // A real movie, so that a path wrongly followed to it would succeed and fill in a width of 10.
    // The empty fields below therefore come from the refusal and not from an unreadable file.
    writeFile(w.root / "outside.swf", swfMovie(10, 10));
    // "sub" has to exist, otherwise "sub/../../outside.swf" would fail as a missing path before
    // its climbing out mattered.
    fs::create_directories(w.root / "LinkMovies" / "sub");
    fs::create_directories(w.root / "LinkMovies" / "dir.swf");
    fs::create_symlink(w.root / "outside.swf", w.root / "LinkMovies" / "link.swf");
    w.build();
    std::vector<std::string> *lines = nullptr;
    ComPtr<IKivLogger> logger = recordingLogger(&lines);
    ComPtr<_movieUtility> utility = w.utility("LinkMovie");
    utility->putref_logger(logger.get());
    // Both folders are recorded, since a thumbnail for "../outside.swf" would land in the root and
    // not in the type folder.
    const auto rootBefore = entriesOf(w.root);
    const auto folderBefore = entriesOf(w.root / "LinkMovies");
    for (LONG i = 0; i < LONG(names.size()); ++i) {
        ComPtr<IPlayListRow> row = w.row("LinkMovie", "set.lm", i);
        // Starts as true, so each refusal has to clear it. The call itself still returns S_OK.
        VARIANT_BOOL done = VARIANT_TRUE;
        ASSERT_EQ(utility->updateMovieResourceInfo(row.get(), &done), S_OK) << names[i];
        EXPECT_EQ(done, VARIANT_FALSE) << names[i];
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieWidth"), "") << names[i];
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "thumbnailJPGPath"), "") << names[i];
    }
    EXPECT_EQ(entriesOf(w.root), rootBefore);
    EXPECT_EQ(entriesOf(w.root / "LinkMovies"), folderBefore);
    EXPECT_FALSE(lines->empty()) << "refused paths are logged";

    // A pass over the shelf confines every row's movie through one look at
    // the folders, and refuses the same rows.
    EXPECT_EQ(w.updateShelf("LinkMovie", "path"), VARIANT_TRUE);
    // The shelf pass reported success although it refused each of these rows. Its flag therefore
    // cannot be used to learn whether the rows were filled in; their fields have to be read.
    for (LONG i = 0; i < LONG(names.size()); ++i) {
        ComPtr<IPlayListRow> row = w.row("LinkMovie", "set.lm", i);
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieWidth"), "") << names[i];
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "thumbnailJPGPath"), "") << names[i];
    }
    EXPECT_EQ(entriesOf(w.root), rootBefore);
    EXPECT_EQ(entriesOf(w.root / "LinkMovies"), folderBefore);
}

TEST(MovieUtility, ThumbnailsReplaceWhatLiesAtTheirNameWithoutFollowingIt) {
    MovieWorld w("replace", {{"LinkMovie", "set.lm", {linkRow("m.swf", "head", "head")}}});
    writeFile(w.root / "LinkMovies" / "m.swf", swfMovie(32, 24));
    writeFile(w.root / "elsewhere.jpg", "not to be touched");
    const fs::path thumbnail = w.root / "LinkMovies" / "m.swf.Frame(0).thumbnail.jpg";
    // A link at the thumbnail's name, leading out of the type folder. Opening that name for
    // writing would overwrite elsewhere.jpg.
    fs::create_symlink(w.root / "elsewhere.jpg", thumbnail);
    // A regular file ten seconds newer than the movie would be kept. Giving the link that age
    // shows that a link is replaced whatever its time.
    setLinkTime(thumbnail, fs::last_write_time(w.root / "LinkMovies" / "m.swf") + 10s);
    w.build();
    ComPtr<_movieUtility> utility = w.utility("LinkMovie");
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(utility->updateMovieResourceInfo(w.row("LinkMovie", "set.lm", 0).get(), &done), S_OK);
    EXPECT_EQ(done, VARIANT_TRUE);
    // The link itself must be gone and a regular file stand in its place. Putting a finished file
    // there by rename has this effect, whereas writing through the name would not.
    EXPECT_FALSE(fs::is_symlink(thumbnail));
    EXPECT_TRUE(fs::is_regular_file(thumbnail));
    EXPECT_EQ(readFile(w.root / "elsewhere.jpg"), "not to be touched");
    EXPECT_EQ(entriesOf(w.root / "LinkMovies"),
              (std::vector<std::string>{"m.swf", "m.swf.Frame(0).thumbnail.jpg", "set.lm"}));
}

TEST(MovieUtility, AFailedThumbnailIsLoggedAndTheRowStillCompleted) {
    MovieWorld w("failed", {{"LinkMovie", "set.lm", {linkRow("m.swf", "tail", "tail")}}});
    writeFile(w.root / "LinkMovies" / "m.swf", swfMovie(32, 24));
    // A folder where the thumbnail should go, newer than the movie: the
    // picture cannot take its name.
    const fs::path folder = w.root / "LinkMovies" / "m.swf.Frame(0).thumbnail.jpg";
    fs::create_directories(folder);
    // By time alone this entry would pass for a current thumbnail and nothing would be attempted.
    // The logged failure below shows that being newer is not enough when the entry is not a
    // regular file.
    fs::last_write_time(folder, fs::last_write_time(w.root / "LinkMovies" / "m.swf") + 10s);
    w.build();
    std::vector<std::string> *lines = nullptr;
    ComPtr<IKivLogger> logger = recordingLogger(&lines);
    ComPtr<_movieUtility> utility = w.utility("LinkMovie");
    utility->putref_logger(logger.get());
    ComPtr<IPlayListRow> row = w.row("LinkMovie", "set.lm", 0);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(utility->updateMovieResourceInfo(row.get(), &done), S_OK);
    // The flag tells that the row was completed, not that a picture exists.
    EXPECT_EQ(done, VARIANT_TRUE);
    EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieOffsetX"), "-32");
    // The path is stored even though the picture could not be made, so a reader of this field
    // cannot take the file for granted.
    EXPECT_EQ(valueOf(row.get(), "LinkMovie", "thumbnailJPGPath"), "m.swf.Frame(0).thumbnail.jpg");
    // Comparing the whole log requires exactly one line, so the failure may be neither silent nor
    // reported twice.
    EXPECT_EQ(*lines, (std::vector<std::string>{"error: movieUtility.updateMovieResourceInfo(): "
                                                "サムネイルファイルの作成に失敗"}));
    // The folder keeps its place and the failed attempt leaves no temporary file.
    EXPECT_EQ(entriesOf(w.root / "LinkMovies"),
              (std::vector<std::string>{"m.swf", "m.swf.Frame(0).thumbnail.jpg", "set.lm"}));
}

TEST(MovieUtility, SampleLinkMovieShelfGetsItsMovieSizes) {
    // Works on a copy, because the pass writes thumbnails beside the movies.
    fs::path root = copyOfSample("sample-movies");
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(world.manager->updateMovieResourceInfo(bstr(root.string()), library.get(),
                                                     world.type("LinkMovie").get(), bstr("path"),
                                                     64, 48, 0, &done),
              S_OK);
    EXPECT_EQ(done, VARIANT_TRUE);
    ComPtr<IPlayListChapter> rows =
        chapterOf(bookOf(library.get(), "LinkMovie", "path", "Shapes.lm").get(), "parameter");
    struct Expected {
        const char *title, *width, *height, *x, *y, *thumbnail;
    };
    // For circle, 101 / 2 = 50.5 rounds to 50 and the height is negated to -103; for square, 48 /
    // 2 gives 24; for wide, the full width is negated to -320. The separators in the thumbnail
    // paths differ because each path keeps the one its row uses.
    const Expected expected[] = {
        {"circle", "101", "103", "50", "-103", "shapes/circle.swf.Frame(2).thumbnail.jpg"},
        {"square", "48", "48", "0", "24", "shapes/square.jpg.Frame(0).thumbnail.jpg"},
        {"wide", "320", "40", "-320", "0", "shapes\\wide.swf.Frame(0).thumbnail.jpg"},
    };
    for (LONG i = 0; i < 3; ++i) {
        ComPtr<IPlayListRow> row = rowAt(rows.get(), i);
        const Expected &e = expected[i];
        // Checks the row's title first, so a change in row order shows up as such and not as wrong
        // sizes.
        EXPECT_EQ(tagOf(row), e.title);
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieWidth"), e.width) << e.title;
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieHeight"), e.height) << e.title;
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieOffsetX"), e.x) << e.title;
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieOffsetY"), e.y) << e.title;
        EXPECT_EQ(valueOf(row.get(), "LinkMovie", "thumbnailJPGPath"), e.thumbnail) << e.title;
    }
    // The title book shares the rows, so it sees the sizes too.
    ComPtr<IPlayListBook> title = bookOf(library.get(), "LinkMovie", "title", "Shapes");
    // The pass went over the "path" shelf, and the width is read here through the "title" shelf.
    // If the two books held separate copies of the rows, this value would be missing.
    EXPECT_EQ(valueOf(rowAt(chapterAt(title.get(), 0).get(), 0).get(), "LinkMovie", "movieWidth"),
              "101");
}

TEST(MovieUtility, ShelfPassRefusals) {
    fs::path root = copyOfSample("sample-refusals");
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    struct Case {
        const char *name;
        std::string path;
        bool library;
        const char *type;
        const char *shelf;
    };
    // Each case spoils one argument of an otherwise valid call. A type that exists but has no
    // pictures is refused in the same way as a missing library or an unknown shelf.
    for (const Case &c :
         {Case{"no path", "", true, "LinkMovie", "path"},
          Case{"no library", root.string(), false, "LinkMovie", "path"},
          Case{"no shelf name", root.string(), true, "LinkMovie", ""},
          Case{"unknown shelf", root.string(), true, "LinkMovie", "nowhere"},
          Case{"a type without pictures", root.string(), true, "RepeatEffect", "path"}}) {
        // Starts as true, so a pass that returned early without writing its result would be
        // noticed.
        VARIANT_BOOL done = VARIANT_TRUE;
        EXPECT_EQ(world.manager->updateMovieResourceInfo(
                      bstr(c.path), c.library ? library.get() : nullptr, world.type(c.type).get(),
                      bstr(c.shelf), 64, 48, 0, &done),
                  S_OK)
            << c.name;
        EXPECT_EQ(done, VARIANT_FALSE) << c.name;
    }
}

TEST(MovieUtility, TheTypeFolderIsFoundWithoutRegardToCase) {
    fs::path root = freshDir("folder-case");
    // The folder is written in lower case while the type's own name for it is "LinkMovies". Both
    // the library build and the movie pass have to find it on a file system that tells case apart.
    writeFile(root / "linkmovies" / "set.lm", bookXml({{"type", "LinkMovie"}, {"title", "Set"}},
                                                      {linkRow("m.swf", "center", "head")}));
    writeFile(root / "linkmovies" / "m.swf", swfMovie(64, 32));
    VJWorld world(root);
    ComPtr<IPlayListLibrary> library = world.build(root);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(world.manager->updateMovieResourceInfo(bstr(root.string()), library.get(),
                                                     world.type("LinkMovie").get(), bstr("path"),
                                                     16, 8, 0, &done),
              S_OK);
    EXPECT_EQ(done, VARIANT_TRUE);
    ComPtr<IPlayListRow> row = rowAt(
        chapterOf(bookOf(library.get(), "LinkMovie", "path", "set.lm").get(), "parameter").get(),
        0);
    // Half of the movie's width of 64. The thumbnail size of 16 by 8 has no part in the offsets.
    EXPECT_EQ(valueOf(row.get(), "LinkMovie", "movieOffsetX"), "32");
    // The thumbnail goes into the folder as it is spelled on disk, beside its movie.
    EXPECT_TRUE(fs::exists(root / "linkmovies" / "m.swf.Frame(0).thumbnail.jpg"));
}
