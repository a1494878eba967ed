// say: words spoken with their dictionary stress, or written to a WAV file.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/common.h"
#include "speech/synthesizer.h"
#include "text/phonetics.h"
#include "text/unicode.h"
#include "text/word.h"

namespace tarvel::cli {

namespace detail {

const char SAY_HELP[] =
    "usage: tarvel-ja-cli say WORD... [options]\n"
    "\n"
    "Speaks the words through espeak-ng, each with its stress as the dictionary gives it.\n"
    "Write the stress mark (U+0301) after the stressed vowel, or let the tool find it:\n"
    "a word without one is looked up on the dictionary site, and its headword's stress,\n"
    "or that of the same form in its word-form table, is used. A word whose stress\n"
    "stays unknown is spoken without one, and named on standard error.\n"
    "\n"
    "Options:\n"
    "  -o FILE.wav         write the sound to FILE.wav (16-bit PCM, mono) instead of playing it\n"
    "  --ipa               print the transcription only\n"
    "  --strict            exit 1 when a word's stress is unknown\n"
    "  -h, --help          show this help\n";

// Collects the words and options for run_say. Words and options may be mixed, and the order of the
// words is kept, since they are later spoken as one phrase.
int say_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    SayOptions o;
    std::string error;
    while (!r.done()) {
        if (r.is_help()) return show_help(SAY_HELP);
        if (r.is_option("-o")) {
            // value_of moves the reader past the option and its value, which is why this branch
            // has no step of its own.
            auto v = r.value_of("-o", error);
            if (!v) return usage_error(error);
            o.output = *v;
        } else if (r.current() == "--ipa") {
            o.ipa_only = true;
            ++r.i;
        } else if (r.current() == "--strict") {
            o.strict = true;
            ++r.i;
        } else if (r.current().starts_with("-") && r.current() != "-") {
            return usage_error("unknown option " + r.current());
        } else {
            o.words.push_back(r.current());
            ++r.i;
        }
    }
    if (o.words.empty()) return usage_error("say needs a word");
    return run_say(o);
}

}  // namespace detail

namespace {

// A word whose stress its spelling already gives: a mark, or one vowel.
bool stress_written(const std::string& word) { return text::transcribe(word).stress_known; }

// The spelling with stress of `word` on its page: the headword's when the
// word is the headword, else the same form's in a word-form table.
std::optional<std::string> stressed_on_page(const std::string& word, const LookupResult& page) {
    // Both sides of each comparison go through lookup_key, so the typed word is matched by key and
    // not by its exact spelling.
    const std::string key = text::lookup_key(word);
    for (const Article& article : page.articles) {
        // Returned without a check that it carries a stress. If it does not, all_stressed() names
        // the word later.
        if (text::lookup_key(article.head) == key) return article.head;
    }
    for (const Paradigm& paradigm : page.paradigms) {
        for (const auto& row : paradigm.rows) {
            for (const std::string& cell : row) {
                // A cell can hold several words. The spans index code points, so the cell is
                // decoded first and each slice is encoded again.
                const std::u32string text = text::decode(cell);
                for (text::WordSpan span : text::words_in(text)) {
                    const std::string form = text::encode(text.substr(span.begin, span.end - span.begin));
                    // A matching form without a known stress is passed over, and the search goes
                    // on to later cells. The first stressed match wins.
                    if (text::lookup_key(form) == key && stress_written(form)) return form;
                }
            }
        }
    }
    return std::nullopt;
}

// Each word as it is to be spoken; the words looked up in vain stay as typed.
std::vector<std::string> stressed_words(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    // Filled at the first word that needs a lookup and then reused. When every word gives its own
    // stress, no setup is made and no page is requested.
    std::optional<detail::UserSetup> setup;
    for (const std::string& word : words) {
        if (stress_written(word)) {
            out.push_back(word);
            continue;
        }
        if (!setup) setup = detail::user_setup();
        const LookupResult page = setup->context.services.client->lookup(text::strip(word));
        // One word goes out for each word in, in the same order, whether or not the page helped.
        out.push_back(stressed_on_page(word, page).value_or(word));
    }
    return out;
}

// Names the words spoken without stress; false when there was one.
bool all_stressed(const std::vector<std::string>& words) {
    // The loop does not stop at the first failure, so every word without stress is named in one
    // run.
    bool all = true;
    for (const std::string& word : words) {
        if (stress_written(word)) continue;
        std::cerr << "tarvel-ja-cli: 強勢不明: " << word << "\n";
        all = false;
    }
    return all;
}

// Joins with single spaces and none at the ends: two words a and b give "a b".
std::string phrase_of(const std::vector<std::string>& words) {
    std::string phrase;
    for (const std::string& word : words) phrase += (phrase.empty() ? "" : " ") + word;
    return phrase;
}

}  // namespace

// Looks up missing stresses, warns about those still unknown, then transcribes the whole phrase at
// once. The transcription feeds each of the three outputs: printed, written or played.
int run_say(const SayOptions& o) {
    try {
        const std::vector<std::string> words = stressed_words(o.words);
        const bool stressed = all_stressed(words);
        const text::Transcription transcription = text::transcribe(phrase_of(words));
        // Reached when the arguments held nothing that can be pronounced. Checked before any
        // output, so no file is written for it.
        if (transcription.phonemes.empty()) return detail::usage_error("say needs a Ukrainian word");
        // Takes precedence over -o: with both given, the transcription is printed and no file is
        // written.
        if (o.ipa_only) {
            if (!detail::write_out(text::ipa(transcription) + "\n")) return EXIT_OTHER;
        } else if (o.output) {
            speech::write_wav(speech::Synthesizer::synthesize(text::espeak_mnemonics(transcription)), *o.output);
        } else {
            speech::Synthesizer::play(text::espeak_mnemonics(transcription));
        }
        // Strictness changes only the exit code. The output has already been produced by then.
        return o.strict && !stressed ? EXIT_NOT_FOUND : EXIT_FOUND;
    } catch (const speech::SpeechError& e) {
        // A failure of the sound gets its own message and is not tested for being a network
        // failure, unlike the errors below.
        std::cerr << "tarvel-ja-cli: 音声を出力できません: " << e.what() << "\n";
        return EXIT_OTHER;
    } catch (const std::exception& e) {
        std::cerr << "tarvel-ja-cli: " << e.what() << "\n";
        return is_network_failure(classify_failure(e)) ? EXIT_NETWORK : EXIT_OTHER;
    }
}

}  // namespace tarvel::cli
