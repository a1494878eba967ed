/*
 * Records raw stack frames when an Error is constructed and turns them into text only when trace()
 * is called, so an unlogged failure skips the symbol lookup. current_trace() uses the same
 * formatter on the spot.
 */
#include "text/error.h"

#include <cxxabi.h>

#include <boost/stacktrace.hpp>
#include <cstdlib>
#include <typeinfo>
#include <vector>

#include "text/trace.h"

namespace tarvel {

namespace {

std::string format_trace(const boost::stacktrace::stacktrace& st) {
    std::vector<const void*> addresses;
    for (const auto& frame : st) addresses.push_back(frame.address());
    std::string out;
    std::size_t n = 0;
    for (const std::string& line : detail::describe_frames(addresses)) {
        out += ' ' + std::to_string(n++) + "# " + line + '\n';
    }
    return out;
}

}  // namespace

// The pointer is typed as void to keep Boost out of the header; trace() must cast back to exactly
// this type. Copies of the exception share one trace.
Error::Error(const std::string& message)
    : std::runtime_error(message),
      trace_(std::make_shared<const boost::stacktrace::stacktrace>()) {}

std::string Error::trace() const {
    return format_trace(*static_cast<const boost::stacktrace::stacktrace*>(trace_.get()));
}

std::string current_trace() { return format_trace(boost::stacktrace::stacktrace()); }

std::string short_type_name(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
    // Drop namespaces, but only outside template arguments.
    int depth = 0;
    // Start of the last unqualified part: "tarvel::Cancelled" gives 8, hence "Cancelled", while
    // "std::vector<a::B>" gives 5, hence "vector<a::B>".
    std::size_t cut = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '<') ++depth;
        else if (c == '>') --depth;
        else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') cut = i + 2;
    }
    return name.substr(cut);
}

}  // namespace tarvel
