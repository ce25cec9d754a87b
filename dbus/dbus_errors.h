#pragma once
// The D-Bus errors the server answers with. A call that gets one of these did
// not run: nothing changed.
#include <cstddef>

namespace quor::dbus {

inline constexpr const char kDBusErrorUnknownObject[] = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr const char kDBusErrorUnknownInterface[] = "org.freedesktop.DBus.Error.UnknownInterface";
inline constexpr const char kDBusErrorUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr const char kDBusErrorInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char kDBusErrorAccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr const char kDBusErrorLimitsExceeded[] = "org.freedesktop.DBus.Error.LimitsExceeded";
inline constexpr const char kDBusErrorServiceUnknown[] = "org.freedesktop.DBus.Error.ServiceUnknown";
inline constexpr const char kDBusErrorNameHasNoOwner[] = "org.freedesktop.DBus.Error.NameHasNoOwner";
inline constexpr const char kDBusErrorFailed[] = "org.freedesktop.DBus.Error.Failed";
// Release on an object this connection holds no reference on.
inline constexpr const char kDBusErrorNoReference[] = "quorSPTIService.Error.NoReference";

// The largest reply the server builds, and the most argument text a call may
// carry. Both stay far below the bus's 32 MiB message limit; no method needs
// more (a Read of 255 frames, the most one read carries, is about 600 KB).
inline constexpr unsigned long kMaxReplyBytes = 16ul << 20;
inline constexpr unsigned long kMaxArgumentBytes = 1ul << 20;

// Direct connections open at once; more are accepted and closed at once, so
// that a runaway client cannot use up the server's descriptors.
inline constexpr std::size_t kMaxDirectConnections = 128;

// How many objects one connection may hold, and how many drive objects all
// connections together, before CD_Rom's CreateInstance is refused. Every
// drive object holds its device open and, after its first corrected read, a
// 1 MiB overlap buffer, so a client that creates objects and never releases
// them must not be able to use up the server's memory and descriptors. The
// drive objects of the manager's list are counted too; no client needs more
// than a few objects besides them.
inline constexpr std::size_t kMaxObjectsPerClient = 64;
inline constexpr std::size_t kMaxDriveObjects = 256;

}  // namespace quor::dbus
