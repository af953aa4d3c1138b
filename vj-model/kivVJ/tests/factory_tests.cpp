// The factory, the list-type descriptions and the small lists of the library:
// registration, the schema map, analyzers, row selections and resource
// replacements.
#include "TestSupport.h"

#include "Lists.h"

#include <gtest/gtest.h>

using namespace vjtest;

namespace {

// A record-store engine that counts the schemas it makes (each is loaded
// once by the schema map).
class CountingTrove final : public kiv::com::ComObject<CountingTrove, ITrove> {
  public:
    // Holds the real engine and passes each call on to it, so a factory that is given this object
    // works as usual while the schemas it asks for are counted.
    explicit CountingTrove(ComPtr<ITrove> real) : m_real(std::move(real)) {}
    // Public so that a test can read it directly after the factory has built its map.
    int schemas = 0;
    HRESULT createConnection(IKWBConnection **r) override { return m_real->createConnection(r); }
    // Counts before passing the call on, so a creation that fails in the real engine is counted
    // too.
    HRESULT createSchema(IKWBSchema **r) override {
        ++schemas;
        return m_real->createSchema(r);
    }
    HRESULT createRecordSet(IKWBRecordSet **r) override { return m_real->createRecordSet(r); }
    HRESULT createRecordMapKey(BSTR key, IKWBRecordMapKey **r) override {
        return m_real->createRecordMapKey(key, r);
    }
    HRESULT createRecordMapper(IKWBRecordMapKeys *keys, IKWBRecordMapper **r) override {
        return m_real->createRecordMapper(keys, r);
    }

  private:
    ComPtr<ITrove> m_real;
};

std::string schemaPathOf(IKWBSchema *schema) {
    Bstr path;
    if (!schema || FAILED(schema->get_schemaPath(path.put())))
        return "<none>";
    return path.utf8();
}

// Sets only the two schema paths, the part of a type description that the schema map tests vary.
ComPtr<_VJPLCreationParameter> typeWithSchemas(const std::string &attribute,
                                               const std::string &parameter) {
    auto type = create<_VJPLCreationParameter>(kivVJ::ProgIdVJPLCreationParameter);
    type->put_AttributeSchema(bstr(attribute));
    type->put_ParameterSchema(bstr(parameter));
    return type;
}

// Adds the types in the given order. The order matters to the schema map, whose entries follow the
// first appearance of each path.
ComPtr<_VJPLCreationParameters>
listOf(std::initializer_list<ComPtr<_VJPLCreationParameter>> types) {
    auto list = create<_VJPLCreationParameters>(kivVJ::ProgIdVJPLCreationParameters);
    for (const auto &type : types) {
        ComPtr<_VJPLCreationParameter> added;
        list->add(type.get(), added.put());
    }
    return list;
}

} // namespace

TEST(VJRegistration, CreatableClassesByProgIdAndOthersOnlyByTheLibrary) {
    // These classes can be made by any caller through their ProgID.
    for (const char *progId :
         {"kivVJ.kivVJFactory", "kivVJ.VJPLCreationParameters", "kivVJ.VJPLCreationParameter",
          "kivVJ.VJPLRowMoveParameter", "kivVJ.VJPLReplacementResource",
          "kivVJ.VJPLReplacementResources", "kivVJ.playListUtility", "kivVJ.movieUtilityfactory",
          "kivVJ.movieUtilityParameter"}) {
        ComPtr<IDispatch> object;
        EXPECT_EQ(kiv::com::createInstance(progId, &object), S_OK) << progId;
    }
    // These exist only as results of library calls, such as createSchemaNamedMap or
    // createPlayListAnalyzer, so a direct creation must report that the class isn't available.
    for (const char *progId : {"kivVJ.kivVJSchemaNamedMap", "kivVJ.VJPLPlayListAnalyzer",
                               "kivVJ.VJPLPlayListAnalyzerImpl", "kivVJ.VJFRParameter",
                               "kivVJ.kivVJPlayList", "kivVJ.movieUtility"}) {
        ComPtr<IDispatch> object;
        EXPECT_EQ(kiv::com::createInstance(progId, &object), CLASS_E_CLASSNOTAVAILABLE) << progId;
    }
    // The editor creates the utility by class id.
    ComPtr<_playListUtility> utility;
    // Takes the class id instead of a ProgID and asks for the utility's own interface straight
    // away.
    EXPECT_EQ(CoCreateInstance(CLSID_playListUtility, nullptr, CLSCTX_ALL, _playListUtility::iid,
                               utility.putVoid()),
              S_OK);
}

TEST(VJCreationParameter, StartsWithEmptyTextsAndThreeDistinctEmptyKeyLists) {
    auto type = create<_VJPLCreationParameter>(kivVJ::ProgIdVJPLCreationParameter);
    ASSERT_TRUE(type);
    using P = _VJPLCreationParameter;
    // The getters share one signature, so a list of member pointers can run the same check on each
    // text property.
    for (auto get :
         {&P::get_ImportResourceFolder, &P::get_FileResourcePath, &P::get_NewRowResource,
          &P::get_PlayListPath, &P::get_EmptyResource, &P::get_AttributeSchema, &P::get_Extention,
          &P::get_ParameterSchema, &P::get_TypeName, &P::get_FolderName}) {
        Bstr text;
        ASSERT_EQ((type.get()->*get)(text.put()), S_OK);
        // A BSTR may be null and still count as an empty text. Here the getter has to return a
        // real, empty string, so both conditions are checked.
        EXPECT_FALSE(text.isNull());
        EXPECT_TRUE(text.empty());
    }
    std::vector<ComPtr<IKWBRecordMapKeys>> lists;
    for (auto get : {&P::get_Keywords, &P::get_ResourceKeywords, &P::get_HiddenKeywords}) {
        ComPtr<IDispatch> keys;
        ASSERT_EQ((type.get()->*get)(keys.put()), S_OK);
        lists.push_back(keys.as<IKWBRecordMapKeys>());
        ASSERT_TRUE(lists.back());
        // Starts at -1 so that a count of 0 must have been written by the call.
        LONG count = -1;
        lists.back()->get_count(&count);
        EXPECT_EQ(count, 0);
    }
    // With a shared list, a keyword added through one property would turn up under another as
    // well.
    EXPECT_FALSE(kiv::com::sameObject(lists[0].get(), lists[1].get()));
    EXPECT_FALSE(kiv::com::sameObject(lists[1].get(), lists[2].get()));

    // Replaced by reference, read back as the same object.
    auto trove = create<ITrove>(Trove2::ProgIdTrove);
    // The key list has to come from an engine, so one is created here just for that.
    ComPtr<IKWBRecordMapKeys> mine = keyList(trove.get(), {"title"});
    ASSERT_EQ(type->putref_Keywords(mine.get()), S_OK);
    ComPtr<IDispatch> back;
    type->get_Keywords(back.put());
    // Compares identity, not contents: the property keeps the caller's list itself, so later
    // changes to that list are seen through the type.
    EXPECT_TRUE(kiv::com::sameObject(back.get(), mine.get()));
    type->put_TypeName(bstr("LinkMovie"));
    Bstr name;
    type->get_TypeName(name.put());
    EXPECT_EQ(name.utf8(), "LinkMovie");
}

TEST(VJCreationParameters, ListWithIndexErrors) {
    auto a = create<_VJPLCreationParameter>(kivVJ::ProgIdVJPLCreationParameter);
    auto b = create<_VJPLCreationParameter>(kivVJ::ProgIdVJPLCreationParameter);
    auto list = create<_VJPLCreationParameters>(kivVJ::ProgIdVJPLCreationParameters);
    ComPtr<_VJPLCreationParameter> added;
    // Adding null succeeds but stores nothing and returns no object; the count of 2 further down
    // confirms that it took no place.
    EXPECT_EQ(list->add(nullptr, added.put()), S_OK);
    EXPECT_FALSE(added);
    list->add(a.get(), added.put());
    EXPECT_TRUE(kiv::com::sameObject(added.get(), a.get()));
    list->add(b.get(), added.put());
    LONG count = 0;
    list->get_count(&count);
    EXPECT_EQ(count, 2);

    struct Case {
        LONG index;
        HRESULT item;
    };
    // With two members the valid indexes are 0 and 1, so -1 and 2 test the first value beyond each
    // end.
    for (Case c :
         {Case{-1, DISP_E_BADINDEX}, Case{0, S_OK}, Case{1, S_OK}, Case{2, DISP_E_BADINDEX}}) {
        ComPtr<_VJPLCreationParameter> member;
        EXPECT_EQ(list->get_item(c.index, member.put()), c.item) << c.index;
        // A refused index has to leave the pointer empty, so a caller who overlooks the error code
        // doesn't get a wrong member.
        EXPECT_EQ(bool(member), c.item == S_OK);
    }
    // An index equal to the count is refused, and the error also carries a description for
    // late-bound callers.
    EXPECT_EQ(list->remove(2), DISP_E_BADINDEX);
    EXPECT_FALSE(errorDescription().empty());
    EXPECT_EQ(list->remove(0), S_OK);
    // Removing index 0 moves the later members down, so "b" is now found at index 0.
    ComPtr<_VJPLCreationParameter> first;
    list->get_item(0, first.put());
    EXPECT_TRUE(kiv::com::sameObject(first.get(), b.get()));
}

TEST(VJSchemaMap, EveryDistinctPathLoadedOnceAttributeSchemaFirst) {
    const std::string attribute = (settingsDir() / "playlist_parameter_scheme.xml").string();
    const std::string parameter = (settingsDir() / "playlist_scheme.xml").string();
    // The counting engine wraps a real one, so the schemas really load while their number is
    // recorded.
    auto counting = kiv::com::makeCom<CountingTrove>(create<ITrove>(Trove2::ProgIdTrove));
    auto factory = create<_kivVJFactory>(kivVJ::ProgIdkivVJFactory);
    // The engine must be set before the map is requested, since the factory has it create the
    // schemas.
    ASSERT_EQ(factory->putref_factoryObject(counting.get()), S_OK);

    // Four types naming the same two files, one of them in other letter case.
    std::string upper = attribute;
    // Replaces the last 29 characters, which is the length of "playlist_parameter_scheme.xml". The
    // folder part keeps its case, so only the file name differs.
    upper.replace(upper.size() - 29, 29, "PLAYLIST_PARAMETER_SCHEME.XML");
    // The four types name eight paths in total, but only two distinct files once letter case is
    // ignored.
    auto types =
        listOf({typeWithSchemas(attribute, parameter), typeWithSchemas(upper, parameter),
                typeWithSchemas(attribute, parameter), typeWithSchemas(attribute, parameter)});
    ComPtr<_kivVJSchemaNamedMap> map;
    ASSERT_EQ(factory->createSchemaNamedMap(types.get(), map.put()), S_OK);
    ASSERT_TRUE(map);
    LONG count = 0;
    map->get_count(&count);
    EXPECT_EQ(count, 2);
    // Checked apart from the entry count: a map could hold two entries and still have created
    // schemas for the repeats and thrown them away.
    EXPECT_EQ(counting->schemas, 2);
    ComPtr<IKWBSchema> first;
    ComPtr<IKWBSchema> second;
    map->get_item(0, first.put());
    map->get_item(1, second.put());
    // The attribute schema of the first type comes first and keeps its spelling, not the
    // upper-case one that the second type uses.
    EXPECT_EQ(schemaPathOf(first.get()), attribute);
    EXPECT_EQ(schemaPathOf(second.get()), parameter);
    ComPtr<IUnknown> resolved;
    first->get_schema(resolved.put());
    EXPECT_TRUE(resolved) << "the attribute scheme loads and resolves";
    ComPtr<IKWBSchema> byUpper;
    // The lookup ignores case as well, so the upper-case path finds the entry stored under the
    // lower-case one.
    map->getNamedItem(bstr(upper), byUpper.put());
    EXPECT_TRUE(kiv::com::sameObject(byUpper.get(), first.get()));
    ComPtr<IKWBSchema> outside;
    EXPECT_EQ(map->get_item(2, outside.put()), DISP_E_BADINDEX);
}

TEST(VJSchemaMap, MissingFileStillGetsItsEntryAndNullInputsGiveNoMap) {
    auto trove = create<ITrove>(Trove2::ProgIdTrove);
    auto factory = create<_kivVJFactory>(kivVJ::ProgIdkivVJFactory);
    const std::string missing = (tempDir() / "no-such-scheme.xml").string();
    // Both schema paths are the same missing file, so the map should hold one entry and not two.
    auto types = listOf({typeWithSchemas(missing, missing)});

    ComPtr<_kivVJSchemaNamedMap> map;
    // Without an engine the call reports success and returns no map, so callers have to test the
    // pointer and not only the result code.
    EXPECT_EQ(factory->createSchemaNamedMap(types.get(), map.put()), S_OK);
    EXPECT_FALSE(map) << "no engine yet";
    factory->putref_factoryObject(trove.get());
    EXPECT_EQ(factory->createSchemaNamedMap(nullptr, map.put()), S_OK);
    EXPECT_FALSE(map);
    ASSERT_EQ(factory->createSchemaNamedMap(types.get(), map.put()), S_OK);
    ASSERT_TRUE(map);
    LONG count = 0;
    map->get_count(&count);
    // The missing file still counts as a path, and a caller can find its entry by name.
    EXPECT_EQ(count, 1);
    ComPtr<IKWBSchema> schema;
    map->getNamedItem(bstr(missing), schema.put());
    ASSERT_TRUE(schema);
    ComPtr<IUnknown> resolved;
    schema->get_schema(resolved.put());
    // The entry is a schema object without a loaded schema behind it. Having an entry is therefore
    // no proof that the file could be read.
    EXPECT_FALSE(resolved);

    ComPtr<_kivVJSchemaNamedMap> empty;
    // An empty list gives an empty map, whereas a null list gives no map at all.
    factory->createSchemaNamedMap(listOf({}).get(), empty.put());
    ASSERT_TRUE(empty);
    empty->get_count(&count);
    EXPECT_EQ(count, 0);
}

TEST(VJSchemaMap, AddKeepsTheFirstSchemaAndRemoveGoesBySchemaPath) {
    auto trove = create<ITrove>(Trove2::ProgIdTrove);
    auto factory = create<_kivVJFactory>(kivVJ::ProgIdkivVJFactory);
    factory->putref_factoryObject(trove.get());
    const std::string attribute = (settingsDir() / "playlist_parameter_scheme.xml").string();
    const std::string parameter = (settingsDir() / "playlist_scheme.xml").string();
    ComPtr<_kivVJSchemaNamedMap> map;
    // One type with two different paths gives a map of two entries to work on.
    factory->createSchemaNamedMap(listOf({typeWithSchemas(attribute, parameter)}).get(), map.put());
    ASSERT_TRUE(map);

    ComPtr<IKWBSchema> known;
    map->getNamedItem(bstr(parameter), known.put());
    ComPtr<IKWBSchema> other;
    trove->createSchema(other.put());
    ComPtr<IKWBSchema> answered;
    // The key is already taken, so add() returns the stored schema and ignores the new one.
    // Callers should go on with the object returned, not with the one they passed in.
    ASSERT_EQ(map->add(bstr(parameter), other.get(), answered.put()), S_OK);
    EXPECT_TRUE(kiv::com::sameObject(answered.get(), known.get()));

    // Starts as VARIANT_TRUE so that the VARIANT_FALSE checked below must have been written by the
    // call.
    VARIANT_BOOL removed = VARIANT_TRUE;
    EXPECT_EQ(map->remove(nullptr, &removed), S_OK);
    EXPECT_EQ(removed, VARIANT_FALSE);
    map->remove(other.get(), &removed); // never loaded: no path, no entry
    EXPECT_EQ(removed, VARIANT_FALSE);
    // This schema came from the map and carries its path, so the matching entry is found and
    // removed.
    map->remove(known.get(), &removed);
    EXPECT_EQ(removed, VARIANT_TRUE);
    LONG count = 0;
    map->get_count(&count);
    // Of the two entries only the one for the attribute schema is left.
    EXPECT_EQ(count, 1);
    ComPtr<IKWBSchema> gone;
    map->getNamedItem(bstr(parameter), gone.put());
    EXPECT_FALSE(gone);
}

TEST(VJFactory, LoggerAndEngineTakeOnlyTheirInterfaces) {
    auto factory = create<_kivVJFactory>(kivVJ::ProgIdkivVJFactory);
    ComPtr<IDispatch> logger;
    factory->get_logger(logger.put());
    EXPECT_TRUE(logger.as<IKivLogger>()) << "a null logger at first";
    // A valid object of the library that is neither a logger nor an engine, used to show that both
    // setters check for the interface they need.
    auto utility = create<IDispatch>(kivVJ::ProgIdplayListUtility);
    EXPECT_EQ(factory->putref_logger(utility.get()), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(factory->putref_factoryObject(utility.get()), DISP_E_TYPEMISMATCH);
    ComPtr<IDispatch> engine;
    factory->get_factoryObject(engine.put());
    // The refused object wasn't stored: the factory still has no engine.
    EXPECT_FALSE(engine);
    // Null is accepted and removes the logger, so from here on get_logger returns null instead of
    // the null logger object the factory began with.
    EXPECT_EQ(factory->putref_logger(nullptr), S_OK);
    factory->get_logger(logger.put());
    EXPECT_FALSE(logger);
}

TEST(VJFactory, PlayListManagerKeepsTheMapAndItsOwnLogger) {
    fs::path root = freshDir("manager");
    VJWorld world(root);
    ASSERT_TRUE(world.manager);
    ComPtr<_kivVJSchemaNamedMap> map;
    world.manager->get_schemaNamedMap(map.put());
    // The manager hands out the very map it was created with, not a copy.
    EXPECT_TRUE(kiv::com::sameObject(map.get(), world.schemas.get()));
    std::vector<std::string> *lines = nullptr;
    ComPtr<IKivLogger> recording = recordingLogger(&lines);
    // The recording logger is set before the second manager is created, so the manager would have
    // had the chance to take it over.
    world.factory->putref_logger(recording.get());
    ComPtr<_kivVJPlayList> second;
    world.factory->createKIVVJPlayList(world.schemas.get(), second.put());
    ComPtr<IDispatch> logger;
    second->get_logger(logger.put());
    EXPECT_TRUE(logger.as<IKivLogger>());
    // The manager has a logger of its own. Code that wants its messages elsewhere must set the
    // logger on the manager, not only on the factory.
    EXPECT_FALSE(kiv::com::sameObject(logger.get(), recording.get()));
    EXPECT_EQ(second->putref_logger(world.trove.get()), DISP_E_TYPEMISMATCH);

    ComPtr<_kivVJPlayList> none;
    // Like the schema map, a manager without its input is answered with S_OK and a null pointer.
    EXPECT_EQ(world.factory->createKIVVJPlayList(nullptr, none.put()), S_OK);
    EXPECT_FALSE(none);
}

TEST(VJAnalyzer, FoldersByMyListFlag) {
    // The folder name and the my-list path differ on purpose, so the resulting folder shows which
    // of the two was used.
    auto type = create<_VJPLCreationParameter>(kivVJ::ProgIdVJPLCreationParameter);
    type->put_FolderName(bstr("Movies"));
    type->put_PlayListPath(bstr("/data/MyLists"));
    type->put_Extention(bstr("fpl"));
    type->put_EmptyResource(bstr("/app/playlist_empty.xml"));
    auto factory = create<_kivVJFactory>(kivVJ::ProgIdkivVJFactory);
    struct Case {
        const char *root;
        VARIANT_BOOL myList;
        const char *folder;
    };
    // Without the flag, root and folder name are joined by one backslash: a root that already ends
    // in one gets no second, and an empty root leaves just "Movies". With VARIANT_TRUE the my-list
    // path is taken as it is and the root plays no part. The last case passes 1, which isn't
    // VARIANT_TRUE and so counts as false.
    for (Case c : {Case{"/data", VARIANT_FALSE, "/data\\Movies"},
                   Case{"/data\\", VARIANT_FALSE, "/data\\Movies"},
                   Case{"", VARIANT_FALSE, "Movies"}, Case{"/data", VARIANT_TRUE, "/data/MyLists"},
                   // Only -1 is true.
                   Case{"/data", 1, "/data\\Movies"}}) {
        ComPtr<_VJPLPlayListAnalyzer> analyzer;
        ASSERT_EQ(
            factory->createPlayListAnalyzer(bstr(c.root), type.get(), c.myList, analyzer.put()),
            S_OK);
        ASSERT_TRUE(analyzer);
        Bstr folder, extention, empty;
        analyzer->get_PlayListFolder(folder.put());
        analyzer->get_Extention(extention.put());
        analyzer->get_EmptyResource(empty.put());
        EXPECT_EQ(folder.utf8(), c.folder) << c.root << " " << c.myList;
        EXPECT_EQ(extention.utf8(), "fpl");
        EXPECT_EQ(empty.utf8(), "/app/playlist_empty.xml");
    }
    // An empty my-list path stays empty; a null description answers empty texts.
    type->put_PlayListPath(bstr(""));
    ComPtr<_VJPLPlayListAnalyzer> analyzer;
    // No fallback applies: with the flag set and no my-list path the folder is empty, although
    // root and folder name are both there.
    factory->createPlayListAnalyzer(bstr("/data"), type.get(), VARIANT_TRUE, analyzer.put());
    Bstr folder;
    analyzer->get_PlayListFolder(folder.put());
    EXPECT_EQ(folder.utf8(), "");
    // A null description still gives an analyzer, so callers get empty texts and not a null
    // pointer.
    factory->createPlayListAnalyzer(bstr("/data"), nullptr, VARIANT_FALSE, analyzer.put());
    ASSERT_TRUE(analyzer);
    analyzer->get_PlayListFolder(folder.put());
    EXPECT_EQ(folder.utf8(), "");
}

TEST(VJAnalyzer, LateBoundCallLeavesTheFlagOut) {
    auto type = create<_VJPLCreationParameter>(kivVJ::ProgIdVJPLCreationParameter);
    type->put_FolderName(bstr("LinkMovies"));
    auto factory = create<IDispatch>(kivVJ::ProgIdkivVJFactory);
    // GetIDsOfNames takes names through a non-const pointer, while a u"" literal is const; hence
    // the cast.
    LPOLESTR name = const_cast<LPOLESTR>(u"createPlayListAnalyzer");
    DISPID id = 0;
    ASSERT_EQ(factory->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    // The direct call takes root, type and flag. Only two arguments are passed, so the type, as
    // the last one given, is in args[0] and the root in args[1].
    kiv::com::Variant args[2]; // reverse order: the last argument first
    args[0] = kiv::com::Variant::fromDispatch(type.get());
    args[1] = kiv::com::Variant::fromUtf8("/data");
    DISPPARAMS params{args, nullptr, 2, 0};
    kiv::com::Variant result;
    ASSERT_EQ(factory->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    ComPtr<IDispatch> analyzer(result.pdispVal);
    // Reads the folder late-bound too, so the whole path from factory to text runs through
    // IDispatch.
    LPOLESTR folderName = const_cast<LPOLESTR>(u"PlayListFolder");
    ASSERT_EQ(analyzer->GetIDsOfNames(IID_NULL, &folderName, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    kiv::com::Variant folder;
    ASSERT_EQ(
        analyzer->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &folder, nullptr, nullptr),
        S_OK);
    // Root and folder name were joined, so a flag that is left out works like VARIANT_FALSE.
    EXPECT_EQ(kiv::com::bstrToUtf8(folder.bstrVal), "/data\\LinkMovies");
}

TEST(VJRowMoveParameter, CountsAsItAddsAndRefusesIndexesOutside) {
    auto rows = create<_VJPLRowMoveParameter>(kivVJ::ProgIdVJPLRowMoveParameter);
    LONG answer = 0;
    for (LONG expected : {1, 2, 3}) {
        // add() answers the new number of rows, not the index of the new one: adding 10, 20 and 30
        // answers 1, 2 and 3, and 30 is then at index 2.
        ASSERT_EQ(rows->add(expected * 10, &answer), S_OK);
        EXPECT_EQ(answer, expected);
    }
    LONG value = 0;
    EXPECT_EQ(rows->get_item(2, &value), S_OK);
    EXPECT_EQ(value, 30);
    // An index equal to the count is already outside, and so is a negative one.
    EXPECT_EQ(rows->get_item(3, &value), DISP_E_BADINDEX);
    EXPECT_EQ(rows->get_item(-1, &value), DISP_E_BADINDEX);
}

TEST(VJFRParameter, PositionsInOrderWithIndexErrors) {
    // Made only by the library, so taken from the library's own classes.
    auto positions = kiv::com::makeCom<kiv::vj::VJFRParameter>();
    struct Add {
        kiv::com::Variant value;
        HRESULT hr;
    };
    // A long, a short and a text that reads as a number are accepted and converted to a LONG. The
    // text "x" can't be converted and is refused.
    Add adds[] = {{kiv::com::Variant::fromLong(3), S_OK},
                  {kiv::com::Variant::fromShort(7), S_OK},
                  {kiv::com::Variant::fromUtf8("11"), S_OK},
                  {kiv::com::Variant::fromUtf8("x"), DISP_E_TYPEMISMATCH}};
    for (Add &a : adds) {
        LONG answer = -1;
        EXPECT_EQ(positions->add(a.value, &answer), a.hr);
        // The answer is 0 for a refused value too, so only the result code tells whether the
        // position was stored.
        EXPECT_EQ(answer, 0);
    }
    LONG count = 0;
    positions->get_count(&count);
    // Three of the four values were stored; the refused one left no gap.
    EXPECT_EQ(count, 3);
    struct Item {
        LONG index;
        HRESULT hr;
        LONG value;
    };
    // The items come back in the order added, with "11" as the number 11. For the two bad indexes
    // the value reads -1, as it did before the call.
    for (Item i : {Item{0, S_OK, 3}, Item{1, S_OK, 7}, Item{2, S_OK, 11},
                   Item{3, DISP_E_BADINDEX, -1}, Item{-1, DISP_E_BADINDEX, -1}}) {
        LONG value = -1;
        EXPECT_EQ(positions->get_item(i.index, &value), i.hr) << i.index;
        EXPECT_EQ(value, i.value) << i.index;
    }
}

// Keys that differ only in case are two files on this system's disks: each
// keeps its own item. A key in any other case finds the first of them.
TEST(VJReplacementResources, KeysMatchExactlyThenWithoutCaseAndTheFirstItemStays) {
    auto resources = create<_VJPLReplacementResources>(kivVJ::ProgIdVJPLReplacementResources);
    ComPtr<_VJPLReplacementResource> item;
    struct Case {
        const char *value;
        const char *key;
        bool stored;
    };
    // An empty value or an empty key is refused. The two spellings of the clip key are stored as
    // separate items, and a later add under either exact spelling is refused. A refusal still
    // returns S_OK, so only the null item shows it.
    for (Case c : {Case{"", "movies\\clip.swf", false}, Case{"new\\clip.swf", "", false},
                   Case{"new\\clip.swf", "movies\\clip.swf", true},
                   Case{"other\\clip.swf", "MOVIES\\Clip.SWF", true},
                   Case{"again\\clip.swf", "movies\\clip.swf", false},
                   Case{"again\\clip.swf", "MOVIES\\Clip.SWF", false},
                   Case{"x\\y.jpg", "pictures\\y.jpg", true}}) {
        ASSERT_EQ(resources->add(bstr(c.value), bstr(c.key), item.put()), S_OK);
        EXPECT_EQ(bool(item), c.stored) << c.value << " " << c.key;
    }
    // "MOVIES\\Clip.SWF" matches the second item exactly and gets its value, although the first
    // would match when case is ignored. "Movies\\CLIP.swf" matches neither exactly, so the first
    // one stored is found.
    for (const auto &[key, expected] : {std::pair{"movies\\clip.swf", "new\\clip.swf"},
                                        std::pair{"Movies\\CLIP.swf", "new\\clip.swf"},
                                        std::pair{"MOVIES\\Clip.SWF", "other\\clip.swf"}}) {
        ASSERT_EQ(resources->getNamedItem(bstr(key), item.put()), S_OK);
        ASSERT_TRUE(item) << key;
        Bstr value;
        item->get_value(value.put());
        EXPECT_EQ(value.utf8(), expected) << key;
    }
    // Slashes aren't treated as backslashes, so the same path written with "/" finds nothing, and
    // neither does an empty key. The item pointer still held the last match, so the call has to
    // clear it.
    for (const char *key : {"", "movies/clip.swf"}) {
        resources->getNamedItem(bstr(key), item.put());
        EXPECT_FALSE(item) << key;
    }
    auto empty = create<_VJPLReplacementResources>(kivVJ::ProgIdVJPLReplacementResources);
    empty->getNamedItem(bstr("a"), item.put());
    EXPECT_FALSE(item);
}
