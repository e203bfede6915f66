#include "app/services/online/u_vornak_online_file_queue.h"

#include <gtest/gtest.h>

namespace {
namespace VORNAK_UNITY_ID {

class TYieldCounter : public IFiscalBackgroundEJRead {
 public:
  int Yields = 0;
  void BeginBackgroundEJRead() override {}
  void EndBackgroundEJRead() override {}
  void RequestEJReadYield() override { ++Yields; }
};

TEST(EJReadingSuspension, CounterNeverGoesBelowZero) {
  ASSERT_FALSE(TVornakOnlineFileQueue::EJReadingSuspended());
  TVornakOnlineFileQueue::ResumeEJReading();
  EXPECT_EQ(TVornakOnlineFileQueue::EJReadingSuspendCount(), 0);
  TVornakOnlineFileQueue::SuspendEJReading();
  EXPECT_TRUE(TVornakOnlineFileQueue::EJReadingSuspended());
  TVornakOnlineFileQueue::ResumeEJReading();
  EXPECT_FALSE(TVornakOnlineFileQueue::EJReadingSuspended());
}

TEST(EJReadingSuspension, OverlappingSuspensionsLastUntilBothResume) {
  {
    TEJReadingSuspension receipt;
    {
      TEJReadingSuspension apiCall;
      EXPECT_EQ(TVornakOnlineFileQueue::EJReadingSuspendCount(), 2);
    }
    EXPECT_TRUE(TVornakOnlineFileQueue::EJReadingSuspended());
  }
  EXPECT_FALSE(TVornakOnlineFileQueue::EJReadingSuspended());
}

TEST(EJReadingSuspension, TheRegisteredReaderIsAskedToYield) {
  auto reader = std::make_shared<TYieldCounter>();
  TVornakOnlineFileQueue::SuspendEJReading();  // no reader yet: only the counter
  TVornakOnlineFileQueue::ResumeEJReading();
  TVornakOnlineFileQueue::SetBackgroundReader(reader);
  TVornakOnlineFileQueue::SuspendEJReading();
  EXPECT_EQ(reader->Yields, 1);
  TVornakOnlineFileQueue::ResumeEJReading();
  TVornakOnlineFileQueue::ClearBackgroundReader();
  TVornakOnlineFileQueue::SuspendEJReading();
  TVornakOnlineFileQueue::ResumeEJReading();
  EXPECT_EQ(reader->Yields, 1);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
