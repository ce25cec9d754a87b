#pragma once
// The text of the CDDB protocol, below HTTP: the command bodies the
// client sends, the '+' form of their hello, the check that keeps a chosen
// text from ending a line, the numbers at the start of a status, and the CR LF
// lines a reply is made of.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "automation/bstring.h"
#include "cddb/disc_id.h"

namespace quor {

// --- Commands ---------------------------------------------------------------
//
// Each is built whole, however long the hello values or the client's category
// and disc ID are: a body never stops at a fixed size, and nothing is cut off
// it. The server decides what it makes of an overlong one.
//
// The server splits the form at '&', decodes each value ('+' and %XX), and
// only then splits the command and the hello into words at spaces. So every
// word goes out percent-encoded (all but letters, figures and "-._~"), and
// the words are joined with '+': no value can add or drop a word or a field.

// The protocol level asked for: 6, names in UTF-8.
inline constexpr int kProtocolLevel = 6;

// The four words of the hello: user and host from the e-mail setting, client
// name and version from the client-name setting.
struct HelloWords {
  std::string user, host, client, version;
};

// The hello of an e-mail setting and a client-name setting, or nothing when
// they cannot be sent soundly: either is empty (after trimming blanks), or
// the e-mail's user or host part is. The e-mail splits at its last '@'; one
// without '@' is a user on "localhost". The client name splits at its last
// space into name and version (one word gets the version "unknown"); a space
// left inside the name goes as '_', as the server itself turns quoted spaces
// into '_'.
std::optional<HelloWords> HelloFrom(std::string_view userEmail, std::string_view clientName);

// Percent-encoding of one word: letters, figures and "-._~" as they are,
// every other byte as %XX.
std::string PercentEncode(std::string_view word);

// "cmd=cddb+query+" disc ID (%08x), track count, each frame offset, the
// disc's playing length in seconds (lead-out / 75), then "&hello=" user "+"
// host "+" client "+" version "&proto=6".
std::string BuildQueryCommand(const DiscIdInfo& info, const HelloWords& hello);

// "cmd=cddb+read+" category "+" disc ID, each percent-encoded, then the same
// hello part.
std::string BuildReadCommand(std::string_view category, std::string_view discId, const HelloWords& hello);

// --- The '+' form ------------------------------------------------------------
//
// The plain '+' replacement of at signs and spaces. It cannot keep a value
// from adding or dropping a word (a '+' or '&' in the value goes out as it
// stands), so the commands above do not use it.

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

// --- Reply text -------------------------------------------------------------

// A name from a reply as an automation string. At protocol level 6 the server
// sends UTF-8; a text that is not valid UTF-8 comes from a server that speaks
// an older level, in Latin-1 or its Windows superset, and is read as
// Windows-1252.
BString DecodeReplyText(std::string_view text);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace quor
