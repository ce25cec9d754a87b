/*
 * Turns a RegistryTree into registry export text and back. Writing checks each path, name and
 * string first and gives up on the whole text if one does not fit. Reading splits the text into
 * lines and walks them with one current key, to which the value lines that follow belong. The
 * first bad line stops the walk, and its index becomes the line number given to the caller.
 */
#include "platform/reg_text.h"

#include <vector>

namespace quor::platform {
namespace {

bool Printable(std::string_view text) {
  for (const char c : text) {
    // The cast matters where char is signed: UTF-8 bytes of 80h and above would otherwise be
    // negative and be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// Reads a quoted string at the start of `line`; on success `line` is left
// after the closing quote.
std::optional<std::string> ReadQuoted(std::string_view& line) {
  if (line.empty() || line.front() != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\') {
      if (++i == line.size()) return std::nullopt;
      text += line[i];
    } else if (c == '"') {
      line.remove_prefix(i + 1);
      return text;
    } else {
      text += c;
    }
  }
  return std::nullopt;
}

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\r\nb\n" gives a and b.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::optional<std::string> FormatRegText(const RegistryTree& tree) {
  std::string out(kRegTextHeader);
  out += "\n";
  for (const std::string& path : tree.Keys()) {
    if (!Printable(path) || path.find(']') != std::string::npos) return std::nullopt;
    out += "\n[";
    out += kClassesRoot;
    out += '\\';
    out += path;
    out += "]\n";
    for (const RegistryTree::Value& value : tree.Values(path)) {
      if (!Printable(value.name) || !Printable(value.data)) return std::nullopt;
      if (value.name.empty()) {
        // The nameless value is written as a bare @, which Parse reads back as an empty name.
        out += '@';
      } else {
        AppendQuoted(out, value.name);
      }
      out += '=';
      AppendQuoted(out, value.data);
      out += '\n';
    }
  }
  return out;
}

namespace {

std::optional<RegistryTree> Parse(std::string_view text, std::size_t& i) {
  RegistryTree tree;
  const std::vector<std::string_view> lines = Lines(text);
  i = 0;
  while (i < lines.size() && lines[i].empty()) ++i;
  if (i == lines.size()) return tree;  // an empty file is an empty store
  if (lines[i] != kRegTextHeader) return std::nullopt;
  std::optional<std::string> key;
  for (++i; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return std::nullopt;
      std::string_view path = line.substr(1, line.size() - 2);
      if (path.substr(0, kClassesRoot.size()) != kClassesRoot) return std::nullopt;
      // [HKEY_CLASSES_ROOT\CLSID] leaves \CLSID here, then CLSID once the separator is dropped;
      // HKEY_CLASSES_ROOTX leaves X and is refused.
      path.remove_prefix(kClassesRoot.size());
      if (path.empty()) {
        key.reset();  // the root itself holds nothing of ours
        continue;
      }
      if (path.front() != '\\' || path.size() == 1) return std::nullopt;
      path.remove_prefix(1);
      key = std::string(path);
      tree.CreateKey(*key);
      continue;
    }
    // A value needs a key section before it; one that follows the bare root is refused as well.
    if (!key) return std::nullopt;
    std::string name;
    if (line.front() == '@') {
      line.remove_prefix(1);
    } else {
      auto quoted = ReadQuoted(line);
      if (!quoted) return std::nullopt;
      name = std::move(*quoted);
    }
    if (line.empty() || line.front() != '=') return std::nullopt;
    line.remove_prefix(1);
    auto data = ReadQuoted(line);
    // Nothing may follow the closing quote, not even a space.
    if (!data || !line.empty()) return std::nullopt;
    tree.SetValue(*key, name, *data);
  }
  return tree;
}

}  // namespace

std::optional<RegistryTree> ParseRegText(std::string_view text, std::size_t* badLine) {
  std::size_t line = 0;
  auto tree = Parse(text, line);
  if (!tree && badLine) *badLine = line + 1;
  return tree;
}

}  // namespace quor::platform
