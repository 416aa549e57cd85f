#pragma once
// The two full-window screens shown before the main window: the sign-in card and the
// connecting card. Both are one card centred in the window.
#include <functional>
#include <string>
#include <string_view>

namespace login {

// Draws the card and runs `body` inside it, 340 points wide.
void card(const std::function<void()>& body);

// The host part of a team-server address: the text after "://" (up to a next "://"), with
// every trailing "/" removed.
std::string host(std::string_view server);

// The sign-in form can be sent: the e-mail text as typed holds "@", the password is not empty
// and no job runs.
bool ready(std::string_view email, std::string_view password, bool busy);

// The connecting card's line: the connection is in trouble when the last check left a note or
// the sync reports "Reconnecting…".
std::string connecting_label(std::string_view note, std::string_view status, std::string_view server);

}  // namespace login
