// Trove2: the XML record database. A schema in the "KWB_" vocabulary says
// where the records of a data document lie and which fields they have; a
// record set joins a schema and a connection and hands out records whose
// fields read and write the data document. Include this header and create
// the classes by ProgID ("Trove2.Trove") or class id; never link the module.
#pragma once

#include "kivcom/interfaces.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::com {
class Bstr;
}

// Type library TROVE2 2.0.
inline constexpr GUID LIBID_TROVE2 = kiv::com::guid("{C54C166B-6F2E-4486-8EB4-81C3253CD9CC}");
inline constexpr WORD TROVE2_MajorVersion = 2;
inline constexpr WORD TROVE2_MinorVersion = 0;

// What the text given to a load names.
enum SourceType : LONG {
    stPath = 0, // a file path
    stXML = 1,  // XML text
};

enum KWBFieldType : LONG {
    ftUnknown = 0,
    ftValue = 1,     // text of an element
    ftAttribute = 2, // value of an attribute
    ftXML = 3,       // inner markup of an element
};

enum DefinitionType : LONG {
    dtKey = 0,   // key paths ("title[2].movie")
    dtAlias = 1, // Alias texts of the fields
};

struct IKWBConnection;
struct IKWBError;
struct IKWBErrors;
struct IKWBField;
struct IKWBFields;
struct IKWBRecord;
struct IKWBRecordDefinition;
struct IKWBRecordDefinitions;
struct IKWBRecordSet;
struct IKWBSchema;
struct IKWBSchemas;
struct IKWBRecordMapKey;
struct IKWBRecordMapKeys;
struct IKWBRecordMapper;

// Every BOOL outcome below (lpResult) is an automation boolean: VARIANT_TRUE
// or VARIANT_FALSE, and VARIANT_FALSE whenever the operation did not
// complete. Interface out-parameters are nulled on entry.

struct ITrove : IDispatch {
    static constexpr IID iid = kiv::com::guid("{11874309-AF13-43C1-BB46-B8601B479784}");
    using Base = IDispatch;
    virtual HRESULT createConnection(IKWBConnection **lpResult) = 0;
    virtual HRESULT createSchema(IKWBSchema **lpResult) = 0;
    virtual HRESULT createRecordSet(IKWBRecordSet **lpResult) = 0;
    virtual HRESULT createRecordMapKey(BSTR key, IKWBRecordMapKey **lpResult) = 0;
    virtual HRESULT createRecordMapper(IKWBRecordMapKeys *keys, IKWBRecordMapper **lpResult) = 0;
};

// One data document, loaded from a file or from text.
struct IKWBConnection : IDispatch {
    static constexpr IID iid = kiv::com::guid("{9304F802-9099-4881-B3EE-1370608B7F1A}");
    using Base = IDispatch;
    virtual HRESULT get_xml(BSTR *pVal) = 0;
    virtual HRESULT get_sourcePath(BSTR *pVal) = 0;
    virtual HRESULT get_documentSource(IUnknown **pVal) = 0;
    virtual HRESULT loadXml(BSTR sourceInfo, SourceType stSource, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT loadFile(BSTR sourceFile, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT saveFile(BSTR destinationPath, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT clone(IKWBSchemas *schemas, IKWBConnection **lpResult) = 0;
};

// A connection's own document normalised in place, as clone normalises its
// copy: for a caller that has no further use for the document as it stands
// and would only drop it after the copy. Records bound to the document
// before the call must not be used after it.
struct IKWBConnectionInPlace : IUnknown {
    static constexpr IID iid = kiv::com::guid("{3B7E2A91-5D4C-4F60-8E1A-C29F06B7D453}");
    using Base = IUnknown;
    virtual HRESULT normalizeInPlace(IKWBSchemas *schemas) = 0;
    // saveFile with markup in place of the children of `element`, an element
    // of the document that holds none: `content` gets a writer of UTF-8
    // markup (false once the file cannot be written), and a failure it
    // answers fails the save with the destination as it was. For a caller
    // with more children than it would keep as nodes.
    using MarkupWriter = std::function<bool(std::string_view utf8)>;
    virtual HRESULT saveFileWithContent(BSTR destinationPath, IUnknown *element,
                                        const std::function<HRESULT(const MarkupWriter &)> &content,
                                        VARIANT_BOOL *lpResult) = 0;
};

// The values of a record's fields read and written as a whole, in field
// order, for a caller in this process that moves values from record to
// record: the module's own records are read without a field object or a
// text made per field. Answered by the record mapper.
struct IKWBRecordValues : IUnknown {
    static constexpr IID iid = kiv::com::guid("{6D1F4C2B-8A37-4E95-B0C4-7E2A9D51F36B}");
    using Base = IUnknown;
    // `values` takes the field count and each field's value (what
    // IKWBField::get_value gives); its strings keep their storage from
    // call to call.
    virtual HRESULT readValues(IKWBRecord *record, std::vector<std::u16string> *values) = 0;
    // Field j takes values[j] (empty text past the values) for every field
    // when `everyField`, else for the fields below the value count. When
    // `readsEmpty` (the caller knows every field reads empty) an empty
    // value is passed over and the others are written; otherwise a field
    // is written only where it reads otherwise. A position without a field
    // is passed over.
    virtual HRESULT writeValues(IKWBRecord *record, const std::vector<std::u16string> &values,
                                bool everyField, bool readsEmpty) = 0;
};

struct IKWBError : IDispatch {
    static constexpr IID iid = kiv::com::guid("{DCE74C99-1863-4166-8497-F025C5ED414A}");
    using Base = IDispatch;
    virtual HRESULT get_errorCode(LONG *pVal) = 0;
    virtual HRESULT put_errorCode(LONG newVal) = 0;
    virtual HRESULT get_reason(BSTR *pVal) = 0;
    virtual HRESULT put_reason(BSTR newVal) = 0;
};

struct IKWBErrors : IDispatch {
    static constexpr IID iid = kiv::com::guid("{41D2B991-D440-4079-AACE-D948F852089C}");
    using Base = IDispatch;
    virtual HRESULT add(LONG errorCode, BSTR reason, IKWBError **lpResult) = 0;
    virtual HRESULT get_item(LONG index, IKWBError **pVal) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT remove(LONG index, IKWBError **lpResult) = 0;
};

// One field of a record, bound to an element or attribute of the data.
struct IKWBField : IDispatch {
    static constexpr IID iid = kiv::com::guid("{CA8FC85D-3826-4F27-9668-8EF022A60DC5}");
    using Base = IDispatch;
    virtual HRESULT get_fieldType(KWBFieldType *pVal) = 0;
    virtual HRESULT get_key(BSTR *pVal) = 0;
    virtual HRESULT isNullValue(VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT get_tagName(BSTR *pVal) = 0;
    virtual HRESULT cleanup() = 0;
    virtual HRESULT sweep() = 0;
    virtual HRESULT get_value(BSTR *pVal) = 0;
    virtual HRESULT put_value(BSTR newVal) = 0;
};

struct IKWBFields : IDispatch {
    static constexpr IID iid = kiv::com::guid("{A5BF94B4-F14C-47CB-99B1-5D2D2FF28D83}");
    using Base = IDispatch;
    virtual HRESULT add(IKWBField *field, IKWBField **lpResult) = 0;
    virtual HRESULT get_item(LONG index, IKWBField **pVal) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT remove(LONG index, IKWBField **lpResult) = 0;
};

struct IKWBRecord : IDispatch {
    static constexpr IID iid = kiv::com::guid("{2CDCB3C5-DDD7-4059-8A9D-9A4BA7EBFF31}");
    using Base = IDispatch;
    virtual HRESULT getDefinitions(IKWBRecordDefinitions **lpResult) = 0;
    virtual HRESULT get_fields(IKWBFields **pVal) = 0;
    virtual HRESULT clone(IKWBRecord **lpResult) = 0;
    virtual HRESULT extract(IKWBRecordDefinitions *definitions, VARIANT_BOOL fold,
                            VARIANT_BOOL *lpResult) = 0;
};

struct IKWBRecordDefinition : IDispatch {
    static constexpr IID iid = kiv::com::guid("{7F0408AD-53CA-46FD-B89E-1DF8C87EB0B1}");
    using Base = IDispatch;
    virtual HRESULT get_value(BSTR *pVal) = 0;
    virtual HRESULT get_index(LONG *pVal) = 0;
};

struct IKWBRecordDefinitions : IDispatch {
    static constexpr IID iid = kiv::com::guid("{4BE65972-72DF-4206-841B-273736618AF9}");
    using Base = IDispatch;
    virtual HRESULT add(IKWBRecordDefinition *definition, IKWBRecordDefinition **lpResult) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT get_item(LONG index, IKWBRecordDefinition **pVal) = 0;
    virtual HRESULT remove(LONG index, IKWBRecordDefinition **lpResult) = 0;
};

// A schema joined with a connection: the records of the data document.
struct IKWBRecordSet : IDispatch {
    static constexpr IID iid = kiv::com::guid("{AC6CC924-FC10-49C7-A1A6-56666B4C299C}");
    using Base = IDispatch;
    virtual HRESULT get_schema(IKWBSchema **pVal) = 0;
    virtual HRESULT get_connection(IKWBConnection **pVal) = 0;
    virtual HRESULT get_errors(IKWBErrors **pVal) = 0;
    virtual HRESULT getDefinitions(DefinitionType dtType, IKWBRecordDefinitions **lpResult) = 0;
    virtual HRESULT get_succeeded(VARIANT_BOOL *pVal) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT queryItem(LONG index, IKWBRecordDefinitions *definitions,
                              IKWBRecord **lpResult) = 0;
    virtual HRESULT add(IKWBRecord *record, IKWBRecord **lpResult) = 0;
    virtual HRESULT insertBefore(IKWBRecord *ref, IKWBRecord *record, IKWBRecord **lpResult) = 0;
    virtual HRESULT remove(IKWBRecord *ref, IKWBRecord **lpResult) = 0;
    virtual HRESULT openConnection(IKWBSchema *schema, IKWBConnection *connection,
                                   VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT loadXml(BSTR schemaInfo, SourceType stSchema, BSTR sourceInfo,
                            SourceType stSource, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT loadFile(BSTR schemaFile, BSTR sourceFile, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT saveFormal(BSTR formalPath, VARIANT_BOOL *lpResutl) = 0;
    virtual HRESULT saveSource(BSTR sourcePath, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT saveResolvedSchema(BSTR schemaPath, VARIANT_BOOL *lpResult) = 0;
};

// A "KWB_" schema document, resolved in place when loaded.
struct IKWBSchema : IDispatch {
    static constexpr IID iid = kiv::com::guid("{E601C75A-E3EF-47C0-9BA8-CA96F673B03A}");
    using Base = IDispatch;
    virtual HRESULT clone(IKWBSchema **lpResult) = 0;
    virtual HRESULT get_schema(IUnknown **pVal) = 0;
    virtual HRESULT get_schemaDoc(IUnknown **pVal) = 0;
    virtual HRESULT get_schemaPath(BSTR *pVal) = 0;
    virtual HRESULT loadXml(BSTR schemeInfo, SourceType stSchema, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT saveFile(BSTR schemaPath, VARIANT_BOOL *lpResult) = 0;
    virtual HRESULT loadFile(BSTR schemaFile, VARIANT_BOOL *lpResult) = 0;
};

struct IKWBSchemas : IDispatch {
    static constexpr IID iid = kiv::com::guid("{B8909082-85E4-43AD-B48F-C935A3387881}");
    using Base = IDispatch;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT add(IKWBSchema *schema, IKWBSchema **lpResult) = 0;
    virtual HRESULT get_item(LONG index, IKWBSchema **pVal) = 0;
    virtual HRESULT remove(LONG index, IKWBSchema **pResult) = 0;
};

struct IKWBRecordMapKey : IDispatch {
    static constexpr IID iid = kiv::com::guid("{19320FFC-F1F0-4605-AD37-8A362273FA9E}");
    using Base = IDispatch;
    virtual HRESULT get_value(BSTR *pVal) = 0;
    virtual HRESULT put_value(BSTR newVal) = 0;
};

struct IKWBRecordMapKeys : IDispatch {
    static constexpr IID iid = kiv::com::guid("{64A32AF8-7792-44AD-A60E-E1356CA9CDF6}");
    using Base = IDispatch;
    virtual HRESULT add(IKWBRecordMapKey *key, IKWBRecordMapKey **lpResult) = 0;
    virtual HRESULT get_count(LONG *pVal) = 0;
    virtual HRESULT get_item(LONG index, IKWBRecordMapKey **pVal) = 0;
    virtual HRESULT remove(LONG index, IKWBRecordMapKey **lpResult) = 0;
};

// Orders the key/value pairs of a record by a list of keys.
struct IKWBRecordMapper : IDispatch {
    static constexpr IID iid = kiv::com::guid("{8509EE89-F4F9-430C-9B1F-8353BD7529A1}");
    using Base = IDispatch;
    virtual HRESULT execute(IKWBRecord *record, IKWBRecord **lpResult) = 0;
    virtual HRESULT get_keys(IKWBRecordMapKeys **pVal) = 0;
    virtual HRESULT put_keys(IKWBRecordMapKeys *newVal) = 0;
};

// Reads and writes fields of records by index as a mapper does, without a
// field object for each: for a caller that touches a few fields of every
// record it maps. The mappers of this module answer it.
struct IKWBRecordFieldAccess : IUnknown {
    static constexpr IID iid = kiv::com::guid("{C56DF8F6-DDC3-42C1-9E28-90B9696D2E86}");
    using Base = IUnknown;
    // The value field `index` of the record's fields reads; S_FALSE and a
    // null value when the record has no field there.
    virtual HRESULT fieldValue(IKWBRecord *record, LONG index, BSTR *value) = 0;
    // Writes the value as the field's own value setter does; S_FALSE when
    // the record has no field there.
    virtual HRESULT putFieldValue(IKWBRecord *record, LONG index, BSTR value) = 0;
};

// Reads a field of a record by index as IKWBRecordFieldAccess::fieldValue
// does, as a view instead of a text of its own, for a caller in this
// process that only looks at the value: an ASCII value is widened into
// `ascii`, another is kept by `holder` or by the record's layout. The view
// holds while the record, `holder` and `ascii` are left as they are. The
// mappers of this module answer it.
struct IKWBRecordFieldView : IUnknown {
    static constexpr IID iid = kiv::com::guid("{5E0B7C3A-91D4-4A6F-8B25-3C7F1E9A0D64}");
    using Base = IUnknown;
    // S_FALSE and an empty view when the record has no field there.
    virtual HRESULT viewFieldValue(IKWBRecord *record, LONG index, kiv::com::Bstr *holder,
                                   std::u16string *ascii, std::u16string_view *value) = 0;
};

// Outgoing interfaces of the connectable classes; they have no members and
// are never raised.
struct _IKWBConnectionEvents : IDispatch {
    static constexpr IID iid = kiv::com::guid("{D4B166FE-196E-4AD9-90D7-BB81031BA555}");
    using Base = IDispatch;
};
struct _IKWBRecordSetEvents : IDispatch {
    static constexpr IID iid = kiv::com::guid("{A90B97C4-892C-4E52-9867-63974CA9DF1D}");
    using Base = IDispatch;
};
struct _IKWBSchemaEvents : IDispatch {
    static constexpr IID iid = kiv::com::guid("{EB5DE672-7C8F-4B53-B04A-D54E51DC3061}");
    using Base = IDispatch;
};
struct _ITroveEvents : IDispatch {
    static constexpr IID iid = kiv::com::guid("{56D211BD-3472-4632-9798-C904D5AF0E95}");
    using Base = IDispatch;
};

inline constexpr const IID &IID_ITrove = ITrove::iid;
inline constexpr const IID &IID_IKWBConnection = IKWBConnection::iid;
inline constexpr const IID &IID_IKWBError = IKWBError::iid;
inline constexpr const IID &IID_IKWBErrors = IKWBErrors::iid;
inline constexpr const IID &IID_IKWBField = IKWBField::iid;
inline constexpr const IID &IID_IKWBFields = IKWBFields::iid;
inline constexpr const IID &IID_IKWBRecord = IKWBRecord::iid;
inline constexpr const IID &IID_IKWBRecordDefinition = IKWBRecordDefinition::iid;
inline constexpr const IID &IID_IKWBRecordDefinitions = IKWBRecordDefinitions::iid;
inline constexpr const IID &IID_IKWBRecordSet = IKWBRecordSet::iid;
inline constexpr const IID &IID_IKWBSchema = IKWBSchema::iid;
inline constexpr const IID &IID_IKWBSchemas = IKWBSchemas::iid;
inline constexpr const IID &IID_IKWBRecordMapKey = IKWBRecordMapKey::iid;
inline constexpr const IID &IID_IKWBRecordMapKeys = IKWBRecordMapKeys::iid;
inline constexpr const IID &IID_IKWBRecordMapper = IKWBRecordMapper::iid;
inline constexpr const IID &DIID__IKWBConnectionEvents = _IKWBConnectionEvents::iid;
inline constexpr const IID &DIID__IKWBRecordSetEvents = _IKWBRecordSetEvents::iid;
inline constexpr const IID &DIID__IKWBSchemaEvents = _IKWBSchemaEvents::iid;
inline constexpr const IID &DIID__ITroveEvents = _ITroveEvents::iid;

// The classes. Creatable by clients: Trove, KWBErrors, KWBSchemas,
// KWBRecordDefinitions and KWBRecordMapKeys; the others are registered but
// only made by the component itself.
inline constexpr CLSID CLSID_KWBConnection =
    kiv::com::guid("{90A5CF66-A44E-40BE-9020-9DE6B187BB2D}");
inline constexpr CLSID CLSID_KWBError = kiv::com::guid("{2CFEAECA-7893-4503-AF30-E74E987742DB}");
inline constexpr CLSID CLSID_KWBErrors = kiv::com::guid("{8FE79EA7-DD89-4AB0-A4AA-ACD6A8B1764E}");
inline constexpr CLSID CLSID_KWBField = kiv::com::guid("{D09074B2-E81E-41A0-A564-3705D690BBDF}");
inline constexpr CLSID CLSID_KWBFields = kiv::com::guid("{CBBF46EF-601D-4B40-A4B8-B1C4E59E3F9A}");
inline constexpr CLSID CLSID_KWBRecord = kiv::com::guid("{351653F0-CAEC-4379-8B4C-AB8652C1A004}");
inline constexpr CLSID CLSID_KWBRecordDefinition =
    kiv::com::guid("{2EA84354-F73A-46ED-850E-6AD6B70929C6}");
inline constexpr CLSID CLSID_KWBRecordDefinitions =
    kiv::com::guid("{6602A688-DDDB-49B7-8CA4-7D05DA475159}");
inline constexpr CLSID CLSID_KWBRecordSet =
    kiv::com::guid("{F875A333-D116-4DC4-884B-2DEE55EF0792}");
inline constexpr CLSID CLSID_KWBSchema = kiv::com::guid("{07D48F64-F004-47D5-B16D-3FF26AB69C4C}");
inline constexpr CLSID CLSID_KWBSchemas = kiv::com::guid("{FD4C0FC3-9736-472C-85BF-ACBFF7988C14}");
inline constexpr CLSID CLSID_Trove = kiv::com::guid("{1240EBB3-116A-4DAC-993D-977E6D86C498}");
inline constexpr CLSID CLSID_KWBRecordMapKey =
    kiv::com::guid("{894F8AAB-289F-4636-A1CF-062EACD3890E}");
inline constexpr CLSID CLSID_KWBRecordMapKeys =
    kiv::com::guid("{4DF79B2F-4E5A-4E33-9574-0FE8CEB69964}");
inline constexpr CLSID CLSID_KWBRecordMapper =
    kiv::com::guid("{50EF858D-FFF0-46E1-B077-640B882BC81B}");

namespace Trove2 {
inline constexpr const char *ProgIdTrove = "Trove2.Trove";
inline constexpr const char *ProgIdKWBErrors = "Trove2.KWBErrors";
inline constexpr const char *ProgIdKWBSchemas = "Trove2.KWBSchemas";
inline constexpr const char *ProgIdKWBRecordDefinitions = "Trove2.KWBRecordDefinitions";
inline constexpr const char *ProgIdKWBRecordMapKeys = "Trove2.KWBRecordMapKeys";
} // namespace Trove2
