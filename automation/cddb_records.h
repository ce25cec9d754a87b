/*
 * Plain value records that own their strings. A fresh one holds null strings, and as comparison
 * goes member by member, a null string there doesn't equal an empty one.
 */
#pragma once
// The two records of the type library.
#include <cstdint>

#include "automation/bstring.h"
#include "automation/variant_bool.h"

namespace quor {

struct CDDB_QueryItem {
  BString m_Category;
  BString m_CDDBId;
  BString m_Artist;
  BString m_Title;
  VARIANT_BOOL m_ExactMatch = 0;

  friend bool operator==(const CDDB_QueryItem&, const CDDB_QueryItem&) = default;
};

struct CDDB_Site {
  BString m_Server;
  BString m_CGI;
  BString m_North;
  BString m_South;
  BString m_Location;
  VARIANT_BOOL m_UsingHTTP = 0;
  std::int32_t m_Port = 0;

  friend bool operator==(const CDDB_Site&, const CDDB_Site&) = default;
};

}  // namespace quor
