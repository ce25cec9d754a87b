// Who holds the objects handed out over D-Bus: paths, per-connection counts,
// and the table's one reference on each object while anyone holds it.
#include <gtest/gtest.h>

#include "dbus/dbus_object_table.h"

namespace quor::dbus {
namespace {

class Counted final : public IUnknown {
 public:
  HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
  std::uint32_t AddRef() override { return ++count; }
  std::uint32_t Release() override { return --count; }  // lives on the test's stack
  std::uint32_t count = 0;
};

// One new reference on `object`, as a method hands it out.
ComPtr<IUnknown> HandOut(Counted& object) { return ComPtr<IUnknown>(&object); }

TEST(ObjectTableTest, AnObjectKeepsItsPathAndOneReferenceWhileAnyoneHoldsIt) {
  Counted rom, other;
  ObjectTable table;
  const std::string path = table.Export(1, ObjectKind::kRom, HandOut(rom));
  EXPECT_EQ(path, "/quorSPTIService/Rom/1");
  EXPECT_EQ(table.Export(1, ObjectKind::kRom, HandOut(rom)), path);
  EXPECT_EQ(table.Export(2, ObjectKind::kRom, HandOut(rom)), path);
  EXPECT_EQ(table.Export(2, ObjectKind::kRom, HandOut(other)), "/quorSPTIService/Rom/2");
  EXPECT_EQ(rom.count, 1u);
  EXPECT_EQ(table.HeldBy(1, path), 2u);

  EXPECT_EQ(table.Release(1, path), 1u);
  EXPECT_EQ(table.Release(3, path), std::nullopt);  // holds nothing there
  table.DropClient(1);
  ASSERT_TRUE(table.Find(path));
  EXPECT_EQ(table.Release(2, path), 0u);
  EXPECT_FALSE(table.Find(path));
  EXPECT_EQ(rom.count, 0u);
  EXPECT_EQ(table.Release(2, path), std::nullopt);
  // A new hand-out after the last release gets a new path.
  EXPECT_EQ(table.Export(1, ObjectKind::kRom, HandOut(rom)), "/quorSPTIService/Rom/3");
  table.Clear();
  EXPECT_EQ(rom.count, 0u);
  EXPECT_EQ(other.count, 0u);
}

TEST(ObjectTableTest, TheManagerHasItsOwnPathAndDropClientLetsGoOfEverything) {
  Counted manager, a, b;
  ObjectTable table;
  EXPECT_EQ(table.Export(7, ObjectKind::kManager, HandOut(manager)), "/quorSPTIService/Manager");
  table.Export(7, ObjectKind::kRom, HandOut(b));
  table.Export(7, ObjectKind::kRom, HandOut(a));
  table.Export(8, ObjectKind::kRom, HandOut(a));
  EXPECT_EQ(table.RomPaths(), (std::vector<std::string>{"/quorSPTIService/Rom/1", "/quorSPTIService/Rom/2"}));
  table.DropClient(7);
  EXPECT_EQ(manager.count, 0u);
  EXPECT_EQ(b.count, 0u);
  EXPECT_EQ(a.count, 1u);  // client 8 still holds it
  EXPECT_EQ(table.RomPaths(), (std::vector<std::string>{"/quorSPTIService/Rom/2"}));
}

}  // namespace
}  // namespace quor::dbus
