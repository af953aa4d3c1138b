// The player's settings store against the record database it reads through,
// on a profile of 300 keys (one record, one element per key).
//   settingsGetString - 10,000 CSettingsStore::getString calls, keys taken
//                       round the profile in a scattered order
//   troveDirectRead   - the same 10,000 values read straight from the record
//                       at its index: queryItem, fields, item(field index),
//                       value, the field indexes found beforehand; the floor
//                       for the store, which adds the key lookup
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "Trove2.h"
#include "kivcom/com.h"
#include "settings/SettingsStore.h"

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;

// Must stay at or below 1,000, because keyName writes exactly three digits; the same count sizes
// the files, the key list and the field indexes.
constexpr int kKeys = 300;
constexpr int kReads = 10000;

// Overwrites the three zeros at positions 12 to 14 with the decimal digits of i, so 207 gives
// PROFILE_KEY_207. The result is a distinct, valid element name for 0 to 999 only; beyond that the
// hundreds character is no longer a digit.
std::string keyName(int i) {
    std::string name = "PROFILE_KEY_000";
    name[12] = char('0' + i / 100);
    name[13] = char('0' + i / 10 % 10);
    name[14] = char('0' + i % 10);
    return name;
}

class Workspace {
  public:
    Workspace() {
        CoInitialize(nullptr);
        std::string scheme =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Profile_scheme><KWB_Mapping>";
        std::string data = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Profile>";
        // Scheme and data list the keys in the same order, and Name, Alias and element name are
        // all the same string. troveDirectRead relies on this when it takes definition i for key
        // i.
        for (int i = 0; i < kKeys; ++i) {
            scheme += "<KWB_Value Name=\"" + keyName(i) + "\" Alias=\"" + keyName(i) + "\"/>";
            data += "<" + keyName(i) + ">value of " + keyName(i) + "</" + keyName(i) + ">";
        }
        scheme += "</KWB_Mapping></Profile_scheme>\n";
        data += "</Profile>\n";
        kiv::bench::writeFile(schemePath(), scheme);
        kiv::bench::writeFile(dataPath(), data);
        // 7 and 300 share no factor, so each run of 300 reads visits every key once: 0, 7, 14 up
        // to 294, then 301 % 300 = 1, and so on.
        for (int i = 0; i < kReads; ++i)
            order.push_back(i * 7 % kKeys);
    }
    std::string schemePath() const { return (registry.dir() / "Profile_scheme.xml").string(); }
    std::string dataPath() const { return (registry.dir() / "Profile.xml").string(); }

    // As a member it is built before the constructor body runs, which already needs dir() for the
    // two paths.
    kiv::bench::Registry registry{"kiv-settings-bench", {"libkivmsxml.so", "libTrove2.so"}};
    std::vector<int> order;
};

Workspace &workspace() {
    static Workspace instance;
    return instance;
}

void settingsGetString(benchmark::State &state) {
    Workspace &w = workspace();
    CSettingsStore store;
    // The registry is tested first, so open is not tried when the modules could not be registered.
    if (!w.registry.ok() || !store.open(w.schemePath(), w.dataPath())) {
        state.SkipWithError("the profile did not open");
        return;
    }
    // The key strings are built ahead of the loop so that only the lookup and the read are timed.
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i)
        keys.push_back(keyName(i));
    std::string value;
    for (auto _ : state) {
        for (int key : w.order) {
            store.getString(keys[key], value);
            benchmark::DoNotOptimize(value.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}

void troveDirectRead(benchmark::State &state) {
    Workspace &w = workspace();
    auto trove = kiv::bench::create<ITrove>("Trove2.Trove");
    ComPtr<IKWBRecordSet> set;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The order of the tests matters: set is used only once createRecordSet has succeeded, and the
    // loaded flag is checked besides the HRESULT.
    if (!trove || FAILED(trove->createRecordSet(set.put())) ||
        FAILED(
            set->loadFile(Bstr::fromUtf8(w.schemePath()), Bstr::fromUtf8(w.dataPath()), &loaded)) ||
        loaded != VARIANT_TRUE) {
        state.SkipWithError("the profile did not open");
        return;
    }
    ComPtr<IKWBRecordDefinitions> aliases;
    set->getDefinitions(dtAlias, aliases.put());
    std::vector<LONG> fieldIndexes(kKeys, -1);
    for (int i = 0; i < kKeys; ++i) {
        ComPtr<IKWBRecordDefinition> definition;
        aliases->get_item(i, definition.put());
        definition->get_index(&fieldIndexes[i]);
    }
    std::string value;
    for (auto _ : state) {
        for (int key : w.order) {
            ComPtr<IKWBRecord> record;
            // The whole profile is record 0. Record, fields and field are fetched anew for each
            // value, so their cost is part of the floor.
            set->queryItem(0, nullptr, record.put());
            ComPtr<IKWBFields> fields;
            record->get_fields(fields.put());
            ComPtr<IKWBField> field;
            fields->get_item(fieldIndexes[key], field.put());
            Bstr text;
            field->get_value(text.put());
            // Converting to UTF-8 leaves the value in a std::string, the same form getString
            // delivers.
            value = text.utf8();
            benchmark::DoNotOptimize(value.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}

} // namespace

BENCHMARK(settingsGetString)->Unit(benchmark::kMillisecond);
BENCHMARK(troveDirectRead)->Unit(benchmark::kMillisecond);

// The two names must match the benchmark functions registered above, as the ratio is looked up by
// them.
int main(int argc, char **argv) {
    return kiv::bench::runWarm(
        argc, argv,
        {{"getString / direct record read", "settingsGetString", "troveDirectRead", 2}});
}
