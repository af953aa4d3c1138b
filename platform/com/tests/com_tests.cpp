/*
 * Tests the COM runtime from its plain value types up to whole objects: GUIDs, texts, variants and
 * arrays first, then creation through the registry, error objects, late-bound calls, events and
 * unloading. Tests on the ComTest fixture get a registry file of their own, named by an
 * environment variable that this process and the registration tool it runs both see. Most of them
 * register the toy module first, since creation by name or class identifier finds nothing before
 * that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kivcom/com.h"
#include "kivtext/text.h"
#include "toy.h"

using namespace kiv::com;
namespace fs = std::filesystem;

namespace {

// Each test gets its own registry file with the toy module registered.
class ComTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep parallel and repeated runs from sharing a
        // registry.
        m_dir = fs::temp_directory_path() /
                ("kivcom-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        // The file is only named here, not created. Child processes inherit the variable set next,
        // so the registration tool writes where this process reads.
        m_registry = (m_dir / "registry.xml").string();
        ::setenv("KIV_REGISTRY", m_registry.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KIV_REGISTRY");
        fs::remove_all(m_dir);
    }
    // Runs the registration tool and returns its exit code, or -1 if it did not exit normally. The
    // arguments pass through a shell unquoted, so paths in them must not contain spaces.
    int regsvr(const std::string &args) {
        std::string cmd = std::string(KIV_REGSVR) + " " + args;
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path m_dir;
    std::string m_registry;
};

TEST(Guid, ParsesAndFormatsTheBracedForm) {
    GUID g;
    ASSERT_TRUE(parseGuid("{1240ebb3-116a-4dac-993d-977e6d86c498}", &g));
    // Parsing takes lower-case digits, while formatting writes upper-case ones.
    EXPECT_EQ(formatGuid(g), "{1240EBB3-116A-4DAC-993D-977E6D86C498}");
    EXPECT_EQ(g, guid("{1240EBB3-116A-4DAC-993D-977E6D86C498}"));
    // The braces are optional when parsing.
    EXPECT_TRUE(parseGuid("1240EBB3-116A-4DAC-993D-977E6D86C498", &g));
    // Several of these keep the right total length and break just one rule: a letter that is no
    // hexadecimal digit, a dash dropped and made up for by an extra digit, or dashes in place of
    // digits. A check of the length alone would let them through.
    for (const char *bad :
         {"", "{1240EBB3-116A-4DAC-993D-977E6D86C49}", "{1240EBB3-116A-4DAC-993D-977E6D86C49X}",
          "{1240EBB3116A-4DAC-993D-977E6D86C4980}", "Trove2.Trove",
          "{1240EBB3-116A-4DAC-993D-977E6D86C4--}", "{1240EBB3-116A-4DAC-993D-977E6D8--498}"})
        EXPECT_FALSE(parseGuid(bad, &g)) << bad;
    GUID a, b;
    CoCreateGuid(&a);
    CoCreateGuid(&b);
    EXPECT_NE(a, b);
    // The top four bits of Data3 hold the version of a GUID, and 4 marks a random one.
    EXPECT_EQ((a.Data3 >> 12), 4);
}

TEST(Bstr, NullAndEmptyStayDifferent) {
    Bstr null;
    Bstr empty(u"");
    // Null and empty have the same length, so isNull is what tells them apart.
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(null.length(), 0u);
    EXPECT_EQ(empty.length(), 0u);
    // Copying must not turn an empty text into a null one.
    Bstr copy = empty;
    EXPECT_FALSE(copy.isNull());
    // The length is given because a view made from the bare literal would end at the NUL.
    Bstr nul = Bstr(std::u16string_view(u"a\0b", 3));
    EXPECT_EQ(nul.length(), 3u) << "embedded NULs are kept by the length prefix";
    EXPECT_EQ(Bstr::fromUtf8("漢字").view(), u"漢字");
    EXPECT_EQ(Bstr(u"表").utf8(), "表");
}

// A text made from UTF-8 holds what the general conversion gives, for ASCII
// (NULs and every length included) and for everything beyond it.
TEST(Bstr, TextsFromUtf8AreTheConvertedText) {
    // Covers plain ASCII with and without a NUL, a longer run, control characters, sequences of
    // two, three and four bytes, and malformed bytes. For the last, both conversions must come up
    // with the same replacement.
    for (const std::string &utf8 :
         {std::string(), std::string("a"), std::string("a\0b", 3), std::string(40, 'x'),
          std::string("\x7f\x01 ~"), std::string("caf\xc3\xa9"),
          std::string("\xe6\xbc\xa2\xe5\xad\x97"), std::string("\xf0\x9f\x98\x80 ok"),
          std::string("bad \xff\xc3")}) {
        SCOPED_TRACE(utf8);
        BSTR text = kiv::com::allocBstrUtf8(utf8);
        ASSERT_NE(text, nullptr);
        const std::u16string expected = kiv::text::utf8ToUtf16(utf8);
        EXPECT_EQ(std::u16string_view(text, SysStringLen(text)), expected);
        // The terminator lies just past the counted length, so it is checked apart from the text.
        EXPECT_EQ(text[expected.size()], u'\0');
        SysFreeString(text);
    }
}

// The blocks of released texts serve later texts of their size: each text
// still reads back whole and terminated, whatever sizes were made and
// released before it on its thread or on another.
TEST(Bstr, TextsOverReleasedOnes) {
    // Checks the stored length, the contents and the terminator, which a reused block could each
    // get wrong in its own way.
    auto check = [](BSTR b, std::size_t n, char16_t c) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(SysStringLen(b), n);
        EXPECT_EQ(std::u16string_view(b, n), std::u16string(n, c));
        EXPECT_EQ(b[n], u'\0');
    };
    // Lengths from 0 to 140 characters give blocks of many sizes, the empty text included.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 140; ++n)
        lengths.push_back(n);
    // A new letter in each round makes contents left over from the round before show up.
    for (char16_t c : {u'a', u'b', u'c'}) {
        std::vector<BSTR> made;
        for (std::size_t n : lengths)
            made.push_back(SysAllocStringLen(std::u16string(n, c).data(), UINT(n)));
        // The texts are checked only after all of them are made, so two that share memory would
        // show as one overwriting the other.
        for (std::size_t i = 0; i < lengths.size(); ++i)
            check(made[i], lengths[i], c);
        for (BSTR b : made)
            SysFreeString(b);
        // Turning the order round makes the next round ask for sizes in another order than they
        // were released in.
        std::reverse(lengths.begin(), lengths.end());
    }
    // An odd byte length ends in a byte NUL too; no data reads as zeros.
    for (UINT bytes : {1u, 3u, 17u, 241u, 255u}) {
        SCOPED_TRACE(bytes);
        const std::string data(bytes, 'x');
        BSTR b = SysAllocStringByteLen(data.data(), bytes);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(SysStringByteLen(b), bytes);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char *>(b), bytes), data);
        EXPECT_EQ(reinterpret_cast<const char *>(b)[bytes], '\0');
        SysFreeString(b);
        // Comes right after a text of the same size filled with x was released, so a reused block
        // that was not zeroed would be noticed. The comparison takes in the terminator as well.
        BSTR zeros = SysAllocStringByteLen(nullptr, bytes);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char *>(zeros), bytes + 1),
                  std::string(bytes + 1, '\0'));
        SysFreeString(zeros);
    }
    // Made on a thread that ends with blocks of its own kept, released here,
    // and made here over them.
    std::vector<BSTR> fromThread;
    // The thread is joined before the vector is read, so it needs no lock.
    std::thread([&] {
        for (std::size_t n : {0, 5, 40, 200}) {
            SysFreeString(SysAllocStringLen(std::u16string(n, u'k').data(), UINT(n)));
            fromThread.push_back(SysAllocStringLen(std::u16string(n, u't').data(), UINT(n)));
        }
    }).join();
    for (BSTR b : fromThread)
        SysFreeString(b);
    for (std::size_t n : {0, 5, 40, 200}) {
        BSTR b = SysAllocStringLen(std::u16string(n, u'm').data(), UINT(n));
        check(b, n, u'm');
        SysFreeString(b);
    }
}

Variant floatVariant(float f) {
    Variant v;
    // The tag and the field must agree, as the tag decides which member is read.
    v.vt = VT_R4;
    v.fltVal = f;
    return v;
}

// A by-reference variant to caller storage, as script callers pass variables.
Variant byReference(VARTYPE vt, void *storage) {
    Variant v;
    // The storage must outlive the variant. Clearing the variant drops only the pointer and leaves
    // the storage alone.
    v.vt = VT_BYREF | vt;
    v.byref = storage;
    return v;
}

// Runs one conversion per row and compares the result code, the resulting type and the value as
// text.
TEST(Variant, ChangeTypeTable) {
    struct Case {
        Variant in;
        VARTYPE to;
        HRESULT hr;
        // Looked at only in rows that expect success; the failing rows leave it empty.
        std::u16string asText;
    };
    double real = 2.5;
    LONG integer = -7;
    Bstr owner(u"12");
    // A text by reference is the address of a BSTR variable, not the BSTR itself, so the pointer
    // needs a named variable. The text still belongs to owner.
    BSTR text = owner.get();
    // The rows pin down edges of the conversion. "1e3" is no integer to the first parse and
    // becomes 1000 through the second. The text 40000 is a good number but lies above 32767, so it
    // overflows VT_I2 where "abc" is a mismatch. One third is cut at fifteen digits.
    const Case cases[] = {
        {floatVariant(0.1f), VT_BSTR, S_OK, u"0.1"}, // seven digits for a 4-byte real
        {Variant::fromDouble(1.0 / 3), VT_BSTR, S_OK, u"0.333333333333333"},
        {Variant::fromDouble(1e20), VT_BSTR, S_OK, u"1E+20"},
        {Variant::fromDouble(-1.5e-7), VT_BSTR, S_OK, u"-1.5E-07"},
        {Variant::fromUtf8("+5"), VT_I4, S_OK, u"5"},
        {Variant::fromUtf8("1e3"), VT_I4, S_OK, u"1000"},
        {Variant::fromUtf8("-0.5"), VT_R8, S_OK, u"-0.5"},
        // Only decimal text is a number.
        {Variant::fromUtf8("0x10"), VT_I4, DISP_E_TYPEMISMATCH, u""},
        {Variant::fromUtf8("0x1p3"), VT_R8, DISP_E_TYPEMISMATCH, u""},
        {Variant::fromUtf8("inf"), VT_R8, DISP_E_TYPEMISMATCH, u""},
        {Variant::fromUtf8("nan"), VT_R8, DISP_E_TYPEMISMATCH, u""},
        {Variant::fromUtf8("1,5"), VT_R8, DISP_E_TYPEMISMATCH, u""},
        // Values behind a reference.
        {byReference(VT_R8, &real), VT_I4, S_OK, u"2"},
        {byReference(VT_I4, &integer), VT_BSTR, S_OK, u"-7"},
        {byReference(VT_BSTR, &text), VT_I2, S_OK, u"12"},
        {byReference(VT_R8, nullptr), VT_I4, E_INVALIDARG, u""},
        {Variant::fromLong(42), VT_BSTR, S_OK, u"42"},
        {Variant::fromUtf8(" 17 "), VT_I4, S_OK, u"17"},
        {Variant::fromUtf8("2.5"), VT_I4, S_OK, u"2"}, // half to even
        {Variant::fromUtf8("3.5"), VT_I4, S_OK, u"4"},
        {Variant::fromUtf8("abc"), VT_I4, DISP_E_TYPEMISMATCH, u""},
        {Variant::fromUtf8("40000"), VT_I2, DISP_E_OVERFLOW, u""},
        {Variant::fromUtf8("True"), VT_BOOL, S_OK, u"True"},
        {Variant::fromUtf8("0"), VT_BOOL, S_OK, u"False"},
        {Variant::fromBool(true), VT_I4, S_OK, u"-1"},
        {Variant(), VT_BSTR, S_OK, u""},
        {Variant::fromDouble(1.25), VT_BSTR, S_OK, u"1.25"},
    };
    for (const Case &c : cases) {
        // A fresh variant for each row, so a value from an earlier row cannot pass for the result.
        Variant out;
        EXPECT_EQ(VariantChangeType(&out, &c.in, 0, c.to), c.hr);
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(out.vt, c.to);
            // toString asks for words, so a boolean result reads as True or False although the
            // conversion above was called without flags.
            EXPECT_EQ(out.toString(), c.asText);
        }
    }
}

TEST(SafeArray, HoldsCopiesOfStrings) {
    SAFEARRAY *sa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(sa, nullptr);
    Bstr a(u"one");
    LONG i = 1;
    // A text is passed as the pointer itself, not by its address.
    ASSERT_EQ(SafeArrayPutElement(sa, &i, a.get()), S_OK);
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(sa, &i, &got), S_OK);
    EXPECT_EQ(bstrView(got), u"one");
    // The array keeps a copy and hands out another, so got is a third text, which the caller must
    // free.
    EXPECT_NE(got, a.get());
    SysFreeString(got);
    // With lower bound 0 and two elements the last index is 1, so 2 is the first one past the end.
    i = 2;
    EXPECT_EQ(SafeArrayPutElement(sa, &i, a.get()), DISP_E_BADINDEX);
    Variant v;
    v.vt = VT_ARRAY | VT_BSTR;
    // From here the array belongs to v, so the test does not destroy it itself.
    v.parray = sa;
    Variant copy = v; // deep copy through VariantCopy
    EXPECT_NE(copy.parray, sa);
}

TEST(SafeArray, RefusesMissingArgumentsAndKeepsALockedArray) {
    // The two arrays differ in their lower bound: the first element is index 1 in this one and
    // index 0 in the other.
    SAFEARRAY *longs = SafeArrayCreateVector(VT_I4, 1, 1);
    SAFEARRAY *variants = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    ASSERT_TRUE(longs && variants);
    LONG one = 1, zero = 0, value = 5;
    EXPECT_EQ(SafeArrayPutElement(nullptr, &one, &value), E_INVALIDARG);
    EXPECT_EQ(SafeArrayPutElement(longs, nullptr, &value), E_INVALIDARG);
    // A LONG comes by address, so null is an error here, while an array of texts would take null
    // as a null text.
    EXPECT_EQ(SafeArrayPutElement(longs, &one, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(longs, &one, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(nullptr, &one, &value), E_INVALIDARG);
    ASSERT_EQ(SafeArrayPutElement(longs, &one, &value), S_OK);
    LONG got = 0;
    ASSERT_EQ(SafeArrayGetElement(longs, &one, &got), S_OK);
    EXPECT_EQ(got, 5);

    Variant text = Variant::fromUtf8("kept");
    ASSERT_EQ(SafeArrayPutElement(variants, &zero, &text), S_OK);
    // Starts out empty, as reading an element overwrites the target without releasing what it
    // held.
    Variant back;
    ASSERT_EQ(SafeArrayGetElement(variants, &zero, &back), S_OK);
    EXPECT_EQ(back.toString(), u"kept");
    // Destroying the array clears the variant inside it, and back is not affected because it has a
    // text of its own.
    SafeArrayDestroy(variants);

    // Clearing a variant whose array is in use fails and leaves both alone.
    Variant holder;
    holder.vt = VT_ARRAY | VT_I4;
    // The holder takes the array over; after the successful clear further down, longs points at
    // freed memory and must not be used.
    holder.parray = longs;
    void *data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(longs, &data), S_OK);
    EXPECT_EQ(VariantClear(&holder), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(holder.vt, VT_ARRAY | VT_I4);
    // Reading through the pointer shows that the refused clear left the elements in place.
    EXPECT_EQ(static_cast<LONG *>(data)[0], 5);
    ASSERT_EQ(SafeArrayUnaccessData(longs), S_OK);
    EXPECT_EQ(VariantClear(&holder), S_OK);
    EXPECT_EQ(holder.vt, VT_EMPTY);
}

TEST_F(ComTest, RegisteredToyModuleIsCreatedByProgIdAnyCaseAndByClsid) {
    ASSERT_EQ(regsvr(KIV_TOY_MODULE), 0);
    // The versioned and unversioned names, in differing case, and the class identifier in braces
    // must all lead to the same class.
    for (const char *name :
         {"Toy.Thing", "TOY.THING", "toy.thing.1", "{6A1D5C52-0B7E-4C55-9F61-2A9C1E7B3D20}"}) {
        ComPtr<IToyThing> thing;
        EXPECT_EQ(createInstance(name, &thing), S_OK) << name;
        EXPECT_TRUE(thing) << name;
    }
    ComPtr<IToyThing> byClsid;
    EXPECT_EQ(CoCreateInstance(CLSID_ToyThing, nullptr, CLSCTX_INPROC_SERVER, IToyThing::iid,
                               byClsid.putVoid()),
              S_OK);
    // The answer is not REGDB_E_CLASSNOTREG as for the unknown classes below, which sets a class
    // that cannot be had apart from one that is not registered.
    ComPtr<IDispatch> hidden;
    EXPECT_EQ(
        CoCreateInstance(CLSID_ToyHidden, nullptr, CLSCTX_ALL, IID_IDispatch, hidden.putVoid()),
        CLASS_E_CLASSNOTAVAILABLE);
    CLSID clsid;
    // The plain lookup of a name reports a bad class string, while creating by the same name
    // reports an unregistered class.
    EXPECT_EQ(CLSIDFromProgID(u"No.Such.Thing", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(createInstance("No.Such.Thing", IID_IUnknown, hidden.putVoid()), REGDB_E_CLASSNOTREG);
    // The length of 14 takes in the NUL and the four letters after it. The name must be compared
    // whole, or it would be cut to Toy.Thing and found.
    EXPECT_EQ(
        createInstance(std::string_view("Toy.Thing\0junk", 14), IID_IUnknown, hidden.putVoid()),
        REGDB_E_CLASSNOTREG);
    // None of the failed creations may leave a pointer behind.
    EXPECT_FALSE(hidden);
    EXPECT_EQ(CoCreateInstance(guid("{00000000-1111-2222-3333-444444444444}"), nullptr, CLSCTX_ALL,
                               IID_IUnknown, hidden.putVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_NULL, nullptr, CLSCTX_ALL, IID_IUnknown, hidden.putVoid()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ComTest, RegistrationWritesTheKeysAndUnregistrationRemovesThem) {
    ASSERT_EQ(regsvr(KIV_TOY_MODULE), 0);
    const std::string hkcr = "HKEY_CLASSES_ROOT\\";
    const std::string clsid = "{6A1D5C52-0B7E-4C55-9F61-2A9C1E7B3D20}";
    const std::string libid = "{6A1D5C52-0B7E-4C55-9F61-2A9C1E7B3D30}";
    // The registry is expected to hold the resolved path, so the path from the build is resolved
    // too before the comparison.
    std::string modulePath = fs::canonical(KIV_TOY_MODULE).string();
    struct Expect {
        std::string key, name, value;
    };
    // Lists both names with their links to the class, the class with its links back, the module
    // path with its threading model, and the type library. An empty name means the default value
    // of the key.
    const Expect expected[] = {
        {hkcr + "Toy.Thing.1", "", "Thing Class"},
        {hkcr + "Toy.Thing.1\\CLSID", "", clsid},
        {hkcr + "Toy.Thing", "", "Thing Class"},
        {hkcr + "Toy.Thing\\CLSID", "", clsid},
        {hkcr + "Toy.Thing\\CurVer", "", "Toy.Thing.1"},
        {hkcr + "CLSID\\" + clsid, "", "Thing Class"},
        {hkcr + "CLSID\\" + clsid + "\\ProgID", "", "Toy.Thing.1"},
        {hkcr + "CLSID\\" + clsid + "\\VersionIndependentProgID", "", "Toy.Thing"},
        {hkcr + "CLSID\\" + clsid + "\\InprocServer32", "", modulePath},
        {hkcr + "CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {hkcr + "CLSID\\" + clsid + "\\TypeLib", "", libid},
        {hkcr + "CLSID\\{6A1D5C52-0B7E-4C55-9F61-2A9C1E7B3D21}\\TypeLib", "", libid},
        {hkcr + "TypeLib\\" + libid + "\\1.0", "", "Toy 1.0 Type Library"},
    };
    for (const Expect &e : expected)
        EXPECT_EQ(registry::readString(e.key, e.name).value_or("<missing>"), e.value)
            << e.key << " " << e.name;
    EXPECT_TRUE(registry::keyExists(hkcr + "CLSID\\" + clsid + "\\Programmable"));

    ASSERT_EQ(regsvr("-u " KIV_TOY_MODULE), 0);
    // Values of one key share a row's key text, so some keys are checked twice, which does no
    // harm.
    for (const Expect &e : expected)
        EXPECT_FALSE(registry::keyExists(e.key)) << e.key;
    EXPECT_TRUE(registry::keyExists(hkcr + "CLSID")) << "the CLSID key itself is never removed";
}

// Creations keep what they looked up in the registry while its file stays
// the same; whatever kivregsvr changes is seen by the next creation, also
// when the file is rewritten within the same second at the same size and
// modification time.
TEST_F(ComTest, AChangeByRegsvrIsSeenByTheNextCreation) {
    // Two copies of the toy module whose paths are as long as each other,
    // so registering either writes a registry file of the same size.
    const fs::path first = m_dir / "a" / "toy.so";
    // The directory names a and b have the same length, which the size comparison further down
    // depends on.
    const fs::path second = m_dir / "b" / "toy.so";
    for (const fs::path &copy : {first, second}) {
        fs::create_directories(copy.parent_path());
        // Each copy is a file of its own, so the loader treats them as two modules.
        fs::copy_file(KIV_TOY_MODULE, copy);
    }
    // The module file the created object's code lies in.
    auto createdFrom = [](const char *name) -> std::string {
        ComPtr<IToyThing> thing;
        if (createInstance(name, &thing) != S_OK || !thing)
            return "<not created>";
        // The first word of the object is its virtual table pointer. The table lies in the module
        // that defines the class, so the path found for that address tells which copy made the
        // object.
        return modulePath(*reinterpret_cast<void **>(thing.get()));
    };
    ASSERT_EQ(regsvr(first.string()), 0);
    // Repeating the creation lets the later rounds use what the first one looked up.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(createdFrom("Toy.Thing"), fs::canonical(first).string());

    // Both the name and the class identifier must stop working, as each could have been kept from
    // the creations above.
    ASSERT_EQ(regsvr("-u " + first.string()), 0);
    ComPtr<IUnknown> none;
    EXPECT_EQ(createInstance("Toy.Thing", IID_IUnknown, none.putVoid()), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(
        createInstance("{6A1D5C52-0B7E-4C55-9F61-2A9C1E7B3D20}", IID_IUnknown, none.putVoid()),
        REGDB_E_CLASSNOTREG);

    ASSERT_EQ(regsvr(first.string()), 0);
    EXPECT_EQ(createdFrom("Toy.Thing"), fs::canonical(first).string());
    // Taken before the second registration, to compare the size and to put the times back
    // afterwards.
    struct stat before;
    ASSERT_EQ(::stat(m_registry.c_str(), &before), 0);
    ASSERT_EQ(regsvr(second.string()), 0);
    struct stat after;
    ASSERT_EQ(::stat(m_registry.c_str(), &after), 0);
    // This is a condition of the test itself: with differing sizes, the rewrite could be noticed
    // without looking at the file's identity.
    ASSERT_EQ(after.st_size, before.st_size);
    // The same modification time to the nanosecond: only the file's
    // identity tells the rewrite.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_registry.c_str(), times, 0), 0);
    EXPECT_EQ(createdFrom("Toy.Thing"), fs::canonical(second).string());
    // The versioned name was not used before in this test, so it covers a first lookup after the
    // change.
    EXPECT_EQ(createdFrom("toy.thing.1"), fs::canonical(second).string());
}

TEST_F(ComTest, RegsvrExitCodes) {
    // A call that names no module and one that names a missing file have different exit codes, so
    // a script can tell them apart.
    EXPECT_EQ(regsvr(""), 1);
    EXPECT_EQ(regsvr((m_dir / "missing.so").string()), 3);
}

TEST_F(ComTest, ErrorInfoRoundTripsThroughTheThread) {
    ASSERT_EQ(regsvr(KIV_TOY_MODULE), 0);
    ComPtr<IToyThing> thing;
    ASSERT_EQ(createInstance("Toy.Thing", &thing), S_OK);
    // The method returns the general exception code and leaves the details in an error object for
    // the current thread.
    EXPECT_EQ(thing->fail(), DISP_E_EXCEPTION);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    Bstr description, source;
    // Starts as some other identifier, so finding GUID_NULL afterwards proves that GetGUID wrote
    // it.
    GUID g = IToyThing::iid;
    info->GetDescription(description.put());
    info->GetSource(source.put());
    info->GetGUID(&g);
    EXPECT_EQ(description.view(), u"ファイルが開けません");
    EXPECT_EQ(source.view(), u"Toy.Thing.1");
    EXPECT_EQ(g, GUID_NULL);
    EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE) << "reading the error clears it";

    auto support = thing.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    // The object promises error details for its own interface but not for IDispatch.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IToyThing::iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

    // The first error was used up by the reads above, so the method has to fail again before the
    // exception can pick up its details.
    thing->fail();
    try {
        throwIfFailed(DISP_E_EXCEPTION);
        // Reached only when nothing was thrown.
        FAIL();
    } catch (const ComError &e) {
        EXPECT_EQ(e.hr(), DISP_E_EXCEPTION);
        EXPECT_EQ(e.description(), "ファイルが開けません");
        EXPECT_EQ(e.source(), "Toy.Thing.1");
    }
}

TEST_F(ComTest, QueryInterfaceKeepsIdentity) {
    ASSERT_EQ(regsvr(KIV_TOY_MODULE), 0);
    ComPtr<IToyThing> thing;
    ASSERT_EQ(createInstance("Toy.Thing", &thing), S_OK);
    auto disp = thing.as<IDispatch>();
    auto cpc = thing.as<IConnectionPointContainer>();
    ASSERT_TRUE(disp && cpc);
    // Pointers to two interfaces of one object may differ in value, so identity is compared
    // through sameObject and not with a plain comparison.
    EXPECT_TRUE(sameObject(disp.get(), cpc.get()));
    // An interface the object does not have gives an empty pointer.
    EXPECT_FALSE(thing.as<IClassFactory>());
}

TEST_F(ComTest, LateBoundCallsGoThroughTheDispatchTable) {
    ASSERT_EQ(regsvr(KIV_TOY_MODULE), 0);
    ComPtr<IDispatch> disp;
    ASSERT_EQ(createInstance("Toy.Thing", &disp), S_OK);
    // Upper case on purpose, as names are looked up without regard to case. It is an array because
    // the call takes pointers to writable text.
    OLECHAR name[] = u"VALUE";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);
    Variant arg = Variant::fromUtf8("12");
    // An assignment passes the new value as a named argument with this reserved identifier, hence
    // one argument and one name in the structure below.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &put, 1, 1};
    ASSERT_EQ(
        disp->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
        S_OK);
    Variant result;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(disp->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              S_OK);
    // The text 12 was assigned and the number 12 is compared; toLong would convert if the property
    // came back as text.
    EXPECT_EQ(result.toLong(), 12);
    // Zeroed first, so fields the call does not fill stay null and can be freed without harm.
    EXCEPINFO excep{};
    EXPECT_EQ(disp->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &excep, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(bstrView(excep.bstrDescription), u"ファイルが開けません");
    // The texts in the structure belong to the caller once the call has returned.
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    // An identifier missing from the table is told apart from a member that was found and failed.
    EXPECT_EQ(disp->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

// A dual object whose one member fails with DISP_E_EXCEPTION and leaves no
// error object behind.
class SilentFailure final : public ComObject<SilentFailure, IDispatch> {
  public:
    static const DispatchTable &dispatchTable() {
        // Built once on the first call and kept for the life of the program, so the returned
        // reference stays good.
        static const DispatchTable table{
            {u"fail", 1, DISPATCH_METHOD,
             [](IUnknown *, DISPPARAMS *, VARIANT *) { return DISP_E_EXCEPTION; }}};
        return table;
    }
};

TEST(LateBound, AnExceptionWithoutErrorObjectStillCarriesItsCode) {
    // Drops an error object that an earlier test may have left on this thread, which could
    // otherwise turn up as the description.
    SetErrorInfo(0, nullptr);
    auto object = makeCom<SilentFailure>();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXCEPINFO excep{};
    EXPECT_EQ(object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &excep, nullptr),
              DISP_E_EXCEPTION);
    // With no error object to read, the code of the member itself has to reach the caller.
    EXPECT_EQ(excep.scode, DISP_E_EXCEPTION);
    EXPECT_EQ(excep.bstrDescription, nullptr);
}

TEST_F(ComTest, LateBoundPutAnswersOnlyTheAssignmentsOfItsKind) {
    ASSERT_EQ(regsvr(KIV_TOY_MODULE), 0);
    ComPtr<IDispatch> disp;
    ASSERT_EQ(createInstance("Toy.Thing", &disp), S_OK);
    struct Case {
        DISPID id;
        WORD flags;
        HRESULT expected;
    };
    // value takes both assignments, label (a plain value property) only the plain one.
    for (const Case &c :
         {Case{1, DISPATCH_PROPERTYPUT, S_OK}, Case{1, DISPATCH_PROPERTYPUTREF, S_OK},
          Case{4, DISPATCH_PROPERTYPUT, S_OK},
          Case{4, DISPATCH_PROPERTYPUTREF, DISP_E_MEMBERNOTFOUND}}) {
        // The argument is the same in all four rows, so only the member and the kind of assignment
        // decide the outcome.
        Variant arg = Variant::fromUtf8("7");
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{&arg, &put, 1, 1};
        EXPECT_EQ(disp->Invoke(c.id, IID_NULL, 0, c.flags, &params, nullptr, nullptr, nullptr),
                  c.expected)
            << c.id << " " << c.flags;
    }
    // Reading the property back shows that the accepted assignment reached the object and did not
    // just return success.
    Variant label;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(disp->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &label, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(label.vt, VT_BSTR);
    EXPECT_EQ(bstrView(label.bstrVal), u"7");
}

TEST_F(ComTest, LateBoundOptionalTextByReference) {
    ASSERT_EQ(regsvr(KIV_TOY_MODULE), 0);
    ComPtr<IDispatch> disp;
    ASSERT_EQ(createInstance("Toy.Thing", &disp), S_OK);
    Bstr callers;
    Variant byReference;
    byReference.vt = VT_BYREF | VT_BSTR;
    // put gives the address of the pointer inside callers. The text stored through it next
    // therefore belongs to callers, and a change made by the called method shows up there.
    byReference.pbstrVal = callers.put();
    *byReference.pbstrVal = SysAllocString(u"key");
    Variant notFound;
    // By the automation convention, an optional argument that was left out is passed as an error
    // value with this code.
    notFound.vt = VT_ERROR;
    notFound.scode = DISP_E_PARAMNOTFOUND;
    Variant null;
    // A null argument is expected to count as left out, not as an empty text.
    null.vt = VT_NULL;
    struct Case {
        const char *label;
        std::vector<Variant> args;
        std::u16string_view seen;
    };
    const Case cases[] = {
        {"no argument", {}, u"(none)"},
        {"left out", {notFound}, u"(none)"},
        {"null", {null}, u"(none)"},
        {"text", {Variant::fromUtf8("key")}, u"key"},
        {"number", {Variant::fromLong(12)}, u"12"},
        {"text by reference", {byReference}, u"key"},
    };
    for (const Case &c : cases) {
        // The call wants writable arguments and the cases are constant, so each round works on a
        // copy. The copy of the by-reference variant still points at the text in callers.
        std::vector<Variant> args = c.args;
        DISPPARAMS params{args.data(), nullptr, UINT(args.size()), 0};
        Variant result;
        ASSERT_EQ(disp->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
                  S_OK)
            << c.label;
        EXPECT_EQ(result.vt, VT_BSTR) << c.label;
        EXPECT_EQ(bstrView(result.bstrVal), c.seen) << c.label;
    }
    // Only a text passed by reference comes back changed.
    EXPECT_EQ(callers.view(), u"key!");
}

TEST_F(ComTest, EventsReachEverySinkInConnectionOrderWithArgumentsInOrder) {
    ASSERT_EQ(regsvr(KIV_TOY_MODULE), 0);
    ComPtr<IToyThing> thing;
    ASSERT_EQ(createInstance("Toy.Thing", &thing), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(
        thing.as<IConnectionPointContainer>()->FindConnectionPoint(_IToyEvents::iid, point.put()),
        S_OK);
    // Asking for an interface the object does not send events through must give no connection
    // point.
    ComPtr<IConnectionPoint> none;
    EXPECT_EQ(thing.as<IConnectionPointContainer>()->FindConnectionPoint(IID_IDispatch, none.put()),
              CONNECT_E_NOCONNECTION);

    std::vector<std::string> log;
    // Makes a sink that logs its name, the event and the arguments, then returns the given result.
    // The name is captured by value because the sink outlives this call.
    auto sinkFor = [&](std::string name, HRESULT result) {
        return EventSink::create(_IToyEvents::iid,
                                 [&log, name, result](DISPID id, const std::vector<Variant> &args) {
                                     // An entry reads name, event identifier and arguments with
                                     // colons between them, as in first:1:7 followed by the text.
                                     std::string entry = name + ":" + std::to_string(id);
                                     for (const Variant &a : args)
                                         entry += ":" + kiv::text::utf16ToUtf8(a.toString());
                                     log.push_back(entry);
                                     return result;
                                 });
    };
    // Connected first and failing on each event, so the entry of the second sink proves that one
    // failure does not stop the rest.
    auto failing = sinkFor("first", E_FAIL);
    auto second = sinkFor("second", S_OK);
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(point->Advise(failing.get(), &c1), S_OK);
    ASSERT_EQ(point->Advise(second.get(), &c2), S_OK);
    // The cookies must differ, or disconnecting one sink could remove the other.
    EXPECT_NE(c1, c2);
    Bstr text(u"日本");
    thing->fire(7, text.get());
    // The 1 is the event and the 7 its first argument. Late-bound calls carry their arguments last
    // to first, so this order shows that the sink has turned them round.
    EXPECT_EQ(log, (std::vector<std::string>{"first:1:7:日本", "second:1:7:日本"}));

    ASSERT_EQ(point->Unadvise(c1), S_OK);
    // A cookie is good for one disconnection.
    EXPECT_EQ(point->Unadvise(c1), CONNECT_E_NOCONNECTION);
    log.clear();
    // A null text arrives as an empty one, so the expected entry ends in a colon.
    thing->fire(1, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"second:1:1:"}));

    // The connection point keeps its container alive.
    IToyThing *raw = thing.get();
    thing.reset();
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_TRUE(sameObject(back.get(), raw));
}

TEST_F(ComTest, InitializeIsCounted) {
    // Initialization may already have been counted by other code in the process, so the test works
    // with differences from this value.
    int before = initializeCount();
    EXPECT_EQ(CoInitialize(nullptr), before == 0 ? S_OK : S_FALSE);
    // S_FALSE still counts as a success and needs its own CoUninitialize, which is why there are
    // two below.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(initializeCount(), before + 2);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(initializeCount(), before);
}

TEST_F(ComTest, CanUnloadOnlyWhenNoObjectIsAlive) {
    ASSERT_EQ(regsvr(KIV_TOY_MODULE), 0);
    // Loading a module that is already in the process gives the same instance, so the function
    // found here sees the same object counts as the creation calls.
    void *h = ::dlopen(fs::canonical(KIV_TOY_MODULE).c_str(), RTLD_NOW);
    ASSERT_NE(h, nullptr);
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(h, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    {
        // The inner scope releases the object before the next check.
        ComPtr<IToyThing> thing;
        ASSERT_EQ(createInstance("Toy.Thing", &thing), S_OK);
        EXPECT_EQ(canUnload(), S_FALSE);
    }
    EXPECT_EQ(canUnload(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(
        CoGetClassObject(CLSID_ToyThing, CLSCTX_ALL, nullptr, IID_IClassFactory, factory.putVoid()),
        S_OK);
    // From here only the lock keeps the module in use, as no object has been created through the
    // factory.
    factory->LockServer(TRUE);
    EXPECT_EQ(canUnload(), S_FALSE);
    factory->LockServer(FALSE);
    // The factory is still held at this point, so holding a class object alone does not keep the
    // module loaded.
    EXPECT_EQ(canUnload(), S_OK);
}

} // namespace
