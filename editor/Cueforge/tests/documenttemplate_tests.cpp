// The document types: the installed ones, filters, columns, default rows and
// the detection of a file's type.
#include "TestSupport.h"

#include "DocumentTemplate.h"

namespace cftest {
namespace {

struct TypeSpec {
    std::string type, extension, comment, newRowFile;
    std::vector<std::pair<std::string, std::string>> columns;
};

class DocumentTemplate : public EditorTest {
  protected:
    cueforge::DocumentTemplate &templates() { return frame().getDocumentTemplate(); }

    void writeTypes(const std::vector<TypeSpec> &types) {
        std::string xml = "<documents>";
        for (const TypeSpec &t : types) {
            xml += "<documentProperties>";
            auto pair = [&](const std::string &name, const std::string &value) {
                if (!name.empty())
                    xml += "<property><name>" + name + "</name><value>" + value +
                           "</value></property>";
            };
            pair(t.type.empty() ? "" : "type", t.type);
            pair("extension", t.extension);
            pair("comment", t.comment);
            pair("emptyFile", "RepeatEffect_empty.xml");
            pair("newFile", "RepeatEffect_newRow.xml");
            pair("newRowFile", t.newRowFile);
            pair("scheme", "playlist_scheme.xml");
            pair("schemeParameter", "playlist_parameter_scheme.xml");
            xml += "</documentProperties>";
        }
        for (const TypeSpec &t : types) {
            xml += "<documentElements>";
            for (const auto &[alias, name] : t.columns)
                xml += "<column><alias>" + alias + "</alias><name>" + name + "</name></column>";
            xml += "</documentElements>";
        }
        kiv::test::writeFile(cueforgeSettings() / "Document.xml", xml + "</documents>");
    }
    void writeExtensions(const std::vector<std::pair<std::string, std::string>> &filters) {
        std::string xml = "<extensions>";
        for (const auto &[extension, comment] : filters)
            xml += "<documentProperties><property><name>comment</name><value>" + comment +
                   "</value></property><property><name>extension</name><value>" + extension +
                   "</value></property></documentProperties>";
        kiv::test::writeFile(cueforgeSettings() / "Extension.xml", xml + "</extensions>");
    }
    static TypeSpec simpleType(const std::string &type, const std::string &extension,
                               const std::string &comment) {
        return {type, extension, comment, "RepeatEffect_newRow.xml", {{"title", "タイトル"}}};
    }
    std::vector<std::string> reasons(IKWBErrors *errors) {
        std::vector<std::string> texts;
        LONG count = 0;
        errors->get_count(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IKWBError> error;
            cueforge::Bstr reason;
            errors->get_item(i, error.put());
            error->get_reason(reason.put());
            texts.push_back(reason.utf8());
        }
        return texts;
    }
    ComPtr<IKWBErrors> newErrors() {
        ComPtr<IKWBErrors> errors;
        EXPECT_EQ(CoCreateInstance(CLSID_KWBErrors, nullptr, CLSCTX_INPROC_SERVER, IKWBErrors::iid,
                                   errors.putVoid()),
                  S_OK);
        return errors;
    }
};

TEST_F(DocumentTemplate, InstalledTypesMatchTheSampleBooks) {
    EXPECT_EQ(templates().getDocumentType().items(),
              (std::vector<std::string>{"RepeatEffect", "PlayList", "LinkMovie"}));
    EXPECT_EQ(templates().getProperties("PlayList").Item("extension"), "fpl");
    EXPECT_EQ(templates().getProperties("RepeatEffect").Item("extension"), "re");
    EXPECT_EQ(templates().getProperties("LinkMovie").Item("extension"), "lm");

    const auto keywords = templates().getAliases("PlayList").items();
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), "filename"), keywords.end());
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), "frameLabel"), keywords.end());
    EXPECT_EQ(templates().getNames("PlayList").Count(), templates().getAliases("PlayList").Count());

    // Every sample book is recognised as its type, whatever the case of its
    // extension.
    const std::pair<const char *, const char *> samples[] = {
        {"RepeatEffect/Pulse.re", "RepeatEffect"},
        {"Movies/Opening.fpl", "PlayList"},
        {"Movies/Closing.FPL", "PlayList"},
        {"LinkMovies/Shapes.lm", "LinkMovie"}};
    for (const auto &[file, type] : samples) {
        ComPtr<IKWBErrors> errors = newErrors();
        auto document = templates().loadDocument((sampleData() / file).string(), 0, errors.get());
        ASSERT_TRUE(document) << file;
        EXPECT_EQ(document->getTemplate()->properties.Item("type"), type);
        EXPECT_TRUE(reasons(errors.get()).empty());
    }

    // Templates of every type exist where the properties say.
    const cueforge::PlayListTemplateList types = templates().getDocumentType();
    for (const std::string &type : types.items())
        for (int kind = 0; kind < 3; ++kind)
            EXPECT_TRUE(fs::exists(cueforge::fileEdge(templates().getTemplate(type, kind))))
                << type << " " << kind;
    EXPECT_TRUE(fs::exists(cueforge::fileEdge(templates().getScheme("PlayList", 0))));
    EXPECT_TRUE(fs::exists(cueforge::fileEdge(templates().getScheme("PlayList", 1))));
    EXPECT_EQ(templates().getTemplate("PlayList", 3), "");
}

TEST_F(DocumentTemplate, PlayListEmptyFileHoldsTheTargetChapters) {
    const std::string empty =
        kiv::test::readFile(cueforge::fileEdge(templates().getTemplate("PlayList", 2)));
    for (const char *chapter : {"linkmovie_target", "repeateffect_target", "selecteffect_target"})
        EXPECT_NE(empty.find(chapter), std::string::npos) << chapter;
}

TEST_F(DocumentTemplate, FilterTextListsExtraFiltersThenTypes) {
    writeExtensions({{"a", "Alpha"}});
    writeTypes({simpleType("Beta", "b", "Beta"), simpleType("Gamma", "c", "Gamma")});
    EXPECT_EQ(templates().getFilter(),
              "全てのファイル種類 (*.a;*.b;*.c)|*.a;*.b;*.c|Alpha (*.a)|*.a|Beta (*.b)|*.b|"
              "Gamma (*.c)|*.c");
    EXPECT_EQ(templates().getDefaultFilters().Count(), 1);
    EXPECT_EQ(templates().getFilters().Count(), 3);
}

TEST_F(DocumentTemplate, RepeatedExtensionAddsNoSecondFilter) {
    writeExtensions({{"a", "Alpha"}});
    writeTypes({simpleType("Beta", "A", "Beta"), simpleType("Gamma", "c", "Gamma")});
    EXPECT_EQ(templates().getFilter(),
              "全てのファイル種類 (*.a;*.c)|*.a;*.c|Alpha (*.a)|*.a|Gamma (*.c)|*.c");
    cueforge::Filters filters;
    EXPECT_TRUE(filters.Add("x", "xml"));
    EXPECT_EQ(filters.Add("y", "XML"), nullptr);
    EXPECT_EQ(filters.Count(), 1);
    EXPECT_EQ(filters.Item(0).comment, "x");
}

TEST_F(DocumentTemplate, ColumnsEndAtTheFirstEmptyAlias) {
    writeTypes({{"Beta",
                 "b",
                 "Beta",
                 "RepeatEffect_newRow.xml",
                 {{"title", "タイトル"}, {"name", "名前"}, {"", "空"}, {"value", "値"}}}});
    EXPECT_EQ(templates().getAliases("Beta").items(), (std::vector<std::string>{"title", "name"}));
    EXPECT_EQ(templates().getNames("Beta").items(), (std::vector<std::string>{"タイトル", "名前"}));
    LONG keys = 0;
    templates().getKeywords("Beta")->get_count(&keys);
    EXPECT_EQ(keys, 2);
}

TEST_F(DocumentTemplate, DefaultRowFollowsTheColumnsAndNeedsANewRowFile) {
    writeTypes({{"Beta",
                 "b",
                 "Beta",
                 "RepeatEffect_newRow.xml",
                 {{"count", "回数"}, {"title", "タイトル"}}},
                {"Gamma", "c", "Gamma", "", {{"title", "タイトル"}}},
                {"Delta", "d", "Delta", "missing.xml", {{"title", "タイトル"}}}});
    ComPtr<IKWBRecord> row = templates().getNewRow("Beta");
    ASSERT_TRUE(row);
    EXPECT_EQ(cueforge::valueAt(row.get(), 0), "count");
    EXPECT_EQ(cueforge::valueAt(row.get(), 1), "1");
    EXPECT_EQ(cueforge::valueAt(row.get(), 2), "title");
    EXPECT_FALSE(templates().getNewRow("Gamma"));
    EXPECT_FALSE(templates().getNewRow("Delta"));
    auto document = templates().createDocument("Gamma");
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->getTemplate()->newRow);
}

TEST_F(DocumentTemplate, LoadDocumentReportsWhyItGivesNone) {
    const fs::path untyped = temp() / "untyped.re";
    kiv::test::writeFile(untyped, bookXml({{"title", "x"}}, {}));
    const fs::path unknown = temp() / "unknown.re";
    kiv::test::writeFile(unknown, bookXml({{"type", "Unknown"}}, {}));
    const fs::path emptyType = temp() / "empty-type.re";
    kiv::test::writeFile(emptyType, bookXml({{"type", ""}}, {}));
    const fs::path noRecord = temp() / "no-record.re";
    kiv::test::writeFile(noRecord, bookXml({}, {}));
    const std::string missing = (temp() / "missing.re").string();

    struct Case {
        std::string source;
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {untyped.string(), {"未対応のファイル種類です。"}},
        {unknown.string(), {"未対応のファイル種類です。"}},
        {emptyType.string(), {"未対応のファイル種類です。"}},
        {missing, {"ファイル " + missing + " は見つかりません。"}},
        {noRecord.string(), {}},
    };
    for (const Case &c : cases) {
        ComPtr<IKWBErrors> errors = newErrors();
        EXPECT_FALSE(templates().loadDocument(c.source, 0, errors.get())) << c.source;
        EXPECT_EQ(reasons(errors.get()), c.reasons) << c.source;
        EXPECT_FALSE(templates().loadDocument(c.source, 0, nullptr));
    }
    // XML text is detected the same way.
    auto document = templates().loadDocument(bookXml({{"type", "LinkMovie"}}, {}), 1, nullptr);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->getTemplate()->properties.Item("type"), "LinkMovie");
}

TEST_F(DocumentTemplate, FailedStartUpStepLeavesTheLaterTablesOut) {
    fs::remove(cueforgeSettings() / "Extension.xml");
    EXPECT_EQ(templates().getDocumentType().Count(), 3);
    EXPECT_EQ(templates().getFilters().Count(), 0);
    EXPECT_EQ(templates().getFilter(), "");
    EXPECT_EQ(templates().getAliases("PlayList").Count(), 0);
    EXPECT_FALSE(templates().getNewRow("RepeatEffect"));

    cueforge::PlayList::release();
    fs::remove(cueforgeSettings() / "Document.xml");
    EXPECT_EQ(templates().getDocumentType().Count(), 0);
    EXPECT_FALSE(templates().createDocument("PlayList"));
}

} // namespace
} // namespace cftest
