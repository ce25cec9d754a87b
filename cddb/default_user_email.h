#pragma once
// The first word of the CDDB hello when the client names no user: an
// identifier in e-mail form built from who and where the server runs.
#include <string>

namespace quor {

// "user@host": the login name of the process's user and the machine's host
// name, each reduced to letters, figures, '.', '-' and '_' so that the hello
// stays one form field; "user" and "localhost" stand in for a name that is
// missing. The public server asks every user to send their own address,
// which a client sets with option 4.
std::string DefaultUserEmail();

}  // namespace quor
