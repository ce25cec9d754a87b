#pragma once
// The text of the CDDB protocol (level 3), below HTTP: the command bodies the
// client sends, the '+' form of their hello, the check that keeps a chosen
// text from ending a line, the numbers at the start of a status, and the CR LF
// lines a reply is made of.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cddb/disc_id.h"

namespace quor {

// --- Commands ---------------------------------------------------------------
//
// Each is built whole, however long the hello values or the client's category
// and disc ID are: a body never stops at a fixed size, and nothing is cut off
// it. The server decides what it makes of an overlong one.

// "cmd=cddb+query+" disc ID (%08x), track count, each frame offset, the total
// seconds, then "&hello=" user "+" client "&proto=3". The hello values go out
// in '+' form: PlusEncodeTail runs over the part from the total seconds on.
std::string BuildQueryCommand(const DiscIdInfo& info, std::string_view userEmail, std::string_view clientName);

// "cmd=cddb+read+" category "+" disc ID, then the same hello part, from its
// "&" on in '+' form. Category and disc ID are sent as they are.
std::string BuildReadCommand(std::string_view category, std::string_view discId, std::string_view userEmail,
                             std::string_view clientName);

// --- The '+' form of the hello ----------------------------------------------
//
// The protocol separates the hello's words with '+', so an at sign or a space
// inside a value becomes '+' as well (user@host and "Harmovex v7.4" go out as
// user+host and Harmovex+v7.4).

// Every '@' and ' ' of the string, the first character included, becomes '+'.
void PlusEncodeString(std::string& text);

// The text runs to its first NUL or to the end of the span. From its second
// character on, every '@' and ' ' becomes '+'; the first character is never
// changed. An empty text is left alone.
void PlusEncodeTail(std::span<char> text);

// --- Control characters -----------------------------------------------------
//
// Texts that travel in a request line or a header as they stand: a control
// character there (CR and LF above all) would end the line and let whoever
// chose the text write header lines or further lines of their own.

// True when the text holds a C0 control character (NUL, CR, LF, tab and the
// rest below 20h) or DEL.
bool HoldsControlCharacter(std::string_view text);

// --- Decimal text -----------------------------------------------------------
//
// Numbers at the start of a protocol text, read as the C library's atoi reads
// them, without its undefined overflow.

// Optional leading white space and sign, then decimal figures up to the first
// other character; 0 when the text does not start with a number. A value
// beyond the 32-bit range stops at its limit.
std::int32_t ReadLeadingDecimal(std::string_view text);

// --- Reply lines ------------------------------------------------------------
//
// The protocol ends every line in CR LF; a last fragment without one is not a
// line.

// Takes the reply's first line, CR LF included, off its front. When the reply
// holds no CR LF it is emptied and no line is given.
std::optional<std::string> ReadReplyLine(std::string& reply);

// Removes the final CR LF of a line from ReadReplyLine; a line that holds
// only CR LF becomes empty. Any other text is left as it stands.
void TrimLineEnd(std::string& line);

}  // namespace quor
