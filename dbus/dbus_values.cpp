/*
 * Writes dispatch values into sd-bus messages and reads them back, in the shapes WireSignature
 * names. AppendDispatchValue and ReadDispatchValue pick a helper by parameter type; records and
 * variants are built from smaller helpers that all advance the same message, so fields must be
 * read in the order they were written. A failure travels up through QUOR_TRY as a negative errno,
 * and a message abandoned that way may still have open containers, which makes it unfit to send.
 * Drive references cross as object paths through the caller's ReferenceMapper. The WireSize
 * functions estimate sizes without touching a message.
 */
#include "dbus/dbus_values.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quor::dbus {
namespace {

// Returns from the enclosing function when an sd-bus step failed.
#define QUOR_TRY(expr)      \
  do {                      \
    const int r_ = (expr);  \
    if (r_ < 0) return r_;  \
  } while (false)

// D-Bus strings cannot hold a zero character, while a BString can. The text is cut at the first
// one, so "ab", zero, "cd" goes out as "ab".
std::string WireText(const BString& value) {
  std::u16string_view text = value.View();
  if (const auto zero = text.find(u'\0'); zero != std::u16string_view::npos) text = text.substr(0, zero);
  return Utf16ToUtf8(text);
}

// Goes through FromVariantBool so that the wire carries kTrue or kFalse and no other number.
int AppendBool(sd_bus_message* m, VARIANT_BOOL value) {
  const std::int16_t wire = FromVariantBool(value) ? kTrue : kFalse;
  return sd_bus_message_append_basic(m, 'n', &wire);
}

// Keeps the number as it arrived, without mapping it to kTrue or kFalse as AppendBool does.
int ReadBool(sd_bus_message* m, VARIANT_BOOL* value) {
  std::int16_t wire = 0;
  QUOR_TRY(sd_bus_message_read_basic(m, 'n', &wire));
  *value = wire;
  return 1;
}

// Expects one or two dimensions; AppendVariant has turned away other counts before calling.
int AppendByteVariant(sd_bus_message* m, const SafeArray& array) {
  const auto bytes = array.Bytes();
  if (array.Dimensions() == 1) {
    QUOR_TRY(sd_bus_message_open_container(m, 'v', "ay"));
    QUOR_TRY(sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size()));
    return sd_bus_message_close_container(m);
  }
  // Two dimensions: the first varies fastest in memory, so each index of the
  // second is one contiguous run of Count(0) bytes.
  const std::size_t run = array.Count(0);
  QUOR_TRY(sd_bus_message_open_container(m, 'v', "aay"));
  QUOR_TRY(sd_bus_message_open_container(m, 'a', "ay"));
  // With Count(0) = 4 and Count(1) = 3, the runs start at bytes 0, 4 and 8. Each becomes an inner
  // array with its own length, which is how the reader recovers the first dimension.
  for (std::size_t i = 0; i < array.Count(1); ++i)
    QUOR_TRY(sd_bus_message_append_array(m, 'y', bytes.data() + i * run, run));
  QUOR_TRY(sd_bus_message_close_container(m));
  return sd_bus_message_close_container(m);
}

int AppendNumberVariant(sd_bus_message* m, const SafeArray& array) {
  QUOR_TRY(sd_bus_message_open_container(m, 'v', "au"));
  QUOR_TRY(sd_bus_message_open_container(m, 'a', "u"));
  for (std::size_t i = 0; i < array.ElementCount(); ++i) {
    const std::uint32_t number = array.GetNumber(i);
    QUOR_TRY(sd_bus_message_append_basic(m, 'u', &number));
  }
  QUOR_TRY(sd_bus_message_close_container(m));
  return sd_bus_message_close_container(m);
}

// The span points into the message's own memory and is valid only while the message lives, so
// callers copy the bytes into a SafeArray before returning.
int ReadByteRun(sd_bus_message* m, std::span<const std::uint8_t>* run) {
  const void* data = nullptr;
  std::size_t size = 0;
  QUOR_TRY(sd_bus_message_read_array(m, 'y', &data, &size));
  *run = {static_cast<const std::uint8_t*>(data), size};
  return 1;
}

// `offset` is in bytes whatever the element type, and the array must already be large enough. The
// test for empty keeps a null pointer away from memcpy, which does not allow one even for a length
// of zero.
void CopyInto(SafeArray& array, std::size_t offset, std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) std::memcpy(array.Bytes().data() + offset, bytes.data(), bytes.size());
}

// Expects the message to be inside the variant already. The type word and the contents' signature
// must agree, or the answer is -EBADMSG; `value` is assigned only once the contents have been
// read.
int ReadVariantValue(sd_bus_message* m, std::uint16_t type, std::string_view contents, Variant* value) {
  if (contents == "ay") {
    std::span<const std::uint8_t> bytes;
    QUOR_TRY(ReadByteRun(m, &bytes));
    // An empty variant travels as an empty byte array. Only the type word tells it from a byte
    // vector of length zero, so any bytes here contradict that word.
    if (type == VT_EMPTY) {
      if (!bytes.empty()) return -EBADMSG;
      *value = Variant();
      return 1;
    }
    if (type != VT_ARRAY_UI1) return -EBADMSG;
    SafeArray array = SafeArray::CreateVector(VT_UI1, bytes.size());
    CopyInto(array, 0, bytes);
    *value = Variant::FromArray(std::move(array));
    return 1;
  }
  if (contents == "aay") {
    if (type != VT_ARRAY_UI1) return -EBADMSG;
    std::vector<std::span<const std::uint8_t>> runs;
    QUOR_TRY(sd_bus_message_enter_container(m, 'a', "ay"));
    for (;;) {
      // Passing false asks about the end of the current container, here the outer array, and not
      // of the whole message.
      const int more = sd_bus_message_at_end(m, false);
      QUOR_TRY(more);
      if (more > 0) break;
      std::span<const std::uint8_t> run;
      QUOR_TRY(ReadByteRun(m, &run));
      // The runs are about to be laid out at multiples of the first one's length, so a run of
      // another length would leave a gap or write past its place.
      if (!runs.empty() && run.size() != runs.front().size()) return -EBADMSG;
      runs.push_back(run);
    }
    QUOR_TRY(sd_bus_message_exit_container(m));
    const std::size_t runLength = runs.empty() ? 0 : runs.front().size();
    // The run length is the first dimension, mirroring AppendByteVariant: three runs of four bytes
    // give counts 4 and 3. With no runs both counts are 0.
    SafeArray array = SafeArray::Create(VT_UI1, {runLength, runs.size()});
    for (std::size_t i = 0; i < runs.size(); ++i) CopyInto(array, i * runLength, runs[i]);
    *value = Variant::FromArray(std::move(array));
    return 1;
  }
  if (contents == "au") {
    if (type != VT_ARRAY_UI4) return -EBADMSG;
    const void* data = nullptr;
    std::size_t size = 0;
    QUOR_TRY(sd_bus_message_read_array(m, 'u', &data, &size));
    // sd-bus reports the array's size in bytes, so 12 bytes make three elements; CopyInto then
    // takes the byte count, not the element count.
    SafeArray array = SafeArray::CreateVector(VT_UI4, size / 4);
    CopyInto(array, 0, {static_cast<const std::uint8_t*>(data), size});
    *value = Variant::FromArray(std::move(array));
    return 1;
  }
  return -EBADMSG;
}

}  // namespace

int AppendBString(sd_bus_message* m, const BString& value) {
  // The converted text needs a name because sd-bus is handed a bare pointer, which has to stay
  // valid until the append has copied it.
  const std::string text = WireText(value);
  return sd_bus_message_append_basic(m, 's', text.c_str());
}

// `text` belongs to the message; the conversion makes the value's own copy, so the BString may
// outlive the message.
int ReadBString(sd_bus_message* m, BString* value) {
  const char* text = nullptr;
  QUOR_TRY(sd_bus_message_read_basic(m, 's', &text));
  *value = BString(Utf8ToUtf16(text));
  return 1;
}

// The field order is the wire format: ReadQueryItem and the signature in WireSignature have to
// change along with it.
int AppendQueryItem(sd_bus_message* m, const CDDB_QueryItem& item) {
  QUOR_TRY(sd_bus_message_open_container(m, 'r', "ssssn"));
  QUOR_TRY(AppendBString(m, item.m_Category));
  QUOR_TRY(AppendBString(m, item.m_CDDBId));
  QUOR_TRY(AppendBString(m, item.m_Artist));
  QUOR_TRY(AppendBString(m, item.m_Title));
  QUOR_TRY(AppendBool(m, item.m_ExactMatch));
  return sd_bus_message_close_container(m);
}

// Fills the item field by field, so a failure midway leaves it partly overwritten.
// ReadDispatchValue reads into a local item for that reason and hands it on only when complete.
int ReadQueryItem(sd_bus_message* m, CDDB_QueryItem* item) {
  QUOR_TRY(sd_bus_message_enter_container(m, 'r', "ssssn"));
  QUOR_TRY(ReadBString(m, &item->m_Category));
  QUOR_TRY(ReadBString(m, &item->m_CDDBId));
  QUOR_TRY(ReadBString(m, &item->m_Artist));
  QUOR_TRY(ReadBString(m, &item->m_Title));
  QUOR_TRY(ReadBool(m, &item->m_ExactMatch));
  return sd_bus_message_exit_container(m);
}

// Five strings, the flag, then the port, in the same order as ReadSite. The port goes out as a
// 32-bit i, so m_Port must stay a 32-bit integer: sd-bus reads four bytes through the pointer.
int AppendSite(sd_bus_message* m, const CDDB_Site& site) {
  QUOR_TRY(sd_bus_message_open_container(m, 'r', "sssssni"));
  QUOR_TRY(AppendBString(m, site.m_Server));
  QUOR_TRY(AppendBString(m, site.m_CGI));
  QUOR_TRY(AppendBString(m, site.m_North));
  QUOR_TRY(AppendBString(m, site.m_South));
  QUOR_TRY(AppendBString(m, site.m_Location));
  QUOR_TRY(AppendBool(m, site.m_UsingHTTP));
  QUOR_TRY(sd_bus_message_append_basic(m, 'i', &site.m_Port));
  return sd_bus_message_close_container(m);
}

// As with ReadQueryItem, a failure can leave `site` partly filled.
int ReadSite(sd_bus_message* m, CDDB_Site* site) {
  QUOR_TRY(sd_bus_message_enter_container(m, 'r', "sssssni"));
  QUOR_TRY(ReadBString(m, &site->m_Server));
  QUOR_TRY(ReadBString(m, &site->m_CGI));
  QUOR_TRY(ReadBString(m, &site->m_North));
  QUOR_TRY(ReadBString(m, &site->m_South));
  QUOR_TRY(ReadBString(m, &site->m_Location));
  QUOR_TRY(ReadBool(m, &site->m_UsingHTTP));
  QUOR_TRY(sd_bus_message_read_basic(m, 'i', &site->m_Port));
  return sd_bus_message_exit_container(m);
}

// Writes the type word first and the data second, because the reader needs the word to interpret
// the data. Empty variants, byte arrays of one or two dimensions and one-dimensional UI4 arrays
// can be sent; the rest get -EINVAL.
int AppendVariant(sd_bus_message* m, const Variant& value) {
  const std::uint16_t type = value.Type();
  if (type == VT_EMPTY) {
    QUOR_TRY(sd_bus_message_open_container(m, 'r', "qv"));
    QUOR_TRY(sd_bus_message_append_basic(m, 'q', &type));
    // A D-Bus variant must contain some value, so an empty byte array fills the place.
    QUOR_TRY(sd_bus_message_open_container(m, 'v', "ay"));
    QUOR_TRY(sd_bus_message_append_array(m, 'y', nullptr, 0));
    QUOR_TRY(sd_bus_message_close_container(m));
    return sd_bus_message_close_container(m);
  }
  const SafeArray& array = value.Array();
  const bool bytes = type == VT_ARRAY_UI1 && (array.Dimensions() == 1 || array.Dimensions() == 2);
  const bool numbers = type == VT_ARRAY_UI4 && array.Dimensions() == 1;
  // Checked before the struct is opened, so a refused value adds nothing to the message.
  if (!bytes && !numbers) return -EINVAL;
  QUOR_TRY(sd_bus_message_open_container(m, 'r', "qv"));
  QUOR_TRY(sd_bus_message_append_basic(m, 'q', &type));
  QUOR_TRY(bytes ? AppendByteVariant(m, array) : AppendNumberVariant(m, array));
  return sd_bus_message_close_container(m);
}

int ReadVariant(sd_bus_message* m, Variant* value) {
  QUOR_TRY(sd_bus_message_enter_container(m, 'r', "qv"));
  std::uint16_t type = 0;
  QUOR_TRY(sd_bus_message_read_basic(m, 'q', &type));
  char kind = 0;
  const char* contents = nullptr;
  // The contents' signature is the sender's choice and has to be known before the variant can be
  // entered, since entering requires naming it.
  QUOR_TRY(sd_bus_message_peek_type(m, &kind, &contents));
  if (kind != 'v' || contents == nullptr) return -EBADMSG;
  // Copied so that the text does not depend on the message's storage while reading moves on.
  const std::string inner = contents;
  QUOR_TRY(sd_bus_message_enter_container(m, 'v', inner.c_str()));
  QUOR_TRY(ReadVariantValue(m, type, inner, value));
  QUOR_TRY(sd_bus_message_exit_container(m));
  return sd_bus_message_exit_container(m);
}

// Length word, text and closing zero. A UTF-16 unit needs at most three bytes in UTF-8, and a
// surrogate pair takes four for its two units, so 10 units count as 4 + 30 + 1 = 35.
std::size_t WireSize(const BString& value) { return 4 + value.Length() * 3 + 1; }

std::size_t WireSize(const Variant& value) {
  // type word, signature, array lengths and padding: a few dozen bytes, plus
  // four bytes of length for each inner array of a two-dimensional one.
  std::size_t size = 32 + value.Array().Bytes().size();
  if (value.Array().Dimensions() == 2) size += 8 * value.Array().Count(1);
  return size;
}

// T must be the C++ type of exactly the width `code` stands for, because sd-bus reads that many
// bytes through the pointer. A value holding another alternative gives -EINVAL.
template <class T>
int AppendNumber(sd_bus_message* m, char code, const DispatchValue& value) {
  const T* number = std::get_if<T>(&value);
  if (number == nullptr) return -EINVAL;
  return sd_bus_message_append_basic(m, code, number);
}

// Here sd-bus writes through the pointer, so a T narrower than `code` would be overrun.
template <class T>
int ReadNumber(sd_bus_message* m, char code, DispatchValue* value) {
  T number{};
  QUOR_TRY(sd_bus_message_read_basic(m, code, &number));
  *value = number;
  return 1;
}

int AppendDispatchValue(sd_bus_message* m, ParamType type, const DispatchValue& value, ReferenceMapper& mapper) {
  // std::get below throws when the value holds another alternative; testing first turns a mismatch
  // into an error code.
  if (!Holds(value, type)) return -EINVAL;
  switch (type) {
    case ParamType::I4: return AppendNumber<std::int32_t>(m, 'i', value);
    case ParamType::I2: return AppendNumber<std::int16_t>(m, 'n', value);
    case ParamType::UI4: return AppendNumber<std::uint32_t>(m, 'u', value);
    case ParamType::UI2: return AppendNumber<std::uint16_t>(m, 'q', value);
    case ParamType::UI1: return AppendNumber<std::uint8_t>(m, 'y', value);
    case ParamType::VariantBool: return AppendBool(m, std::get<VariantBoolValue>(value).value);
    case ParamType::BStr: return AppendBString(m, std::get<BString>(value));
    case ParamType::Variant: return AppendVariant(m, std::get<Variant>(value));
    case ParamType::ICD_RomRef: {
      std::string path;
      // The mapper decides which path stands for the object, and its failure ends the append
      // before anything is written for this parameter.
      QUOR_TRY(mapper.ToPath(std::get<ComPtr<ICD_Rom>>(value), &path));
      return sd_bus_message_append_basic(m, 'o', path.c_str());
    }
    case ParamType::QueryItem: return AppendQueryItem(m, std::get<CDDB_QueryItem>(value));
    case ParamType::Site: return AppendSite(m, std::get<CDDB_Site>(value));
  }
  return -EINVAL;
}

// Each case reads into a local and assigns `value` last, so a failed read leaves the caller's
// value as it was. The message has still moved on, so the read cannot simply be repeated.
int ReadDispatchValue(sd_bus_message* m, ParamType type, DispatchValue* value, ReferenceMapper& mapper) {
  switch (type) {
    case ParamType::I4: return ReadNumber<std::int32_t>(m, 'i', value);
    case ParamType::I2: return ReadNumber<std::int16_t>(m, 'n', value);
    case ParamType::UI4: return ReadNumber<std::uint32_t>(m, 'u', value);
    case ParamType::UI2: return ReadNumber<std::uint16_t>(m, 'q', value);
    case ParamType::UI1: return ReadNumber<std::uint8_t>(m, 'y', value);
    case ParamType::VariantBool: {
      VariantBoolValue flag;
      QUOR_TRY(ReadBool(m, &flag.value));
      *value = flag;
      return 1;
    }
    case ParamType::BStr: {
      BString text;
      QUOR_TRY(ReadBString(m, &text));
      *value = std::move(text);
      return 1;
    }
    case ParamType::Variant: {
      Variant variant;
      QUOR_TRY(ReadVariant(m, &variant));
      *value = std::move(variant);
      return 1;
    }
    case ParamType::ICD_RomRef: {
      const char* path = nullptr;
      QUOR_TRY(sd_bus_message_read_basic(m, 'o', &path));
      ComPtr<ICD_Rom> object;
      // A well-formed path may still name no usable object; the mapper's negative result is then
      // passed up like a failed read.
      QUOR_TRY(mapper.FromPath(path, &object));
      *value = std::move(object);
      return 1;
    }
    case ParamType::QueryItem: {
      CDDB_QueryItem item;
      QUOR_TRY(ReadQueryItem(m, &item));
      *value = std::move(item);
      return 1;
    }
    case ParamType::Site: {
      CDDB_Site site;
      QUOR_TRY(ReadSite(m, &site));
      *value = std::move(site);
      return 1;
    }
  }
  return -EINVAL;
}

// Adds up the strings of a record, with a small allowance for its numbers and alignment. A query
// item with four empty strings counts as 8 + 4 * 5 = 28.
std::size_t WireSize(const DispatchValue& value) {
  if (const auto* text = std::get_if<BString>(&value)) return WireSize(*text);
  if (const auto* variant = std::get_if<Variant>(&value)) return WireSize(*variant);
  if (const auto* item = std::get_if<CDDB_QueryItem>(&value))
    return 8 + WireSize(item->m_Category) + WireSize(item->m_CDDBId) + WireSize(item->m_Artist) +
           WireSize(item->m_Title);
  if (const auto* site = std::get_if<CDDB_Site>(&value))
    return 16 + WireSize(site->m_Server) + WireSize(site->m_CGI) + WireSize(site->m_North) +
           WireSize(site->m_South) + WireSize(site->m_Location);
  // Numbers, flags and drive references all count as a flat 8; a reference's path length is not
  // looked at.
  return 8;
}

}  // namespace quor::dbus
