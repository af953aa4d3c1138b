// The player's session repositories against the record database they are
// read through: 100 repository files of 1,000 entries each in one folder.
//   repositoryLoadAndSave - CRepositoryManager::load over the folder, then
//                           10,000 putValue calls (100 entries of every
//                           file, each a new value) and saveAll, which
//                           writes the 100 changed files
//   troveOpenAndSave      - the same through Trove2 alone: every file loaded
//                           into a connection and opened under both schemes
//                           (all of them held at once, as the player holds
//                           its repositories), the same 10,000 values
//                           written straight into the records' value fields
//                           at indexes known beforehand, and every file
//                           saved normalised; the floor for the manager,
//                           which adds the file listing, the name and entry
//                           indexes, the value checks and the settings
//                           store's key lookup
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "Trove2.h"
#include "kivcom/com.h"
#include "kivshell/path.h"
#include "server/RepositoryManager.h"
#include "server/SessionContextInterface.h"
#include "server/SessionRepository.h"

namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;

constexpr int kFiles = 100;
constexpr int kEntries = 1000;
constexpr int kPutsPerFile = 100;

std::string number(int value, int width) {
    std::string text = std::to_string(value);
    return std::string(std::size_t(width) - text.size(), '0') + text;
}

std::string entryId(int entry) {
    return "entry" + number(entry, 4);
}

// The entry of file `file` that the i-th put changes: spread over the file.
int putEntry(int i) {
    return i * 37 % kEntries;
}

std::string newValue(int round, int i) {
    return "<v n=\"" + std::to_string(i) + "\">round " + std::to_string(round) + "</v>";
}

class Context : public CSessionContextInterface {
  public:
    Context(std::string applicationFolder, std::string dataFolder)
        : m_applicationFolder(std::move(applicationFolder)), m_dataFolder(std::move(dataFolder)) {}
    std::string getProfileString(std::string_view key) const override {
        return key == "REPOSITORY_PATH" ? "Repositories" : "";
    }
    void setProfileString(std::string_view, std::string_view) override {}
    std::string resolvePath(std::string_view path, int kind) const override {
        return kiv::shell::combine(kind == kDataFolderKind ? m_dataFolder : m_applicationFolder,
                                   kiv::shell::toSlashes(path));
    }
    bool getOptionInt(std::string_view, std::int32_t &) const override { return false; }
    bool setOptionInt(std::string_view, std::int32_t) override { return false; }
    ComPtr<ITrove> getDatabase() const override { return m_database; }
    CSessionRepository *findSessionRepository(std::string_view) const override { return nullptr; }

  private:
    std::string m_applicationFolder;
    std::string m_dataFolder;
    ComPtr<ITrove> m_database = kiv::bench::create<ITrove>("Trove2.Trove");
};

class Workspace {
  public:
    Workspace() {
        CoInitialize(nullptr);
        for (int file = 0; file < kFiles; ++file) {
            std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Repository>"
                               "<REPOSITORY_ATTRIBUTE REPOSITORY_CONNECTION_NAME=\"repository" +
                               number(file, 3) + "\"/><REPOSITORY_ENTRIES>";
            for (int entry = 0; entry < kEntries; ++entry)
                text += "<REPOSITORY_ENTRY><REPOSITORY_ENTRY_ID>" + entryId(entry) +
                        "</REPOSITORY_ENTRY_ID><REPOSITORY_ENTRY_VALUE><v n=\"" +
                        std::to_string(entry) +
                        "\">stored</v></REPOSITORY_ENTRY_VALUE>"
                        "</REPOSITORY_ENTRY>";
            text += "</REPOSITORY_ENTRIES></Repository>\n";
            kiv::bench::writeFile(filePath(file), text);
        }
    }
    std::string applicationFolder() const { return std::string(KIV_SOURCE_DIR) + "/app"; }
    std::string dataFolder() const { return registry.dir().string(); }
    std::string filePath(int file) const {
        return (registry.dir() / "Repositories" / ("repository" + number(file, 3) + ".xml"))
            .string();
    }
    std::string scheme(const char *name) const {
        return applicationFolder() + "/Settings/Server/" + name;
    }

    kiv::bench::Registry registry{"kiv-repository-bench", {"libkivmsxml.so", "libTrove2.so"}};
};

Workspace &workspace() {
    static Workspace instance;
    return instance;
}

void repositoryLoadAndSave(benchmark::State &state) {
    Workspace &w = workspace();
    if (!w.registry.ok()) {
        state.SkipWithError("modules not registered");
        return;
    }
    Context context(w.applicationFolder(), w.dataFolder());
    int round = 0;
    for (auto _ : state) {
        CRepositoryManager manager(context);
        if (!manager.load()) {
            state.SkipWithError("repositories not loaded");
            return;
        }
        ++round;
        for (int file = 0; file < kFiles; ++file) {
            CSessionRepository *repository = manager.find("repository" + number(file, 3));
            if (!repository) {
                state.SkipWithError("repository missing");
                return;
            }
            for (int i = 0; i < kPutsPerFile; ++i)
                repository->putValue(entryId(putEntry(i)), newValue(round, i));
        }
        if (!manager.saveAll())
            state.SkipWithError("repositories not saved");
    }
    state.counters["files"] = kFiles;
    state.counters["puts"] = kFiles * kPutsPerFile;
}

ComPtr<IKWBSchema> loadScheme(ITrove *trove, const std::string &path) {
    ComPtr<IKWBSchema> schema;
    trove->createSchema(schema.put());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    schema->loadFile(Bstr::fromUtf8(path), &loaded);
    return schema;
}

void troveOpenAndSave(benchmark::State &state) {
    Workspace &w = workspace();
    if (!w.registry.ok()) {
        state.SkipWithError("modules not registered");
        return;
    }
    auto trove = kiv::bench::create<ITrove>("Trove2.Trove");
    // The field the value is written to: the second of an entry record.
    constexpr LONG kValueField = 1;
    int round = 0;
    for (auto _ : state) {
        const auto attributeScheme =
            loadScheme(trove.get(), w.scheme("Repository_Attribute_Scheme.xml"));
        const auto entryScheme = loadScheme(trove.get(), w.scheme("Repository_Entry_Scheme.xml"));
        ++round;
        // Every file is open at once, as the repositories stay loaded in the
        // player, and written at the end.
        std::vector<ComPtr<IKWBRecordSet>> opened;
        for (int file = 0; file < kFiles; ++file) {
            ComPtr<IKWBConnection> connection;
            trove->createConnection(connection.put());
            VARIANT_BOOL ok = VARIANT_FALSE;
            connection->loadFile(Bstr::fromUtf8(w.filePath(file)), &ok);
            ComPtr<IKWBRecordSet> attributes, entries;
            trove->createRecordSet(attributes.put());
            attributes->openConnection(attributeScheme.get(), connection.get(), &ok);
            trove->createRecordSet(entries.put());
            entries->openConnection(entryScheme.get(), connection.get(), &ok);
            opened.push_back(entries);
        }
        for (int file = 0; file < kFiles; ++file) {
            for (int i = 0; i < kPutsPerFile; ++i) {
                ComPtr<IKWBRecord> record;
                opened[file]->queryItem(putEntry(i), nullptr, record.put());
                ComPtr<IKWBFields> fields;
                record->get_fields(fields.put());
                ComPtr<IKWBField> field;
                fields->get_item(kValueField, field.put());
                field->put_value(Bstr::fromUtf8("<Value>" + newValue(round, i) + "</Value>"));
            }
        }
        for (int file = 0; file < kFiles; ++file) {
            VARIANT_BOOL ok = VARIANT_FALSE;
            opened[file]->saveFormal(Bstr::fromUtf8(w.filePath(file)), &ok);
            if (ok == VARIANT_FALSE) {
                state.SkipWithError("file not saved");
                return;
            }
        }
    }
    state.counters["files"] = kFiles;
    state.counters["puts"] = kFiles * kPutsPerFile;
}

BENCHMARK(repositoryLoadAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK(troveOpenAndSave)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return kiv::bench::runWarm(argc, argv,
                               {{"repository load + save / Trove2 open + save",
                                 "repositoryLoadAndSave", "troveOpenAndSave", 1.5}});
}
