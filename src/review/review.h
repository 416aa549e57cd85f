#pragma once
// Review links: the page a client opens without an account, its data, and the page shown for
// a link that no longer works. The link token is the only key.
#include <string>
#include <string_view>

#include "json/value.h"
#include "model/records.h"

namespace review {

// The review page template with its {{TITLE}}, {{LABEL}} and {{TOKEN}} markers.
std::string_view REVIEW_PAGE_HTML();
// The fixed page for an unknown or revoked link.
std::string_view REVIEW_GONE_HTML();

// The review page for a live link: the file name and the link label escaped for HTML, the
// token escaped for the script string it stands in (a token made by the system is an id and
// comes out as it is).
std::string page(const model::File& file, const model::ShareLink& link, std::string_view token);

// The gone page.
std::string not_found();

// {artboards, can_comment, comments (open ones only), file, label, version}.
json::Value data(const model::File& file, const model::ShareLink& link);

// The text escaped for a double-quoted JavaScript string inside a script element.
std::string escape_script_string(std::string_view text);

}  // namespace review
