// The Content-Security-Policy the app scheme serves with every response: the page
// runs its own scripts (the inline ones by their hashes), styles, images, a worker
// and fetches from its own origin, plus the blob: and data: URLs that PDF.js and
// epub.js make; nothing else loads, no frame exists and no request leaves the app.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorin {

// The text of every inline <script> element (one without a src attribute) of an
// HTML document, in document order, exactly as a hash of it must be taken.
std::vector<std::string> inlineScripts(std::string_view html);

// The policy, given the inline scripts' hashes as CSP source expressions
// ("'sha256-…'").
std::string contentSecurityPolicy(const std::vector<std::string>& scriptHashes);

}  // namespace quorin
