// The host run as a local server inside the test's process, with no
// transport: the test reaches the objects by posting to the loop thread, as
// a transport would carry a client's calls.
#include <chrono>
#include <future>

#include "automation/class_registry.h"
#include "automation/quit_request.h"
#include "host/host_fixture.h"
#include "platform/service_dispatcher.h"
#include "support/cddb_server.h"
#include "support/wait_until.h"

namespace quor::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class LocalServer : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    module_ = MakeModule();
    ASSERT_EQ(module_->RegisterServer(false), S_OK);
    run_ = std::async(std::launch::async, [this] {
      const std::int32_t code = module_->WinMain("quorSPTIService");
      ended_ = Clock::now();
      return code;
    });
  }
  void TearDown() override {
    if (run_.valid() && run_.wait_for(0s) != std::future_status::ready) {
      module_->PostToLoop([] { PostQuitRequest(); });
      run_.wait();
    }
    module_.reset();
    HostFixture::TearDown();
  }

  // Runs `task` on the loop thread and waits for it.
  template <class F>
  auto OnLoop(F task) {
    std::packaged_task<decltype(task())()> packaged(std::move(task));
    auto result = packaged.get_future();
    module_->PostToLoop([&packaged] { packaged(); });
    return result.get();
  }

  static ComPtr<IUnknown> CreateObject(const Guid& clsid) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(GetClassObject(clsid, factory.Put()), S_OK);
    ComPtr<IUnknown> object;
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object.Put())), S_OK);
    }
    return object;
  }

  std::unique_ptr<host::CquorSPTIServiceModule> module_;
  std::future<std::int32_t> run_;
  Clock::time_point ended_;
};

TEST_F(LocalServer, LivesWhileAReferenceIsHeldAndEndsAboutFiveSecondsAfterTheLast) {
  ComPtr<IUnknown> first = OnLoop([] { return CreateObject(CLSID_CD_Rom); });
  ComPtr<IUnknown> second = OnLoop([] { return CreateObject(CLSID_CD_Manager); });
  ASSERT_TRUE(first && second);
  EXPECT_EQ(ModuleLockCount(), 2);
  OnLoop([&] {
    first.Reset();
    return true;
  });
  // One reference is still held: no quiet period runs.
  EXPECT_EQ(run_.wait_for(5500ms), std::future_status::timeout);
  EXPECT_FALSE(module_->RunningAsService());

  const Clock::time_point released = OnLoop([&] {
    second.Reset();
    return Clock::now();
  });
  ASSERT_EQ(run_.wait_for(15s), std::future_status::ready);
  EXPECT_EQ(run_.get(), S_OK);
  // The 5000 ms quiet period, then the 1000 ms pause.
  const auto elapsed = ended_ - released;
  EXPECT_GE(elapsed, 6000ms);
  EXPECT_LT(elapsed, 9000ms);
  EXPECT_EQ(out_.str(), "") << "a local server logs nothing";
}

TEST_F(LocalServer, QuitSPTIServiceAnswersZeroAndThenEndsTheLoop) {
  const HRESULT status = OnLoop([] {
    const ComPtr<IUnknown> object = CreateObject(CLSID_CD_Manager);
    ICD_Manager* manager = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_ICD_Manager, reinterpret_cast<void**>(&manager)), S_OK);
    const HRESULT result = manager->QuitSPTIService();
    manager->Release();
    return result;
  });
  EXPECT_EQ(status, S_OK);
  ASSERT_EQ(run_.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(run_.get(), S_OK);
  // The class objects are gone with the loop.
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(GetClassObject(CLSID_CD_Manager, factory.Put()), REGDB_E_CLASSNOTREG);
}

TEST_F(LocalServer, TheClassObjectsServeWhileTheLoopRuns) {
  const bool same = OnLoop([] {
    const ComPtr<IUnknown> a = CreateObject(CLSID_CD_Manager);
    const ComPtr<IUnknown> b = CreateObject(CLSID_CD_Manager);
    const ComPtr<IUnknown> c = CreateObject(CLSID_CD_Rom);
    const ComPtr<IUnknown> d = CreateObject(CLSID_CD_Rom);
    return a.Get() == b.Get() && c.Get() != d.Get();
  });
  EXPECT_TRUE(same);
}

// The stop request only posts the quit: the call the loop is carrying, here
// a CDDB exchange, runs to its end first.
TEST_F(LocalServer, AStopRequestDuringACddbExchangeTakesEffectWhenTheCallHasReturned) {
  CddbServer cddb;
  CddbReply slow = CddbReply::Nothing();
  slow.Pause(800ms).Send(HttpReplyText(200, "210 rock 0c01a202 CD database entry follows\r\nTTITLE0=One\r\n.\r\n"));
  cddb.Answer(slow);

  std::promise<HRESULT> call;
  auto called = call.get_future();
  BString entry;
  module_->PostToLoop([&] {
    const ComPtr<IUnknown> object = CreateObject(CLSID_CD_Manager);
    ICD_Manager* manager = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_ICD_Manager, reinterpret_cast<void**>(&manager)), S_OK);
    const auto held = ComPtr<ICD_Manager>::Adopt(manager);
    manager->SetCDDBOption(0, BString::FromUtf8("127.0.0.1"), 0);
    manager->SetCDDBOption(7, BString(), cddb.Port());
    CDDB_QueryItem item;
    item.m_Category = BString::FromUtf8("rock");
    item.m_CDDBId = BString::FromUtf8("0c01a202");
    call.set_value(manager->GetCDDBDiskInfo(32000, &entry, &item));
  });
  // Once the request is in, the exchange is under way on the loop thread.
  ASSERT_TRUE(WaitUntil([&] { return !cddb.Requests().empty(); }));
  ASSERT_EQ(cddb.Requests().size(), 1u);
  module_->Handler(platform::kControlStop);
  EXPECT_EQ(module_->State(), host::ServiceState::StopPending);

  ASSERT_EQ(called.wait_for(15s), std::future_status::ready);
  EXPECT_EQ(called.get(), S_OK);
  EXPECT_EQ(entry.ToUtf8(), "TTITLE0=One\r\n.\r\n");
  ASSERT_EQ(run_.wait_for(15s), std::future_status::ready);
  EXPECT_EQ(run_.get(), S_OK);
}

}  // namespace
}  // namespace quor::testing
