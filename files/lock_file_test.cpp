/*
 * Exercises LockFile with several objects in one process, on files in a temporary directory:
 * conflict and release, waiting for a holder that lets go on another thread, and a path whose
 * directory is missing.
 */
#include "files/lock_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/testing/test_util.h"

namespace files {
namespace {

using testutil::TempDir;

TEST(LockFile, OneHolderAtATime) {
  TempDir dir;
  const std::string path = (dir / "run.lock").string();
  testutil::writeFile(dir / "run.lock", "kept");
  LockFile first, second;
  ASSERT_EQ(first.acquire(path, 0), 0);
  EXPECT_TRUE(first.held());
  // Two holders in one process conflict as two processes do.
  EXPECT_EQ(second.acquire(path, 0), platform::kStatusLockViolation);
  EXPECT_FALSE(second.held());
  // A wait that runs out ends with the same status as a single try.
  EXPECT_EQ(second.acquire(path, 300), platform::kStatusLockViolation);
  first.release();
  EXPECT_EQ(second.acquire(path, 0), 0);
  EXPECT_EQ(testutil::readFile(dir / "run.lock"), "kept");  // never emptied
}

TEST(LockFile, WaitsForTheHolderWithinTheBound) {
  TempDir dir;
  const std::string path = (dir / "run.lock").string();
  LockFile holder, waiter;
  ASSERT_EQ(holder.acquire(path, 0), 0);
  std::thread releaser([&holder] {
    // Holding for 250 ms lets the waiter meet a conflict first; its 5000 ms leave ample room for
    // the release.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    holder.release();
  });
  EXPECT_EQ(waiter.acquire(path, 5000), 0);
  releaser.join();
  EXPECT_TRUE(waiter.held());
}

TEST(LockFile, NoDirectoryNoLock) {
  TempDir dir;
  LockFile lock;
  EXPECT_EQ(lock.acquire((dir / "absent" / "run.lock").string(), 0), platform::kStatusPathNotFound);
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace files
