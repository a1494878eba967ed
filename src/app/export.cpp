#include "app/export.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "text/cancel.h"

#include "text/files.h"
#include "text/unicode.h"

namespace tarvel {

namespace {

// Marks the word a note came from and which of its notes it is, invisible
// in Anki's card and editor.
constexpr std::string_view MARK_OPEN = "<!-- tarvel-ja:";
constexpr std::string_view MARK_CLOSE = " -->";

// What identifies a file of this program: what follows may name another
// deck or note type.
std::string fixed_header(ExportFormat format) {
    std::string columns;
    const char separator = format == ExportFormat::Anki ? '\t' : ',';
    for (std::string_view name : NOTE_FIELD_NAMES) columns += std::string(name) + separator;
    if (format == ExportFormat::Csv) return columns + "Tags\r\n";
    return "#separator:tab\n#html:true\n#columns:" + columns + "tags\n";
}

// A name on a header line of its own.
std::string one_line(std::string_view text) {
    std::string out(text);
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return out;
}

std::string unhtml(std::string_view text) {
    static const std::pair<std::string_view, char> refs[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#9;", '\t'}, {"&#45;", '-'}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool matched = false;
        for (const auto& [ref, c] : refs) {
            if (text.substr(i, ref.size()) == ref) {
                out += c;
                i += ref.size();
                matched = true;
                break;
            }
        }
        if (!matched) out += text[i++];
    }
    return out;
}

// The word and the note's place among the word's notes inside an HTML
// comment, which no "--" may break.
std::string word_mark(std::string_view word, std::size_t index, std::size_t count) {
    std::string escaped;
    for (char c : html_text(word)) {
        if (c == '-' && !escaped.empty() && escaped.back() == '-') {
            escaped += "&#45;";
        } else {
            escaped += c;
        }
    }
    if (!escaped.empty() && escaped.back() == '-') escaped.replace(escaped.size() - 1, 1, "&#45;");
    return std::string(MARK_OPEN) + escaped + " " + std::to_string(index) + "/" + std::to_string(count) +
           std::string(MARK_CLOSE);
}

struct Mark {
    std::string word;
    std::size_t index = 0;
    std::size_t count = 0;
};

// The mark of a note's line, when it has a whole one.
std::optional<Mark> mark_of(std::string_view line) {
    const std::size_t open = line.rfind(MARK_OPEN);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t at = open + MARK_OPEN.size();
    const std::size_t close = line.find(MARK_CLOSE, at);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view inner = line.substr(at, close - at);
    const std::size_t space = inner.rfind(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view place = inner.substr(space + 1);
    const std::size_t slash = place.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    Mark mark{unhtml(inner.substr(0, space)), 0, 0};
    auto number = [](std::string_view digits, std::size_t& out) {
        if (digits.empty() || digits.size() > 6) return false;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + static_cast<std::size_t>(c - '0');
        }
        return true;
    };
    if (!number(place.substr(0, slash), mark.index) || !number(place.substr(slash + 1), mark.count) ||
        mark.index == 0 || mark.index > mark.count) {
        return std::nullopt;
    }
    return mark;
}

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Lines of the output, as a file written by export_line holds them.
std::vector<std::string_view> lines_of(std::string_view content) {
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        std::size_t end = content.find('\n');
        lines.push_back(content.substr(0, end));
        if (end == std::string_view::npos) break;
        content.remove_prefix(end + 1);
    }
    return lines;
}

// The words all of whose notes stand on whole lines of `content`, in the
// order they first appear.
std::vector<std::string> finished_words(std::string_view content) {
    // A last line without its line feed was cut short.
    if (!content.empty() && content.back() != '\n') content = content.substr(0, content.rfind('\n') + 1);
    std::vector<std::string> order;
    std::map<std::string, std::pair<std::size_t, std::set<std::size_t>>> seen;  // word: count, indexes
    for (std::string_view line : lines_of(content)) {
        std::optional<Mark> mark = mark_of(line);
        if (!mark) continue;
        auto [it, fresh] = seen.try_emplace(mark->word, mark->count, std::set<std::size_t>{});
        if (fresh) order.push_back(mark->word);
        // A word searched again may have a different number of notes: the latest line says.
        if (it->second.first != mark->count) it->second = {mark->count, {}};
        it->second.second.insert(mark->index);
    }
    std::vector<std::string> done;
    for (const std::string& word : order) {
        const auto& [count, indexes] = seen.at(word);
        if (indexes.size() == count) done.push_back(word);
    }
    return done;
}

// `content` without the lines of words cut short: a line without its line
// feed, and every line of a word some of whose notes are missing.
std::string without_unfinished(std::string_view content, const std::set<std::string>& finished) {
    if (!content.empty() && content.back() != '\n') content = content.substr(0, content.rfind('\n') + 1);
    std::string kept;
    kept.reserve(content.size());
    for (std::string_view line : lines_of(content)) {
        std::optional<Mark> mark = mark_of(line);
        if (mark && !finished.count(mark->word)) continue;
        kept += line;
        kept += '\n';
    }
    return kept;
}

using Steady = std::chrono::steady_clock;

// The notes of each word appended to the output, one write per word, their
// sounds written into the media folder first.
class FileSink : public NoteSink {
public:
    FileSink(std::string output, ExportFormat format, std::set<std::string> done, Voice voice)
        : output_(std::move(output)), format_(format), done_(std::move(done)), voice_(std::move(voice)) {}
    bool has(const std::string& word) override { return done_.count(word) > 0; }
    void take(const std::string& word, const std::vector<Note>& notes) override {
        (void)word;
        std::string lines;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            Note note = notes[i];
            write_sound(note);
            lines += export_line(note, format_, i + 1, notes.size());
        }
        // One write per word, so that a word is in the file whole or not at all.
        append_to_file(output_, lines);
    }
    std::size_t sounds() const { return sounds_; }
    const std::string& unvoiced() const { return unvoiced_; }

private:
    // The note's WAV in the media folder; without it, the note loses its sound.
    void write_sound(Note& note) {
        if (note.sound_file.empty()) return;
        if (!voice_) {
            drop_sound(note);
            return;
        }
        std::string wav;
        try {
            wav = voice_(note.phonemes);
        } catch (const Error& e) {
            if (unvoiced_.empty()) unvoiced_ = e.what();
            drop_sound(note);
            return;
        }
        const std::string folder = media_path(output_);
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) throw FileError("create", folder, ec.value());
        if (!file_stamp(folder + "/README.txt")) replace_file(folder + "/README.txt", std::string(MEDIA_README) + "\n");
        replace_file(folder + "/" + note.sound_file, wav);
        ++sounds_;
    }

    std::string output_;
    ExportFormat format_;
    std::set<std::string> done_;
    Voice voice_;
    std::size_t sounds_ = 0;
    std::string unvoiced_;
};

}  // namespace

std::string not_found_path(const std::string& output) { return output + ".notfound.txt"; }

std::string media_path(const std::string& output) { return output + ".media"; }

const char* const MEDIA_README =
    "これらの WAV ファイルを Anki の collection.media フォルダにコピーしてください"
    "（Anki のテキスト読み込みは音声を取り込みません）。";

std::vector<std::string> word_list(std::string_view text) {
    std::vector<std::string> words;
    std::set<std::string> seen;
    for (std::string_view line : lines_of(text)) {
        std::string word = text::strip(line);
        if (word.empty() || !seen.insert(word).second) continue;
        words.push_back(std::move(word));
    }
    return words;
}

std::string export_header(ExportFormat format, const ExportOptions& options) {
    if (format == ExportFormat::Csv) return fixed_header(format);
    return fixed_header(format) + "#notetype:" + one_line(options.note_type) + "\n#deck:" + one_line(options.deck) +
           "\n#tags column:" + std::to_string(NOTE_FIELD_COUNT + 1) + "\n";
}

std::string export_line(const Note& note, ExportFormat format, std::size_t index, std::size_t count) {
    std::string tags;
    for (const std::string& tag : note.tags) {
        if (!tags.empty()) tags += ' ';
        // A tag is one word to Anki.
        std::string t = tag;
        std::replace_if(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; }, '_');
        tags += t;
    }
    std::string line;
    for (std::size_t i = 0; i < NOTE_FIELD_COUNT; ++i) {
        std::string field = note.fields[i];
        if (i == static_cast<std::size_t>(NoteField::Source)) field += word_mark(note.word, index, count);
        line += format == ExportFormat::Anki ? field + "\t" : csv_field(field) + ",";
    }
    if (format == ExportFormat::Anki) return line + html_text(tags) + "\n";
    return line + csv_field(tags) + "\r\n";
}

std::vector<std::string> exported_words(std::string_view content) { return finished_words(content); }

ExportReport export_notes(const std::vector<std::string>& words, NoteSink& sink, const ExportOptions& options,
                          const SearchServices& services, const ExportProgressFn& progress,
                          const std::stop_token& cancel, const std::stop_token& abort) {
    // The pause between two words ends with either.
    std::stop_source either;
    std::stop_callback cancelled(cancel, [&either] { either.request_stop(); });
    std::stop_callback aborted(abort, [&either] { either.request_stop(); });
    ExportReport report;
    std::vector<bool> had;
    had.reserve(words.size());
    for (const std::string& word : words) had.push_back(sink.has(word));

    SearchOptions search_options = options.search;
    search_options.not_found_hint = NotFoundHint::None;
    // Making cards is not looking words up: the history keeps its counts,
    // while the pages are kept for reading offline and for a later run.
    search_options.record = false;
    search_options.view = note_view();

    ExportProgress state;
    state.total = words.size();
    auto tell = [&] {
        if (progress) progress(state);
    };

    const auto started = Steady::now();
    std::size_t searched = 0;
    std::optional<Steady::time_point> last_request;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (had[i]) {
            ++report.skipped;
            ++state.done;
            continue;
        }
        try {
            if (last_request) {
                sleep_unless_stopped(*last_request + options.interval - Steady::now(), either.get_token());
            }
            throw_if_stopped(either.get_token());
        } catch (const Cancelled&) {
            report.cancelled = true;
            break;
        }
        state.word = word;
        tell();

        last_request = Steady::now();
        SearchResult result;
        try {
            result = tarvel::search(word, search_options, services, {}, abort);
        } catch (const Cancelled&) {
            report.cancelled = true;
            break;
        }
        ++searched;
        if (result.outcome == SearchOutcome::Found) {
            std::vector<Note> notes = notes_of(result, word);
            if (auto context = options.contexts.find(word); context != options.contexts.end()) {
                for (Note& note : notes) note[NoteField::Context] = context->second;
            }
            sink.take(word, notes);
            report.notes += notes.size();
            ++report.words;
        } else {
            report.not_found.push_back(word);
        }
        ++state.done;

        // The pace so far, never faster than the interval allows.
        const auto left = std::count(had.begin() + static_cast<std::ptrdiff_t>(i) + 1, had.end(), false);
        auto per_word = std::max<Steady::duration>((Steady::now() - started) / static_cast<long>(searched),
                                                   options.interval);
        state.remaining = std::chrono::duration_cast<std::chrono::seconds>(per_word * static_cast<long>(left));
    }
    if (either.stop_requested() && state.done < state.total) report.cancelled = true;
    state.word.clear();
    tell();
    return report;
}

ExportReport export_words(const std::vector<std::string>& words, const std::string& output,
                          const ExportOptions& options, const SearchServices& services,
                          const ExportProgressFn& progress, const std::stop_token& cancel,
                          const std::stop_token& abort) {
    std::string content;
    if (auto existing = read_regular_file(output)) content = std::move(existing->data);
    if (content.empty()) {
        append_to_file(output, export_header(options.format, options));
    } else {
        if (!content.starts_with(fixed_header(options.format))) {
            throw ExportError(output + " is not a " +
                              (options.format == ExportFormat::Anki ? "tab-separated flashcard" : "CSV flashcard") +
                              " file of this program");
        }
        // A run stopped in the middle of a word leaves that word out whole:
        // it is searched and written again.
        const std::vector<std::string> finished = finished_words(content);
        std::string kept = without_unfinished(content, {finished.begin(), finished.end()});
        if (kept != content) {
            replace_file(output, kept);
            content = std::move(kept);
        }
    }
    const std::vector<std::string> done_words = finished_words(content);
    FileSink sink(output, options.format, {done_words.begin(), done_words.end()}, options.voice);
    ExportReport report = export_notes(words, sink, options, services, progress, cancel, abort);
    report.sounds = sink.sounds();
    report.unvoiced = sink.unvoiced();

    const std::string side = not_found_path(output);
    if (!report.not_found.empty()) {
        std::string list;
        for (const std::string& w : report.not_found) list += w + "\n";
        replace_file(side, list);
    } else if (!report.cancelled && file_stamp(side)) {
        replace_file(side, "");
    }
    return report;
}

}  // namespace tarvel
