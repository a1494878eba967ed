#pragma once
// What the window and the look-up popup of one program share: one
// settings record, so that neither writes over what the other changed, and
// one set of services with the remembered keys (one dictionary client, one
// translator, one library per process).
#include <memory>

#include "app/keys.h"
#include "app/search.h"
#include "app/settings.h"

namespace tarvel {

struct ProgramState {
    Settings settings;
    std::shared_ptr<KeyStore> store;
    SearchContext context;
};

// Reads the settings file, starts reading the remembered keys of `store`
// (the desktop's credential store when null), and makes the services.
std::shared_ptr<ProgramState> load_program_state(std::shared_ptr<KeyStore> store = nullptr);

// Writes the settings record to the settings file, the outcome's lines to
// the error log.
SaveOutcome save_program_settings(const ProgramState& state);

// The options of a search started without the window's controls: the
// choices the settings hold, with the remembered keys once they are here
// (a search started before waits for them and takes them then).
SearchOptions stored_search_options(const ProgramState& state);

}  // namespace tarvel
