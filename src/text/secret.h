#pragma once
// Keeping secrets (API keys) out of texts that are shown or written down.
#include <string>
#include <vector>

namespace tarvel::text {

// Every occurrence of `secret` in `text`, as typed and URL- or form-encoded
// (either hex case), becomes "********". An empty secret masks nothing.
std::string mask_secret(std::string text, const std::string& secret);

// mask_secret for each of `secrets`.
std::string mask_secrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace tarvel::text
