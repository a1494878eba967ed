/*
 * Plays a small AnkiConnect over HTTP: one POST handler waits out any delay, records the request,
 * then sends either a canned body from `raw` or what handle() makes of the decks, note types and
 * notes in memory. The constructor sets up the route and the starting state; a test then calls
 * start(), gives url() to the program and looks at what was recorded or stored. Requests run on
 * the server's threads, so the handler and the reading methods take the same mutex. canAddNotes
 * and addNote share refusal(), so both judge a note by the same rules.
 */
#pragma once
// AnkiConnect as the tests play it on loopback: Anki's decks, note types and
// notes in memory, the actions the program uses, every request recorded;
// and, on demand, the hostile answers of another program in its place.
// Duplicates are judged as Anki judges them: on the note type's first
// field, within the deck.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/servers.h"

namespace tarvel::testing {

// The route's lambda holds `this`, so the object must stay where it was built and outlive the
// running server. The mutex member already rules out copying and moving it.
class FakeAnki {
public:
    using json = nlohmann::json;

    // `fields` is sorted by name, not in the note type's order; which field comes first is known
    // only from Model::fields.
    struct StoredNote {
        std::int64_t id = 0;
        std::string deck;
        std::string model;
        std::map<std::string, std::string> fields;
        std::vector<std::string> tags;
    };

    // The order of `fields` matters: the front one decides emptiness and duplicates in refusal(),
    // so a note type needs at least one. `templates` holds whatever JSON was last sent, by default
    // an array from createModel and an object from updateModelTemplates.
    struct Model {
        std::vector<std::string> fields;
        std::string css;
        json templates;
    };

    FakeAnki() {
        server.server.set_keep_alive_timeout(1);
        server.server.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
            // The wait comes before the lock, so a test can still read the records meanwhile. The
            // request is recorded only once the wait is over.
            if (delay.count() > 0) std::this_thread::sleep_for(delay);
            // With exceptions off, a body that is not JSON becomes a discarded value. It is still
            // recorded, and handle() refuses it because it is not an object.
            json request = json::parse(req.body, nullptr, false);
            json answer;
            {
                std::lock_guard lock(mutex);
                requests.push_back(request);
                const std::string action = request.is_object() ? request.value("action", "") : "";
                // An entry for the action itself wins over "*". The request has been recorded by
                // now, but handle() is passed over, so a canned answer leaves decks, note types
                // and notes as they were.
                auto own = raw.find(action);
                if (own == raw.end()) own = raw.find("*");
                if (own != raw.end()) {
                    res.set_content(own->second, "application/json");
                    return;
                }
                answer = handle(request);
            }
            res.set_content(answer.dump(), "application/json");
        });
        decks = {"Default"};
        // Front is the first field, so it is the one that must be filled and that duplicates are
        // judged on.
        models["Basic"] = {{"Front", "Back"}, "", json::array()};
    }

    void start() { server.start(); }
    // On the port of one that has gone: Anki started again.
    void start_on(int port) {
        test::bypass_proxies();
        // This binds the httplib server directly, so the port has to be noted by hand on the next
        // line. A port still in use ends in the exception.
        if (!server.server.bind_to_port("127.0.0.1", port)) throw std::runtime_error("cannot bind the port again");
        server.port = port;
        server.listen();
    }
    void stop() { server.stop(); }
    std::string url() const { return server.url("/"); }

    // The requests of one action, in order.
    std::vector<json> calls(const std::string& action) {
        std::lock_guard lock(mutex);
        std::vector<json> out;
        for (const json& r : requests) {
            if (r.is_object() && r.value("action", "") == action) out.push_back(r);
        }
        return out;
    }
    // Takes no lock of its own: calls() does, and locking a std::mutex twice on one thread is not
    // allowed.
    std::size_t count(const std::string& action) { return calls(action).size(); }
    std::vector<StoredNote> stored() {
        std::lock_guard lock(mutex);
        return notes;
    }
    // A request that is no object, or has no action, shows as "?", so the list keeps one entry per
    // request.
    std::vector<std::string> actions() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const json& r : requests) out.push_back(r.is_object() ? r.value("action", "?") : "?");
        return out;
    }
    // Only the record of requests is emptied; decks, note types, notes and media stay, so a test
    // can count afresh from this point.
    void forget_requests() {
        std::lock_guard lock(mutex);
        requests.clear();
    }

    test::Running<> server;
    std::mutex mutex;  // guards everything below
    std::vector<json> requests;
    std::vector<std::string> decks;
    std::map<std::string, Model> models;
    std::vector<StoredNote> notes;
    std::vector<std::string> browsed;  // guiBrowse queries
    std::map<std::string, std::string> media;  // files addNote's "audio" kept: name, bytes
    std::optional<std::string> key;    // the key Anki asks for, when set
    // The error every addNote answers with, when set.
    std::optional<std::string> add_error;
    std::chrono::milliseconds delay{0};
    // The body an action ("*": every action) answers with in place of its
    // answer: what any local program listening on Anki's port may send.
    std::map<std::string, std::string> raw;
    // createDeck and createModel find what they make made by another copy
    // of the program a moment before, as Anki says it.
    bool made_meanwhile = false;
    // Goes up by one for each note stored; a refused note uses up no id. The values do not fit in
    // 32 bits.
    std::int64_t next_id = 1700000000000;

private:
    // AnkiConnect's base64, read back.
    static std::string from_base64(const std::string& text) {
        static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::uint32_t chunk = 0;
        int bits = 0;
        for (char c : text) {
            const std::size_t at = digits.find(c);
            // Padding is not among the digits, so "=" ends the reading, as would any other foreign
            // character.
            if (at == std::string::npos) break;
            // Six bits come in per character and a byte goes out once eight are there. For "TQ==",
            // T is 19 and Q is 16: 19 * 64 + 16 = 1232 in 12 bits, shifted right by 4 gives 77,
            // "M"; the 4 bits left over are dropped.
            chunk = chunk << 6 | static_cast<std::uint32_t>(at);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out += static_cast<char>(chunk >> bits & 0xFF);
            }
        }
        return out;
    }

    // As AnkiConnect does: each file kept among the media, its "[sound:...]"
    // appended to the fields it names.
    void keep_audio(const json& note, StoredNote& stored) {
        for (const json& file : note.value("audio", json::array())) {
            const std::string name = file.value("filename", "");
            // A second file of the same name replaces the first one's bytes.
            media[name] = from_base64(file.value("data", ""));
            for (const json& field : file.value("fields", json::array())) {
                auto it = stored.fields.find(field.get<std::string>());
                // Field names the note does not carry are passed over, though the file is kept. A
                // tag put on the first field becomes part of the value that later notes are
                // compared with.
                if (it != stored.fields.end()) it->second += "[sound:" + name + "]";
            }
        }
    }

    // Both members are always there. An action with nothing to return has null in both, so `error`
    // alone tells success from refusal.
    static json reply(json result) { return {{"result", std::move(result)}, {"error", nullptr}}; }
    static json failure(const std::string& error) { return {{"result", nullptr}, {"error", error}}; }

    bool has_deck(const std::string& deck) const { return std::find(decks.begin(), decks.end(), deck) != decks.end(); }

    // Why Anki would not add `note`, or nothing.
    std::optional<std::string> refusal(const json& note) const {
        const std::string deck = note.value("deckName", "");
        const std::string model = note.value("modelName", "");
        if (!has_deck(deck)) return "deck was not found: " + deck;
        auto m = models.find(model);
        if (m == models.end()) return "model was not found: " + model;
        // Kept in a named value because items() refers to the json it is called on; a temporary
        // would be gone before the loop ran.
        const json fields = note.value("fields", json::object());
        for (const auto& [name, value] : fields.items()) {
            if (std::find(m->second.fields.begin(), m->second.fields.end(), name) == m->second.fields.end()) {
                return "field was not found in model " + model + ": " + name;
            }
        }
        const std::string& first = m->second.fields.front();
        const std::string value = fields.value(first, "");
        if (value.empty()) return std::string("cannot create note because it is empty");
        const json options = note.value("options", json::object());
        // allowDuplicate lifts only the duplicate check; the refusals above still apply.
        if (options.value("allowDuplicate", false)) return std::nullopt;
        for (const StoredNote& n : notes) {
            // The same value in another deck or note type is no duplicate. The count() guards
            // at(): after modelFieldAdd puts a new field in front, older notes have no value for
            // it.
            if (n.model == model && n.deck == deck && n.fields.count(first) && n.fields.at(first) == value) {
                return std::string("cannot create note because it is a duplicate");
            }
        }
        return std::nullopt;
    }

    // The terms of a query as the program writes them: "name:value" in
    // quotes, backslash escapes.
    static std::vector<std::pair<std::string, std::string>> terms(const std::string& query) {
        std::vector<std::pair<std::string, std::string>> out;
        for (std::size_t i = 0; i < query.size(); ++i) {
            if (query[i] != '"') continue;
            std::string term;
            for (++i; i < query.size() && query[i] != '"'; ++i) {
                // The backslash is dropped and the next character taken as it is, so an escaped
                // quote does not end the term.
                if (query[i] == '\\' && i + 1 < query.size()) ++i;
                term += query[i];
            }
            const std::size_t colon = term.find(':');
            out.emplace_back(term.substr(0, colon), colon == std::string::npos ? "" : term.substr(colon + 1));
        }
        return out;
    }

    // Runs with the mutex held by the route's handler, so it must not call the public readers,
    // which lock it again. Version and key are checked before any action, "version" included.
    json handle(const json& request) {
        if (!request.is_object() || request.value("version", 0) != 6) return failure("unsupported version");
        if (key && request.value("key", "") != *key) return failure("valid api key must be provided");
        const std::string action = request.value("action", "");
        const json params = request.value("params", json::object());
        if (action == "version") return reply(6);
        if (action == "deckNames") return reply(decks);
        if (action == "createDeck") {
            const std::string deck = params.value("deck", "");
            // The deck is stored even when made_meanwhile turns the answer into an error, so a
            // deckNames asked afterwards lists it.
            if (!has_deck(deck)) decks.push_back(deck);
            // AnkiConnect answers a deck that is there with its id, but a
            // later version may not.
            if (made_meanwhile) return failure("Deck name already exists");
            return reply(1);
        }
        if (action == "modelNames") {
            json names = json::array();
            for (const auto& [name, model] : models) names.push_back(name);
            return reply(names);
        }
        if (action == "modelFieldNames") {
            auto m = models.find(params.value("modelName", ""));
            if (m == models.end()) return failure("model was not found: " + params.value("modelName", ""));
            return reply(m->second.fields);
        }
        if (action == "createModel") {
            const std::string name = params.value("modelName", "");
            // Unlike createDeck, a name already there is refused and the stored note type is left
            // alone.
            if (models.count(name)) return failure("Model name already exists");
            models[name] = {params.value("inOrderFields", std::vector<std::string>{}), params.value("css", ""),
                            params.value("cardTemplates", json::array())};
            if (made_meanwhile) return failure("Model name already exists");
            return reply({{"name", name}});
        }
        if (action == "modelFieldAdd") {
            auto m = models.find(params.value("modelName", ""));
            if (m == models.end()) return failure("model was not found: " + params.value("modelName", ""));
            std::vector<std::string>& fields = m->second.fields;
            // Without an index the field goes last, and one past the end is brought back to it: 9
            // with two fields becomes 2. Notes already stored get no entry for the new field.
            const auto index = std::min<std::size_t>(params.value("index", fields.size()), fields.size());
            fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(index), params.value("fieldName", ""));
            return reply(nullptr);
        }
        if (action == "updateModelTemplates") {
            const json model = params.value("model", json::object());
            auto m = models.find(model.value("name", ""));
            if (m == models.end()) return failure("model was not found: " + model.value("name", ""));
            m->second.templates = model.value("templates", json::object());
            return reply(nullptr);
        }
        if (action == "canAddNotes") {
            json out = json::array();
            // Each note is judged against the stored ones only, so two equal new notes in one
            // request both get true.
            for (const json& note : params.value("notes", json::array())) out.push_back(!refusal(note).has_value());
            return reply(out);
        }
        if (action == "addNote") {
            // Comes before the note is looked at, so even a good note is refused and nothing is
            // stored.
            if (add_error) return failure(*add_error);
            const json note = params.value("note", json::object());
            if (auto why = refusal(note)) return failure(*why);
            StoredNote stored;
            stored.id = next_id++;
            stored.deck = note.value("deckName", "");
            stored.model = note.value("modelName", "");
            const json fields = note.value("fields", json::object());
            for (const auto& [name, value] : fields.items()) stored.fields[name] = value.get<std::string>();
            stored.tags = note.value("tags", std::vector<std::string>{});
            // The fields must be filled in by now, as keep_audio() appends only to those it finds.
            keep_audio(note, stored);
            notes.push_back(stored);
            return reply(stored.id);
        }
        if (action == "findNotes") {
            json ids = json::array();
            const auto wanted = terms(params.value("query", ""));
            for (const StoredNote& n : notes) {
                bool all = true;
                for (const auto& [name, value] : wanted) {
                    if (name == "deck") {
                        all = all && n.deck == value;
                    } else if (name == "note") {
                        all = all && n.model == value;
                    } else {
                        // Any other name is taken as a field, and values must match in full, with
                        // no wildcards. A note without that field does not match.
                        all = all && n.fields.count(name) && n.fields.at(name) == value;
                    }
                }
                // A query with no quoted term finds nothing, where an empty list of conditions
                // would otherwise match every note.
                if (all && !wanted.empty()) ids.push_back(n.id);
            }
            return reply(ids);
        }
        if (action == "guiBrowse") {
            browsed.push_back(params.value("query", ""));
            return reply(json::array());
        }
        return failure("unsupported action");
    }
};

}  // namespace tarvel::testing
