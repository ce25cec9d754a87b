#pragma once
// Lines of a CDDB reply. The protocol ends every line in CR LF; a last
// fragment without one is not a line.
#include <optional>
#include <string>

namespace quor {

// Takes the reply's first line, CR LF included, off its front. When the reply
// holds no CR LF it is emptied and no line is given.
std::optional<std::string> ReadReplyLine(std::string& reply);

// Removes the final CR LF of a line from ReadReplyLine; a line that holds
// only CR LF becomes empty. Any other text is left as it stands.
void TrimLineEnd(std::string& line);

}  // namespace quor
