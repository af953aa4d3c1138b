/*
 * Uses both parser classes as a client would: created by ProgID from a registry prepared for the
 * test program, then called through their interfaces or by name through IDispatch. The fixture
 * makes new objects and a temporary folder for each test. A failed load or export comes back as a
 * value beside S_OK, which load() and exportTo() check and unpack, while convert raises its errors
 * through the COM error object. KIV_FLASH_RENDERER selects the renderer and changes while a parser
 * is alive, so its value must not be fixed at creation; it is cleared around each test.
 */
#include "FlvToSwfConverter.h"
#include "TestMovies.h"
#include "fixtures.h"
#include "kivSWF.h"

#include "kivcom/com.h"
#include "kivtest/registry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <dlfcn.h>

#include "kivtext/text.h"

using namespace kiv::com;
using namespace fixtures;

namespace {

// The program's registry, with kivSWF registered as an installed application has it.
auto *const registryEnvironment =
    ::testing::AddGlobalTestEnvironment(new kiv::test::RegistryEnvironment({"libkivSWF.so"}));

// RTLD_NOLOAD finds the library only if it is already in the process, so asking the question does
// not load it; the result is null otherwise. The reference gained here is kept, so the returned
// function stays callable.
DllCanUnloadNowFn canUnloadNow() {
    void *handle = dlopen(KIV_TEST_MODULE_DIR "/libkivSWF.so", RTLD_NOW | RTLD_NOLOAD);
    return handle ? reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow")) : nullptr;
}

class SwfCom : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("KIV_FLASH_RENDERER");
        ASSERT_EQ(createInstance(kivSWF::ProgIdSWFParser, &parser), S_OK);
        ASSERT_EQ(createInstance(kivSWF::ProgIdFLVParser, &flv), S_OK);
    }
    void TearDown() override {
        parser.reset();
        flv.reset();
        unsetenv("KIV_FLASH_RENDERER");
    }
    fs::path path(const std::string &name) const { return m_dir / name; }
    bool load(const fs::path &p) {
        // VARIANT_TRUE is -1 and VARIANT_FALSE is 0, so a value of 7 still present after the call
        // means that the output was never written.
        VARIANT_BOOL loaded = 7;
        EXPECT_EQ(parser->load(Bstr::fromUtf8(p.string()), &loaded), S_OK);
        EXPECT_TRUE(loaded == VARIANT_TRUE || loaded == VARIANT_FALSE);
        return loaded == VARIANT_TRUE;
    }
    ExportResult exportTo(const fs::path &dest, ExportType type, LONG w = 3, LONG h = 2) {
        ExportResult result = ExportResult(9);
        EXPECT_EQ(parser->export_(Bstr::fromUtf8(dest.string()), type, 0, w, h, 0xFFFFFF, &result),
                  S_OK);
        return result;
    }

    TempFolder m_dir;
    ComPtr<ISWFParser> parser;
    ComPtr<IFLVParser> flv;
};

// Sizes are in twips, 20 to a pixel, so 11000 by 8000 is 550 by 400 pixels. The rate is 8.8 fixed
// point: 0x1800 is 6144, or 24 frames a second. The flags in tag 69 start at zero, which lets a
// conversion there and back restore the same bytes.
std::string swf(std::uint8_t version = 8) {
    return swfMovie(false, version,
                    swfBody(11000, 8000, 0x1800, 10,
                            swfTag(69, std::string(4, '\0')) + swfTag(1, "") + swfTag(0, "")));
}

// Under COM's rules GetErrorInfo takes the error object away from the thread, so a second call for
// the same error finds nothing. Ask for the text, source and GUID in one call.
std::u16string errorDescription(std::u16string *source = nullptr, GUID *guid = nullptr) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return u"(no error info)";
    Bstr description, src;
    info->GetDescription(description.put());
    info->GetSource(src.put());
    if (source)
        *source = src.str();
    if (guid)
        info->GetGUID(guid);
    return description.str();
}

} // namespace

TEST_F(SwfCom, RegistersBothClasses) {
    struct Case {
        const char *progId;
        CLSID clsid;
    } cases[] = {
        {"KivSWF.SWFParser", CLSID_SWFParser},   {"KivSWF.SWFParser.1", CLSID_SWFParser},
        {"kivswf.swfparser", CLSID_SWFParser},   {"KivSWF.FLVParser", CLSID_FLVParser},
        {"KivSWF.FLVParser.1", CLSID_FLVParser},
    };
    for (const Case &c : cases) {
        CLSID clsid{};
        EXPECT_EQ(classIdFromText(c.progId, &clsid), S_OK) << c.progId;
        EXPECT_EQ(clsid, c.clsid) << c.progId;
    }
    // Reading without a value name gives the default value of a key. ProgID holds the versioned
    // name, and CurVer leads from the unversioned name to it.
    const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\" + formatGuid(CLSID_SWFParser);
    EXPECT_EQ(registry::readString(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(registry::readString(key + "\\ProgID"), "KivSWF.SWFParser.1");
    EXPECT_EQ(registry::readString(key + "\\TypeLib"), formatGuid(LIBID_KIVSWFLib));
    EXPECT_EQ(registry::readString(key), "SWFParser Class");
    EXPECT_EQ(registry::readString("HKEY_CLASSES_ROOT\\KivSWF.FLVParser\\CurVer"),
              "KivSWF.FLVParser.1");
}

TEST_F(SwfCom, LoadFillsTheGettersOnlyWhileLoaded) {
    writeFile(path("movie.swf"), swf());
    // Seven bytes are one short of the fixed SWF header, and the next file has the opening bytes
    // of a JPEG but no usable picture behind them.
    writeFile(path("seven.swf"), swf().substr(0, 7));
    writeFile(path("bad.jpg"), "\xFF\xD8\xFF\xE0 broken picture");
    writeJpeg(path("p.jpg"), 640, 480, [](int x, int) { return std::uint32_t(x); });
    // The five getters must agree on their HRESULT, so the one returned stands for them all.
    auto getters = [&](LONG *values) {
        HRESULT hr[5] = {parser->get_width(&values[0]), parser->get_height(&values[1]),
                         parser->get_frameRate(&values[2]), parser->get_frameCount(&values[3]),
                         parser->get_fileVersion(&values[4])};
        for (HRESULT h : hr)
            EXPECT_EQ(h, hr[0]);
        return hr[0];
    };
    // S_FALSE passes a SUCCEEDED() test, so a caller can miss it. The -7 shows that the output is
    // then left as it was.
    LONG values[5] = {-7, -7, -7, -7, -7};
    EXPECT_EQ(getters(values), S_FALSE);
    EXPECT_EQ(values[0], -7);

    ASSERT_TRUE(load(path("movie.swf")));
    EXPECT_EQ(getters(values), S_OK);
    EXPECT_EQ(std::vector<LONG>(values, values + 5), (std::vector<LONG>{550, 400, 6144, 10, 8}));

    // A failed load leaves nothing loaded, whatever came before.
    for (const char *name : {"seven.swf", "bad.jpg", "missing.swf"}) {
        // Loading the good movie first gives the failing load something to clear.
        ASSERT_TRUE(load(path("movie.swf")));
        EXPECT_FALSE(load(path(name))) << name;
        LONG untouched[5] = {-7, -7, -7, -7, -7};
        EXPECT_EQ(getters(untouched), S_FALSE) << name;
        EXPECT_EQ(untouched[0], -7);
    }
    VARIANT_BOOL loaded = VARIANT_TRUE;
    // A null BSTR counts as an empty string in COM. It is an ordinary failed load, not an invalid
    // call, and the flag must be overwritten with VARIANT_FALSE.
    EXPECT_EQ(parser->load(nullptr, &loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_FALSE);

    ASSERT_TRUE(load(path("p.jpg")));
    EXPECT_EQ(getters(values), S_OK);
    // A picture reports itself as one frame, with zero for both the rate and the file version.
    EXPECT_EQ(std::vector<LONG>(values, values + 5), (std::vector<LONG>{640, 480, 0, 1, 0}));
    EXPECT_EQ(parser->get_width(nullptr), E_POINTER);
}

// Paths stay UTF-8 all the way, and Windows separators are accepted.
TEST_F(SwfCom, PathsWithJapaneseNamesAndBackslashes) {
    fs::create_directories(path("ムービー"));
    const fs::path movie = path("ムービー") / "映像.swf";
    writeFile(movie, swf(6));
    ASSERT_TRUE(load(movie));
    // On Linux a backslash is a legal character in a file name, so this load works only if the
    // separators are translated before the file is opened.
    ASSERT_TRUE(load(path("ムービー\\映像.swf")));
    setenv("KIV_FLASH_RENDERER", "fake", 1);
    EXPECT_EQ(exportTo(path("ムービー") / "サムネイル.bmp", exportTypeBmp), exportResultSuccess);
    EXPECT_TRUE(fs::exists(path("ムービー") / "サムネイル.bmp"));
    SwfConvertResult result = convertResultFailure;
    EXPECT_EQ(parser->convert(Bstr::fromUtf8(movie.string()), convertTypeAVM2, &result), S_OK);
    EXPECT_EQ(result, convertResultSuccess);
    // Byte 3 of a movie is its version, raised here from 6 to 9 in the file itself.
    EXPECT_EQ(readFile(movie)[3], 9);
}

TEST_F(SwfCom, ExportNeedsALoadedMovieAndARenderer) {
    setenv("KIV_FLASH_RENDERER", "fake", 1);
    writeFile(path("movie.swf"), swf());
    // The renderer is available here, so this failure comes from having no movie loaded.
    EXPECT_EQ(exportTo(path("t.bmp"), exportTypeBmp), exportResultFailure);
    ASSERT_TRUE(load(path("movie.swf")));
    EXPECT_EQ(exportTo(path("t.bmp"), exportTypeBmp), exportResultSuccess);
    // 14 + 40 header bytes, then two rows of three pixels: 9 bytes a row, padded to 12, give 54 +
    // 24 = 78.
    EXPECT_EQ(readFile(path("t.bmp")).size(), 78u);
    EXPECT_EQ(exportTo(path("t.jpg"), exportTypeJpeg, 16, 16), exportResultSuccess);
    EXPECT_EQ(readFile(path("t.jpg")).substr(0, 2), "\xFF\xD8");
    // This class exports pictures only, so the SWF type is refused, as is a width of zero.
    EXPECT_EQ(exportTo(path("t.swf"), exportTypeSwf), exportResultFailure);
    EXPECT_EQ(exportTo(path("t.bmp"), exportTypeBmp, 0, 2), exportResultFailure);
    // The failed load also drops the movie loaded before, so the export after it has nothing to
    // draw.
    EXPECT_FALSE(load(path("missing.swf")));
    EXPECT_EQ(exportTo(path("u.bmp"), exportTypeBmp), exportResultFailure);
    EXPECT_FALSE(fs::exists(path("u.bmp")));

    // The default renderer draws the movie's frame through the Flash runtime
    // and fails, writing nothing, on a movie cut short.
    unsetenv("KIV_FLASH_RENDERER");
    // The red shape covers the left 100 of 200 units. At a width of 64 its edge falls on column
    // 32, and the sampled columns lie at least 8 pixels from it, where JPEG blur does not reach
    // the tolerance of 24.
    kiv::flash::testing::writeMovie(path("red.swf").string(), 200, 150, {{{0, 0, 100, 150}, {}}});
    ASSERT_TRUE(load(path("red.swf")));
    EXPECT_EQ(exportTo(path("v.jpg"), exportTypeJpeg, 64, 48), exportResultSuccess);
    const Rgb red = decodeJpeg(readFile(path("v.jpg")));
    ASSERT_EQ(red.width, 64);
    for (int x : {8, 24, 40, 56}) {
        // Row 24 is the middle of 48, and a pixel takes three bytes in red, green, blue order.
        const std::uint8_t *p = red.pixels.data() + (24 * 64 + x) * 3;
        SCOPED_TRACE(x);
        EXPECT_NEAR(p[0], 255, 24);
        EXPECT_NEAR(p[1], x < 32 ? 0 : 255, 24);
        EXPECT_NEAR(p[2], x < 32 ? 0 : 255, 24);
    }
    const std::string whole = readFile(path("red.swf"));
    // The start of the file is intact, so loading still succeeds and the damage comes to light
    // only when the frame is drawn.
    writeFile(path("cut.swf"), whole.substr(0, whole.size() - 30));
    ASSERT_TRUE(load(path("cut.swf")));
    EXPECT_EQ(exportTo(path("w.jpg"), exportTypeJpeg), exportResultFailure);
    EXPECT_FALSE(fs::exists(path("w.jpg")));
    writeJpeg(path("p.jpg"), 30, 20, [](int, int) { return 0x808080u; });
    ASSERT_TRUE(load(path("p.jpg")));
    // A loaded picture can be exported with the default renderer too. The file from the red movie
    // is replaced: its width goes from 64 to 15.
    EXPECT_EQ(exportTo(path("v.jpg"), exportTypeJpeg, 15, 10), exportResultSuccess);
    EXPECT_EQ(decodeJpeg(readFile(path("v.jpg"))).width, 15);
}

TEST_F(SwfCom, ConvertReportsErrorsThroughErrorInfo) {
    // Starts as success so that the failing call has to write the failure itself.
    SwfConvertResult result = convertResultSuccess;
    EXPECT_EQ(parser->convert(Bstr::fromUtf8(""), convertTypeAVM2, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(result, convertResultFailure);
    std::u16string source;
    // Starts as a real class id, so GUID_NULL below proves that the value was written.
    GUID guid = CLSID_SWFParser;
    EXPECT_EQ(errorDescription(&source, &guid), u"変換ファイルが未指定です。");
    EXPECT_EQ(source, u"KivSWF.SWFParser.1");
    EXPECT_EQ(guid, GUID_NULL);

    EXPECT_EQ(parser->convert(Bstr::fromUtf8(path("none.swf").string()), convertTypeAVM2, &result),
              DISP_E_EXCEPTION);
    EXPECT_EQ(kiv::text::utf16ToUtf8(errorDescription()),
              "元Swfファイル" + path("none.swf").string() + " が見つかりません。");

    // Only the signature is changed. An LZMA movie is refused with an error, and its bytes must
    // stay as they were.
    writeFile(path("lzma.swf"), "ZWS" + swf().substr(3));
    EXPECT_EQ(parser->convert(Bstr::fromUtf8(path("lzma.swf").string()), convertTypeAVM2, &result),
              DISP_E_EXCEPTION);
    EXPECT_EQ(readFile(path("lzma.swf")), "ZWS" + swf().substr(3));

    writeFile(path("m.swf"), swf(8));
    // A conversion type outside the listed values is handled as AVM2: version 8 becomes 9.
    EXPECT_EQ(parser->convert(Bstr::fromUtf8(path("m.swf").string()), ConvertType(5), &result),
              S_OK);
    EXPECT_EQ(result, convertResultSuccess);
    EXPECT_EQ(readFile(path("m.swf"))[3], 9);
    // The movie is already on the requested side. That is no error, so the call returns S_OK, but
    // the result says failure because nothing was converted.
    EXPECT_EQ(parser->convert(Bstr::fromUtf8(path("m.swf").string()), convertTypeAVM2, &result),
              S_OK);
    EXPECT_EQ(result, convertResultFailure);
    EXPECT_EQ(parser->convert(Bstr::fromUtf8(path("m.swf").string()), convertTypeAVM1, &result),
              S_OK);
    EXPECT_EQ(result, convertResultSuccess);
    // Going back to AVM1 undoes both the version and the flag, so the file equals the first one
    // byte for byte.
    EXPECT_EQ(readFile(path("m.swf")), swf(8));
}

// Script callers reach every member by name.
TEST_F(SwfCom, LateBoundCalls) {
    writeFile(path("movie.swf"), swf());
    ComPtr<IDispatch> dispatch = parser.as<IDispatch>();
    ASSERT_TRUE(dispatch);
    const char16_t *names[] = {u"load",       u"width",       u"height", u"frameRate",
                               u"frameCount", u"fileVersion", u"export", u"convert"};
    // The position in the list is the expected DISPID, 1 for load up to 8 for convert. Callers may
    // hold these numbers, so reordering the members would break them.
    for (DISPID want = 1; want <= 8; ++want) {
        LPOLESTR name = const_cast<LPOLESTR>(names[want - 1]);
        DISPID id = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        EXPECT_EQ(id, want);
    }
    auto invoke = [&](DISPID id, WORD flags, std::vector<Variant> args, Variant *result,
                      EXCEPINFO *excep = nullptr) {
        // DISPPARAMS holds its arguments last first. The vector is a copy, so callers here can
        // list them in declaration order.
        std::reverse(args.begin(), args.end());
        DISPPARAMS params{args.data(), nullptr, UINT(args.size()), 0};
        return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, excep,
                                nullptr);
    };
    Variant result;
    ASSERT_EQ(invoke(1, DISPATCH_METHOD, {Variant::fromUtf8(path("movie.swf").string())}, &result),
              S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    result.clear();
    ASSERT_EQ(invoke(4, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 6144);

    setenv("KIV_FLASH_RENDERER", "fake", 1);
    Variant colour;
    colour.vt = VT_UI4;
    // The high bit marks a system colour and the low byte is its index, 5. It has to be looked up
    // as white instead of being read as an RGB value.
    colour.ulVal = 0x80000005; // the window colour
    result.clear();
    ASSERT_EQ(invoke(7, DISPATCH_METHOD,
                     {Variant::fromUtf8(path("t.bmp").string()), Variant::fromLong(exportTypeBmp),
                      Variant::fromLong(0), Variant::fromLong(3), Variant::fromLong(2), colour},
                     &result),
              S_OK);
    EXPECT_EQ(result.lVal, exportResultSuccess);
    // Offset 54 is the first byte after the headers: the blue part of the bottom left pixel.
    EXPECT_EQ(std::uint8_t(readFile(path("t.bmp"))[54]), 0xFF); // white under a transparent pixel

    EXCEPINFO excep{};
    result.clear();
    EXPECT_EQ(
        invoke(8, DISPATCH_METHOD, {Variant::fromUtf8(""), Variant::fromLong(1)}, &result, &excep),
        DISP_E_EXCEPTION);
    EXPECT_EQ(bstrView(excep.bstrDescription), u"変換ファイルが未指定です。");
    // The strings in EXCEPINFO belong to the caller, who must free all three; SysFreeString
    // accepts null for one that was not filled.
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrHelpFile);

    ComPtr<IDispatch> flvDispatch = flv.as<IDispatch>();
    LPOLESTR exportName = const_cast<LPOLESTR>(u"export");
    DISPID id = 0;
    EXPECT_EQ(flvDispatch->GetIDsOfNames(IID_NULL, &exportName, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    // The same member name has DISPID 7 on the SWF parser, so an id is valid only for the
    // interface that gave it.
    EXPECT_EQ(id, 1);
}

TEST_F(SwfCom, ErrorInfoSupportAndNoConnectionPoints) {
    ComPtr<ISupportErrorInfo> parserErrors = parser.as<ISupportErrorInfo>();
    ComPtr<ISupportErrorInfo> flvErrors = flv.as<ISupportErrorInfo>();
    ASSERT_TRUE(parserErrors && flvErrors);
    EXPECT_EQ(parserErrors->InterfaceSupportsErrorInfo(IID_ISWFParser), S_OK);
    // Each class vouches for its own interface only, not for IDispatch or for that of the other
    // class.
    EXPECT_EQ(parserErrors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(flvErrors->InterfaceSupportsErrorInfo(IID_IFLVParser), S_OK);
    EXPECT_EQ(flvErrors->InterfaceSupportsErrorInfo(IID_ISWFParser), S_FALSE);

    for (ComPtr<IConnectionPointContainer> container :
         {parser.as<IConnectionPointContainer>(), flv.as<IConnectionPointContainer>()}) {
        // The container interface must be present even though it offers nothing: the enumeration
        // is empty and sets the count to 0, and both event interfaces are refused.
        ASSERT_TRUE(container);
        ComPtr<IEnumConnectionPoints> points;
        ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
        IConnectionPoint *point = nullptr;
        ULONG fetched = 9;
        EXPECT_EQ(points->Next(1, &point, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
        ComPtr<IConnectionPoint> found;
        EXPECT_EQ(container->FindConnectionPoint(DIID__ISWFParserEvents, found.put()),
                  CONNECT_E_NOCONNECTION);
        EXPECT_EQ(container->FindConnectionPoint(DIID__IFLVParserEvents, found.put()),
                  CONNECT_E_NOCONNECTION);
    }
}

TEST_F(SwfCom, FlvParserExportsSwfOnly) {
    // The script tag describes a 320 by 320 video with three properties, matching the count of 3,
    // and five video tags follow it.
    std::vector<FlvTag> tags{
        {18, amfMetadata(amfName("width") + amfNumber(320) + amfName("height") + amfNumber(320) +
                             amfName("videocodecid") + amfNumber(2),
                         3)}};
    for (int i = 0; i < 5; ++i)
        tags.push_back({9, h263Packet(5, 0, 0, std::string(30, char(i)))});
    writeFile(path("in.flv"), flvFile(tags));
    auto run = [&](ExportType type, const char *out, ExportResizeMethod method, LONG rate = 0) {
        ExportResult result = ExportResult(9);
        EXPECT_EQ(flv->export_(Bstr::fromUtf8(path("in.flv").string()),
                               Bstr::fromUtf8(path(out).string()), type, 640, 480, method, rate,
                               &result),
                  S_OK);
        return result;
    };
    // Picture types are refused before any output appears at the destination.
    EXPECT_EQ(run(exportTypeJpeg, "a.swf", resizeMethodFitMovie), exportResultFailure);
    EXPECT_EQ(run(exportTypeBmp, "a.swf", resizeMethodFitMovie), exportResultFailure);
    EXPECT_FALSE(fs::exists(path("a.swf")));
    // A resize method outside the listed values must give the same file as
    // resizeMethodInscribedSimilar.
    EXPECT_EQ(run(exportTypeSwf, "seven.swf", ExportResizeMethod(7)), exportResultSuccess);
    EXPECT_EQ(run(exportTypeSwf, "one.swf", resizeMethodInscribedSimilar), exportResultSuccess);
    EXPECT_EQ(readFile(path("seven.swf")), readFile(path("one.swf")));
    EXPECT_EQ(run(exportTypeSwf2, "nine.swf", resizeMethodFitMovie), exportResultSuccess);
    EXPECT_EQ(readFile(path("nine.swf"))[3], 9);

    // The converter called directly with version 8 must produce the same bytes, so the COM class
    // adds nothing of its own to the movie. exportTypeSwf2 above gives version 9.
    kivSWF::CFlvToSwfConverter converter;
    ASSERT_TRUE(converter.convert(path("in.flv").string(), path("direct.swf").string(), 8, 640, 480,
                                  resizeMethodInscribedSimilar, 0));
    EXPECT_EQ(readFile(path("direct.swf")), readFile(path("one.swf")));

    // A missing source is reported in the result, beside S_OK, and not as an exception.
    ExportResult result = exportResultSuccess;
    EXPECT_EQ(flv->export_(Bstr::fromUtf8(path("none.flv").string()),
                           Bstr::fromUtf8(path("b.swf").string()), exportTypeSwf, 0, 0,
                           resizeMethodFitMovie, 0, &result),
              S_OK);
    EXPECT_EQ(result, exportResultFailure);
}

TEST_F(SwfCom, ModuleUnloadsWhenObjectsAreGone) {
    DllCanUnloadNowFn unloadable = canUnloadNow();
    ASSERT_NE(unloadable, nullptr);
    // The two objects of the fixture keep the library in use. The answer turns to S_OK only once
    // both are fully released, so a leaked reference would fail this test.
    EXPECT_EQ(unloadable(), S_FALSE);
    parser.reset();
    flv.reset();
    EXPECT_EQ(unloadable(), S_OK);
}

// Names in data were written for Windows, which finds files without regard to
// letter case: a file that exists under another case is the one read or
// replaced, and a new file takes the spelling it was given.
TEST_F(SwfCom, FilesAreFoundWithoutRegardToCase) {
    writeFile(path("Movie.swf"), swf());
    writeJpeg(path("Picture.JPG"), 30, 20, [](int, int) { return 0x808080u; });
    writeFile(path("Thumb.bmp"), "old");
    std::vector<FlvTag> tags{{9, h263Packet(5, 0, 0, "frame")}};
    writeFile(path("In.flv"), flvFile(tags));
    writeFile(path("Out.swf"), "old");
    // Compared with the folder after each replacement: a second spelling of a name would appear as
    // an extra entry.
    const std::vector<std::string> names{"In.flv", "Movie.swf", "Out.swf", "Picture.JPG",
                                         "Thumb.bmp"};

    // The width tells which file was read. "movie.Swf" is expected to fail although Movie.swf
    // exists: extensions in all small or all capital letters load, but this mixed one does not.
    struct Case {
        const char *name;
        bool loads;
        LONG width;
    } cases[] = {
        {"movie.swf", true, 550},  {"MOVIE.SWF", true, 550},  {"movie.Swf", false, 0},
        {"PICTURE.jpg", true, 30}, {"nothing.swf", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(path(c.name)), c.loads);
        LONG width = 0;
        if (c.loads) {
            EXPECT_EQ(parser->get_width(&width), S_OK);
            EXPECT_EQ(width, c.width);
        }
    }

    // The loaded picture is drawn from the file found, and the thumbnail
    // replaces the one that exists under another case.
    ASSERT_TRUE(load(path("picture.jpg")));
    EXPECT_EQ(exportTo(path("THUMB.BMP"), exportTypeBmp), exportResultSuccess);
    // The size of a 3 by 2 bitmap under the old spelling shows that the three bytes "old" were
    // replaced.
    EXPECT_EQ(readFile(path("Thumb.bmp")).size(), 78u);
    EXPECT_EQ(m_dir.entries(), names);

    SwfConvertResult converted = convertResultFailure;
    EXPECT_EQ(
        parser->convert(Bstr::fromUtf8(path("MOVIE.swf").string()), convertTypeAVM2, &converted),
        S_OK);
    EXPECT_EQ(converted, convertResultSuccess);
    EXPECT_EQ(readFile(path("Movie.swf"))[3], 9);
    EXPECT_EQ(m_dir.entries(), names);

    ExportResult built = exportResultFailure;
    EXPECT_EQ(flv->export_(Bstr::fromUtf8(path("IN.FLV").string()),
                           Bstr::fromUtf8(path("out.SWF").string()), exportTypeSwf, 0, 0,
                           resizeMethodFitMovie, 0, &built),
              S_OK);
    EXPECT_EQ(built, exportResultSuccess);
    // The FLV was found and the existing Out.swf overwritten, both through names in another case.
    EXPECT_EQ(readFile(path("Out.swf")).substr(0, 3), "FWS");
    EXPECT_EQ(m_dir.entries(), names);

    // A new file keeps the spelling it was given.
    EXPECT_EQ(exportTo(path("New.BMP"), exportTypeBmp), exportResultSuccess);
    EXPECT_TRUE(fs::exists(path("New.BMP")));
}
