/*
 * Builds the state that the window and the popup share, saves its settings, and turns them into
 * search options. load_program_state has to fill the settings and the store before the context,
 * which is made from both; the other two functions take the state as const.
 */
#include "ui/program_state.h"

#include <algorithm>

#include "app/error_log.h"
#include "keystore/keystore.h"

namespace tarvel {

std::shared_ptr<ProgramState> load_program_state(std::shared_ptr<KeyStore> store) {
    auto state = std::make_shared<ProgramState>();
    state->settings = load_settings();
    state->store = store ? std::move(store) : std::make_shared<SystemKeyStore>();
    // The keys are read once, in the background: a search started before
    // they are here waits for them.
    state->context = make_search_context(state->settings, *state->store);
    return state;
}

SaveOutcome save_program_settings(const ProgramState& state) {
    SaveOutcome saved = save_settings(state.settings);
    log_save_outcome(saved);
    return saved;
}

SearchOptions stored_search_options(const ProgramState& state) {
    SearchOptions options;
    options.translation.engine = state.settings.engine;
    if (std::optional<RememberedKeys> keys = state.context.keys->get()) {
        options.translation.google_key = keys->google;
        options.translation.deepl_key = keys->deepl;
    }
    options.view.translate_examples = state.settings.translate_examples;
    options.view.show_original = state.settings.show_original;
    options.view.show_ipa = state.settings.show_ipa;
    // Clamped as a long long before the narrowing to int, so a huge stored number cannot wrap: -3
    // becomes 0, and a number above MAX_EXAMPLES_LIMIT becomes that limit.
    options.view.max_examples =
        static_cast<int>(std::clamp<long long>(state.settings.max_examples, 0, MAX_EXAMPLES_LIMIT));
    return options;
}

}  // namespace tarvel
