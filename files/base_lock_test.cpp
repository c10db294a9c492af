/*
 * Checks the nesting, the failed verify and the scope guard of BaseLock against a real ten-byte
 * file. A recording owner shows which hooks ran and in what order, while a second open of the same
 * file shows whether the range is really locked, apart from what the guard's own count says.
 */
#include "files/base_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/testing/test_util.h"

namespace files {
namespace {

// Records the owner's calls; a take fails while `verifyStatus` is not 0.
struct Recorder : BaseLock::Owner {
  std::vector<std::string> calls;
  int16_t verifyStatus = 0;
  int16_t lockTaken() override {
    calls.push_back("taken");
    return verifyStatus;
  }
  int16_t lockReleasing() override {
    calls.push_back("releasing");
    return 0;
  }
};

class BaseLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.str() + "/base.dat";
    testutil::writeFile(path_, "0123456789");
    file_.bindFile(path_);
    ASSERT_TRUE(file_.openRetry(platform::kModeReadWriteShared));
    // Locks bytes 2 and 3; the probe below tries byte 3, so it meets the range without matching it
    // exactly.
    lock_.bind(&file_, 2, 2, &owner_);
  }
  // Whether another open of the file finds the range locked (one attempt).
  bool lockedElsewhere() {
    std::unique_ptr<platform::File> other;
    // A separate open is needed: the lock belongs to the open file, so a probe through file_ would
    // not conflict.
    EXPECT_EQ(platform::Env::posix()->openFile(path_, platform::kModeReadWriteShared, &other), 0);
    if (!other) return false;
    if (other->lockRegion(3, 1) != 0) return true;
    // Given back at once, so that the probe cannot block a later take.
    other->unlockRegion(3, 1);
    return false;
  }

  testutil::TempDir dir_;
  std::string path_;
  SharedFile file_;
  Recorder owner_;
  BaseLock lock_;
};

TEST_F(BaseLockTest, TakesNestByCountingAndTheOwnerHearsTheOuterOnes) {
  ASSERT_EQ(lock_.take(), 0);
  ASSERT_EQ(lock_.take(), 0);
  EXPECT_TRUE(lockedElsewhere());
  EXPECT_EQ(lock_.release(), 0);
  EXPECT_TRUE(lock_.held());
  EXPECT_TRUE(lockedElsewhere());  // the inner release keeps it
  EXPECT_EQ(lock_.release(), 0);
  EXPECT_FALSE(lock_.held());
  EXPECT_FALSE(lockedElsewhere());
  EXPECT_EQ(owner_.calls, (std::vector<std::string>{"taken", "releasing"}));
  EXPECT_EQ(lock_.release(), kStatusLockNotHeld);
  EXPECT_EQ(owner_.calls.size(), 2u);
}

TEST_F(BaseLockTest, AFailedVerifyGivesTheRangeBackAndWritesNothing) {
  owner_.verifyStatus = 5;
  EXPECT_EQ(lock_.take(), 5);
  EXPECT_FALSE(lock_.held());
  EXPECT_FALSE(lockedElsewhere());
  EXPECT_EQ(lock_.release(), kStatusLockNotHeld);
  // No "releasing": neither the failed take nor the refused release reaches the write back.
  EXPECT_EQ(owner_.calls, std::vector<std::string>{"taken"});
}

TEST_F(BaseLockTest, AScopeReleasesWhatItTookOnly) {
  {
    BaseLock::Scope outer(lock_);
    ASSERT_TRUE(outer.ok());
    { BaseLock::Scope inner(lock_); }
    // The inner scope's end only lowered the depth from 2 to 1.
    EXPECT_TRUE(lockedElsewhere());
  }
  EXPECT_FALSE(lockedElsewhere());
  owner_.verifyStatus = 33;
  {
    BaseLock::Scope failed(lock_);
    EXPECT_EQ(failed.status(), 33);
  }
  // The failed scope adds its "taken" but no second "releasing", as its destructor skips the
  // release.
  EXPECT_EQ(owner_.calls, (std::vector<std::string>{"taken", "releasing", "taken"}));
}

}  // namespace
}  // namespace files
