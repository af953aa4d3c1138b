// What the classes of the module need from each other: creation functions
// (objects are made directly, never through the registry) and the setters
// the record set and the binding use. Interfaces given in by callers may be
// foreign objects, so setters are reached through QueryInterface on
// module-private interface ids and fail with E_NOINTERFACE on anything else.
#pragma once

#include "Trove2.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trove2 {

// Versioned ProgIDs, the source of the error object's descriptions.
inline constexpr const char16_t *SourceKWBConnection = u"Trove2.KWBConnection.1";

// Largest `Length` or `Position` a schema may carry. Real schemes stay far
// below it; a corrupt one must not make the resolution or the binding create
// billions of nodes, so a schema with a larger value fails to load.
inline constexpr long MaxRepeat = 10000;

// `Length` and `Position` texts read as the C library's atol reads them:
// leading blanks, an optional sign, decimal digits, anything after ignored.
// Saturates instead of overflowing.
inline long parseLong(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value < 0x7fffffffLL)
            value = value * 10 + (text[i] - u'0');
    }
    if (value > 0x7fffffffLL)
        value = 0x7fffffffLL;
    return static_cast<long>(negative ? -value : value);
}

// Tag names, scan steps and map keys compare as UTF-16 code units
// (std::u16string_view's ordering): converting them to an 8-bit code page
// first would merge the characters it lacks.

// Creation; each hands out one reference to the object's default interface.
// `factory` may be null (objects a record set makes for itself).
HRESULT createTrove(ITrove **out);
HRESULT createKWBConnection(ITrove *factory, IKWBConnection **out);
HRESULT createKWBSchema(ITrove *factory, IKWBSchema **out);
HRESULT createKWBRecordSet(ITrove *factory, IKWBRecordSet **out);
HRESULT createKWBSchemas(IKWBSchemas **out);
HRESULT createKWBError(IKWBError **out);
HRESULT createKWBErrors(IKWBErrors **out);
HRESULT createKWBField(IKWBField **out);
HRESULT createKWBFields(IKWBFields **out);
HRESULT createKWBRecord(IKWBRecord **out);
// A definition with its value (copied; null stays null) and index.
HRESULT createKWBRecordDefinition(BSTR value, LONG index, IKWBRecordDefinition **out);
HRESULT createKWBRecordDefinitions(IKWBRecordDefinitions **out);
HRESULT createKWBRecordMapKey(BSTR value, IKWBRecordMapKey **out);
HRESULT createKWBRecordMapKeys(IKWBRecordMapKeys **out);
HRESULT createKWBRecordMapper(IKWBRecordMapKeys *keys, IKWBRecordMapper **out);

// A new list holding the same definition objects in the same order; a null
// source gives S_OK and a null list.
HRESULT copyDefinitions(IKWBRecordDefinitions *source, IKWBRecordDefinitions **out);

// What a record set reads from a schema when it opens (RecordScanner.h).
struct SchemaReading;

// A schema's memory of the last reading a record set made of it, shared by
// the schema and its clones: record sets over one schema skip reading it
// again while its document stays as it was read. A connection normalising
// under the schema keeps a reading of the layout alone (no keys or aliases).
struct ISchemaReadingCache : IUnknown {
    static constexpr IID iid = kiv::com::guid("{3C7A1E95-0B4D-4F26-8E53-D91A6C2F7B08}");
    using Base = IUnknown;
    virtual std::shared_ptr<const SchemaReading> lastReading() = 0;
    virtual void keepReading(std::shared_ptr<const SchemaReading> reading) = 0;
};

// Setters of a record: each replaces (and releases) what the record held.
struct IKWBRecordSetup : IUnknown {
    static constexpr IID iid = kiv::com::guid("{8DEC3969-8BA1-4708-A6A9-85402B46E0A7}");
    using Base = IUnknown;
    virtual HRESULT setDefinitions(IKWBRecordDefinitions *definitions) = 0;
    virtual HRESULT setFields(IKWBFields *fields) = 0;
    // What the record holds, without a reference added (the definitions
    // are not copied as getDefinitions copies them).
    virtual IKWBRecordDefinitions *heldDefinitions() = 0;
    virtual IKWBFields *heldFields() = 0;
};

// The items of the module's own definition lists, read without a reference
// added for each: a record has dozens of fields, and a mapping reads all of
// them. Null for an index outside the list.
struct IKWBDefinitionItems : IUnknown {
    static constexpr IID iid = kiv::com::guid("{A4E0D27B-6C19-4B83-9F5E-2B71C8D304E6}");
    using Base = IUnknown;
    virtual IKWBRecordDefinition *definitionAt(LONG index) = 0;
};

class KWBFields;
// The module's own field collection behind an IKWBFields, which reads and
// writes values without making a field object for each (KWBFields.h).
struct IKWBFieldItems : IUnknown {
    static constexpr IID iid = kiv::com::guid("{E81F5C60-93A2-4D7B-B0C4-5A6D19E27F83}");
    using Base = IUnknown;
    virtual KWBFields *fieldsObject() = 0;
};

// Setters of a field, used by the binding. The arguments are DOM nodes
// (the document as a DOM document); setting the schema element also sets
// the field type from its tag.
struct IKWBFieldSetup : IUnknown {
    static constexpr IID iid = kiv::com::guid("{99D9145C-E06E-41AC-9AE1-010259C37280}");
    using Base = IUnknown;
    virtual HRESULT setSchemaElement(IUnknown *element) = 0;
    virtual HRESULT setDataNode(IUnknown *node) = 0;
    virtual HRESULT setOwnerElement(IUnknown *element) = 0;
    virtual HRESULT setDataDocument(IUnknown *document) = 0;
};

// What a mapper reads of its key list: the key texts in list order (nullopt
// where a key could not be read) and the distinct texts in order of their
// UTF-16 code units.
struct MapKeyTexts {
    std::vector<std::optional<std::u16string>> listed;
    std::vector<std::u16string> wanted;

    // Lists a key's text (nullopt: unreadable); `settle` orders the
    // distinct texts once all are listed.
    void add(std::optional<std::u16string_view> text) {
        listed.emplace_back(text);
        if (text)
            wanted.emplace_back(*text);
    }
    void settle();
};

// Grows with every value set on one of the module's own map keys; a key
// list keeps what it read of its keys while this stays as it was.
std::uint64_t mapKeyEdits();

// The text a map key of the module holds, read without a copy.
struct IKWBMapKeyText : IUnknown {
    static constexpr IID iid = kiv::com::guid("{5F2D8B17-C4A3-4E69-9B0E-7A1C36D5E482}");
    using Base = IUnknown;
    virtual std::u16string_view heldText() = 0;
};

// The module's own key list: its key texts read once while neither the list
// nor the value of any of its keys changes. Null when a key of the list is
// not the module's own (its value may change unseen); the caller reads the
// list itself then.
struct IKWBMapKeyTexts : IUnknown {
    static constexpr IID iid = kiv::com::guid("{0B8E4F63-7D21-4A95-8C3F-E6A92D15B7C0}");
    using Base = IUnknown;
    virtual std::shared_ptr<const MapKeyTexts> keyTexts() = 0;
};

} // namespace trove2
