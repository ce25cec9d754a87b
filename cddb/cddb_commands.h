#pragma once
// The CDDB command texts (protocol level 3) that travel as the request body.
//
// Each is built whole, however long the hello values or the client's category
// and disc ID are: a body never stops at a fixed size, and nothing is cut off
// it. The server decides what it makes of an overlong one.
#include <string>
#include <string_view>

#include "cddb/disc_id.h"

namespace quor {

// "cmd=cddb+query+" disc ID (%08x), track count, each frame offset, the total
// seconds, then "&hello=" user "+" client "&proto=3". The hello values go out
// in '+' form: PlusEncodeTail runs over the part from the total seconds on.
std::string BuildQueryCommand(const DiscIdInfo& info, std::string_view userEmail, std::string_view clientName);

// "cmd=cddb+read+" category "+" disc ID, then the same hello part, from its
// "&" on in '+' form. Category and disc ID are sent as they are.
std::string BuildReadCommand(std::string_view category, std::string_view discId, std::string_view userEmail,
                             std::string_view clientName);

}  // namespace quor
