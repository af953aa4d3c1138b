// The start-up step that prepares the per-user data folder before any
// setting is read: a missing data folder is built from the application
// folder's "First Run" tree; an existing one is brought up to date from that
// tree, under the rules of "Settings/FileSync/FirstRun.xml", when the shipped
// build step number ("First Run/buildInfo.xml") is higher than the installed
// one ("buildInfo.xml" in the data folder), which then takes the shipped
// number.
#pragma once

#include "filesync/FileSyncOperator.h"

#include <string>
#include <string_view>
#include <vector>

struct IDataFolderObject;

enum class DataFolderOutcome {
    Built,        // the data folder was made from the seed tree
    Synchronised, // the shipped build was newer: the rules ran
    Unchanged,    // nothing was written
};

struct DataFolderPreparation {
    DataFolderOutcome outcome = DataFolderOutcome::Unchanged;
    // What could not be done, in order; start-up goes on with what exists.
    std::vector<std::string> failures;
};

// Prepares the data folder of an initialised data-folder object
// ("kivFile.DataFolderObject") from the given application folder. Refused
// paths of the synchronisation go to `log`.
DataFolderPreparation prepareDataFolder(IDataFolderObject *dataFolder,
                                        const std::string &applicationFolder,
                                        const FileSyncLog &log = {});

// The same step for a program beside the player, which may be started before
// the player ever ran: prepares the data folder of `dataFolder` (initialised,
// or null when the object could not be created) from the application folder
// that object names. One line for each thing that could not be done, each
// beginning with `program`, for the program to say; empty when all is there.
std::vector<std::string> prepareDataFolderFor(std::string_view program,
                                              IDataFolderObject *dataFolder);
