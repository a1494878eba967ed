#pragma once
// The base of every failure the program raises. It records the call chain at
// the throw site so that the error log can show where a failure came from.
#include <memory>
#include <stdexcept>
#include <string>

namespace tarvel {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    // The call chain captured when the error was made, one frame a line.
    std::string trace() const;

private:
    std::shared_ptr<const void> trace_;
};

// The call chain of the current point, one frame a line.
std::string current_trace();

// The dynamic type name of an exception, demangled and without namespaces.
std::string short_type_name(const std::exception& e);

}  // namespace tarvel
