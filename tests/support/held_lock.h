// An exclusive byte-range lock on a table file, held the way another run of
// the program holds it while it writes (an open file description lock, so it
// conflicts with the program's own locks although it lives in the test's
// process). Released when the object goes.
#pragma once

#include <cstdint>
#include <filesystem>

class HeldLock {
  public:
    // Shared, the lock is a reader's: other readers pass it, and only
    // writers wait for it.
    enum class Kind { Exclusive, Shared };
    HeldLock(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length,
             Kind kind = Kind::Exclusive);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // True when the file could be opened and the range locked.
    bool held() const { return held_; }

    // Lets go of the lock before the object goes, as the other run would
    // once its write is done.
    void Release();

  private:
    int descriptor_ = -1;
    bool held_ = false;
};
