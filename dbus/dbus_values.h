#pragma once
// The automation values in their D-Bus forms, for the server's replies and the
// client's calls alike:
//
//   BSTR            s      UTF-8, up to the first zero character (D-Bus strings
//                          hold none); a null string goes out as ""
//   VARIANT_BOOL    n      1 and 0 as the system writes them
//   CDDB_QueryItem  (ssssn)
//   CDDB_Site       (sssssni)
//   VARIANT         (qv)   the variant type, then the value: ay for a byte
//                          array of one dimension, aay for one of two (one
//                          inner array per index of the second dimension,
//                          each the run of the first), au for a number array,
//                          an empty ay for an empty variant
//
// Every function returns what sd-bus returned: negative errno on failure.
#include <systemd/sd-bus.h>

#include <cstddef>
#include <cstdint>

#include <string>

#include "automation/bstring.h"
#include "automation/cd_rom_interface.h"
#include "automation/cddb_records.h"
#include "automation/dispatch_value.h"
#include "automation/variant.h"

namespace quor::dbus {

int AppendBString(sd_bus_message* m, const BString& value);
int ReadBString(sd_bus_message* m, BString* value);

int AppendQueryItem(sd_bus_message* m, const CDDB_QueryItem& item);
int ReadQueryItem(sd_bus_message* m, CDDB_QueryItem* item);

int AppendSite(sd_bus_message* m, const CDDB_Site& site);
int ReadSite(sd_bus_message* m, CDDB_Site* site);

// Refuses (-EINVAL) a variant the wire form cannot carry: an array of more
// than two dimensions or of another element type.
int AppendVariant(sd_bus_message* m, const Variant& value);
// Refuses (-EBADMSG) a type word that does not match the value inside.
int ReadVariant(sd_bus_message* m, Variant* value);

// How interface references cross: each side turns its references into object
// paths and back ("/" is the null reference). The server exports the objects
// it hands out; the client makes proxies for the paths it gets.
class ReferenceMapper {
 public:
  // The path for `object` (null gives "/"); negative errno when it cannot go
  // out.
  virtual int ToPath(const ComPtr<ICD_Rom>& object, std::string* path) = 0;
  // The reference a path stands for; negative errno for a path that names no
  // object this side can reach.
  virtual int FromPath(const char* path, ComPtr<ICD_Rom>* object) = 0;

 protected:
  ~ReferenceMapper() = default;
};

// One value of a late-bound call in the wire form of its type (see
// WireSignature). Append refuses (-EINVAL) a value that does not hold the
// alternative of `type`.
int AppendDispatchValue(sd_bus_message* m, ParamType type, const DispatchValue& value, ReferenceMapper& mapper);
int ReadDispatchValue(sd_bus_message* m, ParamType type, DispatchValue* value, ReferenceMapper& mapper);

// The bytes a value occupies on the wire, near enough to keep a reply below
// the message limit before it is built.
std::size_t WireSize(const BString& value);
std::size_t WireSize(const Variant& value);
std::size_t WireSize(const DispatchValue& value);

}  // namespace quor::dbus
